// A process-wide cap on the number of threads doing the program's CPU work at once.
//
// Contract for worker code: hold a CpuPermit only while computing (parsing a body,
// scanning HTML, scoring, enriching), and release it before anything that waits on
// something other than the CPU: a network request, a sleep or pacing delay, a
// condition wait, a callback into another layer. Never acquire a second permit while
// holding one (with a limit of 1 that deadlocks). Under these rules a permit is held
// only for bounded computation, so waiting for one never needs a cancellation check.
#pragma once

#include <condition_variable>
#include <mutex>

namespace spider {

// A counting gate with a limit that can change while threads hold or wait for
// permits. Entry waits while the number of held permits is at or above the limit.
class CpuGate {
 public:
  // A gate admitting `limit` holders at once (values below 1 count as 1).
  explicit CpuGate(int limit);
  CpuGate(const CpuGate&) = delete;
  CpuGate& operator=(const CpuGate&) = delete;

  // The one gate of the process, the one `ApplyCPULimit` sets. It starts with one
  // permit per logical processor available to the process.
  static CpuGate& Process();

  // Sets the limit (values below 1 count as 1). Holders already inside keep their
  // permits even when they now exceed the limit; new entries wait until the count of
  // held permits has fallen below the new limit. A raised limit admits waiters at once.
  void Resize(int limit);

  // Blocks until a permit is free, then takes it.
  void Acquire();

  // Returns a permit taken by Acquire.
  void Release();

  // The current limit and the number of permits held, for diagnostics and tests.
  int Limit() const;
  int InUse() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int limit_;
  int inUse_ = 0;
};

// Holds one permit of a gate for its lifetime (RAII over Acquire/Release).
class CpuPermit {
 public:
  explicit CpuPermit(CpuGate& gate = CpuGate::Process()) : gate_(gate) { gate_.Acquire(); }
  ~CpuPermit() { gate_.Release(); }
  CpuPermit(const CpuPermit&) = delete;
  CpuPermit& operator=(const CpuPermit&) = delete;

 private:
  CpuGate& gate_;
};

}  // namespace spider
