/*
 * Counts permits under one mutex and lets Acquire wait until the count is below the limit.
 */
#include "spider/base/cpugate.h"

#include <algorithm>

#include "spider/base/platform.h"

namespace spider {

// A limit of 0 would block every Acquire forever.
CpuGate::CpuGate(int limit) : limit_(std::max(limit, 1)) {}

CpuGate& CpuGate::Process() {
  static CpuGate gate(LogicalProcessors());
  return gate;
}

void CpuGate::Resize(int limit) {
  {
    std::lock_guard lock(mu_);
    limit_ = std::max(limit, 1);
  }
  // A raised limit may admit several waiters, whereas Release frees one place and wakes one.
  cv_.notify_all();
}

void CpuGate::Acquire() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return inUse_ < limit_; });
  ++inUse_;
}

void CpuGate::Release() {
  {
    std::lock_guard lock(mu_);
    --inUse_;
  }
  cv_.notify_one();
}

int CpuGate::Limit() const {
  std::lock_guard lock(mu_);
  return limit_;
}

int CpuGate::InUse() const {
  std::lock_guard lock(mu_);
  return inUse_;
}

}  // namespace spider
