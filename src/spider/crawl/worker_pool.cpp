#include "spider/crawl/worker_pool.h"

#include <system_error>
#include <thread>
#include <vector>

namespace spider {

void runOnThreads(int64_t count, const std::function<void()>& job) {
  std::vector<std::thread> threads;
  if (count > 1) threads.reserve(static_cast<std::size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    try {
      threads.emplace_back(job);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (threads.empty()) job();
  for (std::thread& t : threads)
    t.join();
}

}  // namespace spider
