#include "spider/crawl/worker_pool.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace spider {
namespace {

TEST(RunOnThreads, RunsTheJobOncePerThreadAndWaits) {
  struct row {
    int64_t count;
    int wantRuns;
  };
  for (const row& r : {row{1, 1}, row{4, 4}, row{0, 1}, row{-3, 1}}) {
    std::atomic<int> runs{0};
    std::mutex mu;
    std::set<std::thread::id> ids;
    runOnThreads(r.count, [&] {
      ++runs;
      std::lock_guard lock(mu);
      ids.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(runs, r.wantRuns) << "count " << r.count;
    EXPECT_EQ(static_cast<int>(ids.size()), r.wantRuns) << "count " << r.count;
  }
}

}  // namespace
}  // namespace spider
