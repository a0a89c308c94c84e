#include "spider/net/request_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include <mutex>

namespace spider {
namespace {

using Clock = std::chrono::steady_clock;

// Many threads asking at once still get slots one interval apart: the i-th request
// granted (in time order) never goes before start + i intervals. A slot is never
// granted early, so this lower bound holds however late a loaded machine wakes a
// thread, and it rules out bursts at any point of the run.
TEST(RequestPacer, SpacesSlotsOverAllThreads) {
  constexpr int kThreads = 6, kEach = 4;
  constexpr auto kInterval = std::chrono::milliseconds(25);  // 40 per second
  RequestPacer pacer(40);
  std::mutex mu;
  std::vector<Clock::time_point> granted;
  std::vector<std::thread> threads;
  const Clock::time_point start = Clock::now();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        ASSERT_EQ(pacer.Wait(Context()), ContextError::kNone);
        std::lock_guard lock(mu);
        granted.push_back(Clock::now());
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  std::sort(granted.begin(), granted.end());
  ASSERT_EQ(granted.size(), static_cast<std::size_t>(kThreads * kEach));
  for (std::size_t i = 0; i < granted.size(); ++i) {
    EXPECT_GE(granted[i] - start, kInterval * i) << "request " << i << " went early";
  }
}

TEST(RequestPacer, ZeroMeansNoWaitAndCancelEndsTheWait) {
  RequestPacer unlimited(0);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(unlimited.Wait(Context()), ContextError::kNone);

  RequestPacer slow(1);
  ASSERT_EQ(slow.Wait(Context()), ContextError::kNone);
  auto [ctx, cancel] = WithCancel(Context());
  std::thread canceller([c = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c();
  });
  EXPECT_EQ(slow.Wait(ctx), ContextError::kCanceled);
  canceller.join();
}

}  // namespace
}  // namespace spider
