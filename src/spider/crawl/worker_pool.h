// Runs one job on a number of threads at once and waits for all of them.
#pragma once

#include <cstdint>
#include <functional>

namespace spider {

// The most threads one job runs on. Each thread costs its stack (a megabyte or more of
// address space), so a worker setting far above this would cost memory, not add speed;
// the setting itself keeps its value.
inline constexpr int64_t kMaxWorkerThreads = 1024;

// Runs `job` on `count` threads (at least one, at most kMaxWorkerThreads) and returns
// when every run has ended. When the system refuses to start more threads, the threads
// already started do the work; when it refuses the first one, `job` runs once on the
// calling thread. So a huge worker setting degrades to fewer workers instead of failing.
void runOnThreads(int64_t count, const std::function<void()>& job);

// The number of crawl workers worth starting for `workers` wanted (below 1: one) when
// at most `tasks` tasks can ever exist (0: no bound known): never more than the tasks,
// since a worker without a task only waits.
int64_t workersFor(int64_t workers, int64_t tasks);

}  // namespace spider
