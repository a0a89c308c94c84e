// An environment variable changed for one scope of a test, on POSIX and Windows.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

// Sets the environment variable `name` to the UTF-8 `value`, or removes it when `value` is
// empty, for the lifetime of the object; the destructor restores the earlier value or
// absence. On Windows an empty string removes the variable, as the C runtime does.
// Neither copyable nor movable: it restores exactly once.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    name_ = widen(name);
    if (const wchar_t* old = _wgetenv(name_.c_str())) old_ = old;
    _wputenv_s(name_.c_str(), value ? widen(*value).c_str() : L"");
#else
    name_ = name;
    if (const char* old = std::getenv(name.c_str())) old_ = old;
    put(value);
#endif
  }
  ~ScopedEnv() {
#ifdef _WIN32
    _wputenv_s(name_.c_str(), old_ ? old_->c_str() : L"");
#else
    put(old_);
#endif
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
#ifdef _WIN32
  static std::wstring widen(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
  }
  std::wstring name_;
  std::optional<std::wstring> old_;
#else
  void put(const std::optional<std::string>& value) const {
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
#endif
};

}  // namespace testsupport
