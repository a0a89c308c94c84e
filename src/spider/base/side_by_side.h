// Runs independent jobs at the same time, each on its own thread, and waits for all.
#pragma once

#include <functional>
#include <span>

namespace spider {

// Runs every job of `jobs` at once: the last on the calling thread, the others each on a
// thread of its own, and returns when every job has ended; every thread is joined. A job
// the system refuses a thread for runs on the calling thread instead, after the last.
// The jobs must not throw.
void RunSideBySide(std::span<const std::function<void()>> jobs);

}  // namespace spider
