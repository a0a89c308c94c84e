#include <windows.h>

#include <io.h>
#include <stdio.h>

#include <bit>
#include <climits>
#include <cstdio>
#include <mutex>

#include "spider/base/platform.h"

namespace spider {
namespace {

// The system's message for a Win32 error code, without the trailing line break.
std::string win32ErrorText(DWORD err) {
  wchar_t buf[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err,
                           0, buf, sizeof buf / sizeof buf[0], nullptr);
  while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' '))
    --n;
  if (n == 0) return "Win32 error " + std::to_string(err);
  return NarrowUTF16(std::wstring_view(buf, n));
}

}  // namespace

std::wstring WidenUTF8(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int len = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), len, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), len, out.data(), n);
  return out;
}

std::string NarrowUTF16(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  const int len = static_cast<int>(utf16.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), len, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), len, out.data(), n, nullptr, nullptr);
  return out;
}

std::optional<std::string> LookupEnv(const std::string& name) {
  const std::wstring wname = WidenUTF8(name);
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return NarrowUTF16(value);
    }
    value.resize(n);  // n includes the terminating null when the buffer was too small
  }
}

std::string HomeDir() {
  if (auto profile = LookupEnv("USERPROFILE"); profile && !profile->empty()) return *profile;
  return {};
}

int ProcessID() {
  return static_cast<int>(GetCurrentProcessId());
}

int LogicalProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return std::popcount(static_cast<unsigned long long>(process));
  }
  const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return n > 0 ? static_cast<int>(n) : 1;
}

std::filesystem::path PathFromUTF8(std::string_view utf8) {
  return std::filesystem::path(WidenUTF8(utf8));
}

std::string PathToUTF8(const std::filesystem::path& path) {
  return NarrowUTF16(path.native());
}

FilePtr OpenFile(const std::filesystem::path& path, const char* mode) {
  return FilePtr(_wfopen(path.c_str(), WidenUTF8(mode).c_str()));
}

bool FlushToDisk(std::FILE* f) {
  return std::fflush(f) == 0 && _commit(_fileno(f)) == 0;
}

std::expected<void, apperr::Error> RenameReplacing(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) {
  // Another process (a virus scanner, a search indexer, an editor) may hold the
  // target open for a moment; replacing it then fails with a sharing error.
  constexpr int kAttempts = 10;
  constexpr DWORD kPauseMs = 10;
  DWORD err = ERROR_SUCCESS;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    err = GetLastError();
    if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) break;
    if (attempt < kAttempts) Sleep(kPauseMs);
  }
  return std::unexpected(FileAccessError("rename " + PathToUTF8(from) + " " + PathToUTF8(to) +
                                         ": " + win32ErrorText(err)));
}

std::expected<void, apperr::Error> AppendToFile(const std::filesystem::path& path,
                                                std::string_view data) {
  // Wine emulates append-only handles with a seek and a write, which races between two
  // handles of one process and loses lines; one lock per process keeps them whole.
  static std::mutex appendMu;
  std::lock_guard lock(appendMu);
  // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the end of the
  // file atomically; the CRT's "a" mode seeks first, which races between handles.
  HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return std::unexpected(
        FileAccessError("open " + PathToUTF8(path) + ": " + win32ErrorText(GetLastError())));
  }
  std::expected<void, apperr::Error> result;
  while (!data.empty()) {
    const DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(h, data.data(), chunk, &written, nullptr) || written == 0) {
      result = std::unexpected(
          FileAccessError("write " + PathToUTF8(path) + ": " + win32ErrorText(GetLastError())));
      break;
    }
    data.remove_prefix(written);
  }
  CloseHandle(h);
  return result;
}

std::tm LocalTime(std::time_t t) {
  std::tm out{};
  localtime_s(&out, &t);
  return out;
}

}  // namespace spider
