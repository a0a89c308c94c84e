/*
 * Implements the platform services with POSIX and Linux calls. The lookups fall back step by step
 * when a source gives no answer, while the file calls report failure through errno or as a file
 * access error built from it. Paths pass through as plain bytes, with no conversion.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "spider/base/platform.h"

namespace spider {

std::optional<std::string> LookupEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  // Copied, because a later change to the environment may invalidate the pointer from getenv.
  return std::string(v);
}

std::string HomeDir() {
  if (auto home = LookupEnv("HOME"); home && !home->empty()) return *home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit; 16384 bytes are used then.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry gives result 0 and a null found, so both are tested.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  // pw_dir points into buf; the returned string copies it before buf is destroyed.
  return found->pw_dir;
}

int ProcessID() {
  return static_cast<int>(getpid());
}

int LogicalProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // This call can fail, for instance when the kernel's mask is larger than cpu_set_t; the count
  // then comes from the standard library, which may answer 0 for unknown.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

std::filesystem::path PathFromUTF8(std::string_view utf8) {
  return std::filesystem::path(utf8);
}

std::string PathToUTF8(const std::filesystem::path& path) {
  return path.native();
}

FilePtr OpenFile(const std::filesystem::path& path, const char* mode) {
  return FilePtr(std::fopen(path.c_str(), mode));
}

bool FlushToDisk(std::FILE* f) {
  // fflush must come first: fsync only covers data that has already left the stream's buffer.
  return std::fflush(f) == 0 && fsync(fileno(f)) == 0;
}

std::expected<void, apperr::Error> RenameReplacing(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return {};
  const int err = errno;
  return std::unexpected(FileAccessError("rename " + from.native() + " " + to.native() + ": " +
                                         std::generic_category().message(err)));
}

std::expected<void, apperr::Error> AppendToFile(const std::filesystem::path& path,
                                                std::string_view data) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    return std::unexpected(
        FileAccessError("open " + path.native() + ": " + std::generic_category().message(err)));
  }
  std::expected<void, apperr::Error> result;
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    // A signal arrived before anything was written, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so EIO stands in; treating it as an error also keeps the
      // loop from spinning.
      const int err = n < 0 ? errno : EIO;
      result = std::unexpected(
          FileAccessError("write " + path.native() + ": " + std::generic_category().message(err)));
      break;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  // The descriptor is closed in every case, but a close error is reported only if no write error
  // came before it.
  if (close(fd) != 0 && result) {
    const int err = errno;
    result = std::unexpected(
        FileAccessError("close " + path.native() + ": " + std::generic_category().message(err)));
  }
  return result;
}

std::tm LocalTime(std::time_t t) {
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

}  // namespace spider
