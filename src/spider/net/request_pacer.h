// The request-rate limit of a run: one pacer spaces the requests of all workers to
// the audited site evenly, so a limit of N per second never becomes bursts.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "spider/base/context.h"

namespace spider {

// Hands out request slots 1/N second apart, in the order the callers arrive. A slot
// that is not needed right away is not saved up: after a quiet spell the next request
// goes at once and the one after it a full interval later. Safe from many threads.
class RequestPacer {
 public:
  // At most `perSecond` requests per second; 0 or less means no limit.
  explicit RequestPacer(int64_t perSecond);

  // Blocks until the caller's slot. Returns kNone when the request may go, or the
  // context's error when it ended first (the slot is then given up).
  ContextError Wait(const Context& ctx);

 private:
  using Clock = std::chrono::steady_clock;
  const Clock::duration interval_;
  std::mutex mu_;
  Clock::time_point next_{};  // under mu_
};

}  // namespace spider
