// A temporary folder of one test process, on POSIX and Windows.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace testsupport {

// The folder "ll-<name>-<process id>" below the system temporary folder. The constructor
// removes what an earlier run with the same process id left there and, unless `create` is
// false, creates the folder empty; the destructor removes it with everything in it. The
// process id keeps test programs that run at the same time apart.
class TempDir {
 public:
  explicit TempDir(const std::string& name, bool create = true) {
#ifdef _WIN32
    const int pid = _getpid();
#else
    const int pid = static_cast<int>(getpid());
#endif
    path_ = std::filesystem::temp_directory_path() / ("ll-" + name + "-" + std::to_string(pid));
    std::filesystem::remove_all(path_);
    if (create) std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's path.
  const std::filesystem::path& path() const {
    return path_;
  }
  // The folder's path as UTF-8 text.
  std::string utf8() const {
    const std::u8string s = path_.u8string();
    return std::string(s.begin(), s.end());
  }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
