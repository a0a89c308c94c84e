#include "spider/base/side_by_side.h"

#include <system_error>
#include <thread>
#include <vector>

namespace spider {

void RunSideBySide(std::span<const std::function<void()>> jobs) {
  if (jobs.empty()) return;
  std::vector<std::thread> threads;
  std::vector<const std::function<void()>*> refused;
  threads.reserve(jobs.size() - 1);
  for (std::size_t i = 0; i + 1 < jobs.size(); ++i) {
    try {
      threads.emplace_back(jobs[i]);
    } catch (const std::system_error&) {
      refused.push_back(&jobs[i]);
    }
  }
  jobs.back()();
  for (const std::function<void()>* job : refused)
    (*job)();
  for (std::thread& t : threads)
    t.join();
}

}  // namespace spider
