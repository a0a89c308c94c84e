#include "spider/base/side_by_side.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace spider {
namespace {

TEST(SideBySideTest, EveryJobRunsOnce) {
  for (std::size_t count : {0u, 1u, 2u, 7u}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> runs(count);
    std::vector<std::function<void()>> jobs;
    for (std::size_t i = 0; i < count; ++i)
      jobs.emplace_back([&runs, i] { ++runs[i]; });
    RunSideBySide(jobs);
    for (std::size_t i = 0; i < count; ++i)
      EXPECT_EQ(runs[i].load(), 1) << i;
  }
}

// Each job waits for all the others to have started: that ends only when they run at
// the same time.
TEST(SideBySideTest, JobsRunAtTheSameTime) {
  constexpr std::ptrdiff_t kJobs = 4;
  std::latch started(kJobs);
  std::vector<std::thread::id> ids(kJobs);
  std::vector<std::function<void()>> jobs;
  for (std::ptrdiff_t i = 0; i < kJobs; ++i) {
    jobs.emplace_back([&started, &ids, i] {
      ids[static_cast<std::size_t>(i)] = std::this_thread::get_id();
      started.arrive_and_wait();
    });
  }
  RunSideBySide(jobs);
  EXPECT_EQ(ids.back(), std::this_thread::get_id());
  for (std::ptrdiff_t i = 0; i + 1 < kJobs; ++i)
    EXPECT_NE(ids[static_cast<std::size_t>(i)], std::this_thread::get_id()) << i;
}

}  // namespace
}  // namespace spider
