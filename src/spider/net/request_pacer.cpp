/*
 * Reserves a slot under the lock and sleeps after releasing it, so a waiting thread does not keep
 * others from reserving later slots.
 */
#include "spider/net/request_pacer.h"

#include <algorithm>

namespace spider {

RequestPacer::RequestPacer(int64_t perSecond)
    : interval_(perSecond > 0 ? std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::nanoseconds(1000000000 / perSecond))
                              : Clock::duration::zero()) {}

ContextError RequestPacer::Wait(const Context& ctx) {
  if (interval_ == Clock::duration::zero()) return ctx.Err();
  Clock::time_point slot;
  const Clock::time_point now = Clock::now();
  {
    std::lock_guard lock(mu_);
    // At 25 ms intervals, calls at 0, 0 and 100 ms get slots 0, 25 and 100.
    slot = std::max(now, next_);
    next_ = slot + interval_;
  }
  if (slot <= now) return ctx.Err();
  return ctx.Sleep(slot - now);
}

}  // namespace spider
