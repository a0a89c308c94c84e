/*
 * Starts a capped number of threads on one job and joins them all, and limits a worker count by
 * the number of tasks.
 */
#include "spider/crawl/worker_pool.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace spider {

void runOnThreads(int64_t count, const std::function<void()>& job) {
  count = std::min(count, kMaxWorkerThreads);
  std::vector<std::thread> threads;
  if (count > 1) threads.reserve(static_cast<std::size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    try {
      threads.emplace_back(job);
    } catch (const std::system_error&) {
      break;
    }
  }
  // Empty when count is below 1 or the first start was refused, so the job still runs once.
  if (threads.empty()) job();
  for (std::thread& t : threads)
    t.join();
}

int64_t workersFor(int64_t workers, int64_t tasks) {
  const int64_t wanted = std::max<int64_t>(workers, 1);
  return tasks > 0 ? std::min(wanted, tasks) : wanted;
}

}  // namespace spider
