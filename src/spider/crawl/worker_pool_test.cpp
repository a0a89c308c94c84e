/*
 * Counts runs and thread ids to check runOnThreads, and compares workersFor against a table. The
 * counters are locals captured by reference, which works because runOnThreads returns only after
 * its threads are joined.
 */
#include "spider/crawl/worker_pool.h"

#include <atomic>
#include <limits>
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
    // Joining begins only after the last start, so no id is reused and the set size equals the
    // number of threads.
    EXPECT_EQ(static_cast<int>(ids.size()), r.wantRuns) << "count " << r.count;
  }
}

TEST(RunOnThreads, AHugeCountStartsAtMostTheCeiling) {
  for (const int64_t count : {kMaxWorkerThreads + 1, int64_t{5000}, int64_t{99999999999},
                              std::numeric_limits<int64_t>::max()}) {
    std::atomic<int64_t> runs{0};
    runOnThreads(count, [&] { ++runs; });
    // Equality needs a system that can start all 1024 threads; a refused start would lower the
    // count.
    EXPECT_EQ(runs, kMaxWorkerThreads) << "count " << count;
  }
}

TEST(WorkersFor, NeverMoreWorkersThanTasks) {
  struct row {
    int64_t workers;
    int64_t tasks;
    int64_t want;
  };
  // Zero tasks means no bound, so the huge count comes back uncapped: the ceiling is applied in
  // runOnThreads.
  const row rows[] = {
      {8, 0, 8},
      {8, 3, 3},
      {8, 100, 8},
      {0, 5, 1},
      {-2, 0, 1},
      {1, 1, 1},
      {99999999999, 3, 3},
      {99999999999, 0, 99999999999},
      {100000, 1000, 1000},
  };
  for (const row& r : rows) {
    EXPECT_EQ(workersFor(r.workers, r.tasks), r.want) << r.workers << " for " << r.tasks;
  }
}

}  // namespace
}  // namespace spider
