// Runs one job on a number of threads at once and waits for all of them.
#pragma once

#include <cstdint>
#include <functional>

namespace spider {

// Runs `job` on `count` threads (at least one) and returns when every run has ended.
// When the system refuses to start more threads, the threads already started do the
// work; when it refuses the first one, `job` runs once on the calling thread. So a huge
// worker setting degrades to fewer workers instead of failing.
void runOnThreads(int64_t count, const std::function<void()>& job);

}  // namespace spider
