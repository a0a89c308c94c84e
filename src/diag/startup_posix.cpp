#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "diag/startup.h"

namespace diag {

int currentThreadID() {
  return static_cast<int>(::syscall(SYS_gettid));
}

// POSIX offers no way to unwind another thread without signals into it; the dump lists
// every other thread of the process by id and name.
std::string captureAllStacks(std::size_t maxBytes) {
  const int self = currentThreadID();
  std::string out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    const std::string tid = entry.path().filename().string();
    if (tid == std::to_string(self)) continue;
    std::string name;
    std::ifstream(entry.path() / "comm") >> name;
    out += "thread " + tid + " (" + name + ")\n";
    if (out.size() >= maxBytes) break;
  }
  if (out.size() > maxBytes) out.resize(maxBytes);
  return out;
}

}  // namespace diag
