#include <windows.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/sqlite_cli.h"

namespace testsupport {
namespace {

// The Unix path Wine maps a Windows path to; empty outside Wine.
std::string unixPath(const std::filesystem::path& p) {
  using toUnix = char*(__cdecl*)(const wchar_t*);
  auto f = reinterpret_cast<toUnix>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (f == nullptr) return {};
  char* s = f(std::filesystem::absolute(p).wstring().c_str());
  if (s == nullptr) return {};
  std::string out = s;
  HeapFree(GetProcessHeap(), 0, s);
  return out;
}

// `arg` (UTF-8) quoted for a command line that is split by the usual Windows rules.
std::wstring quoted(const std::string& arg) {
  std::wstring w(arg.size(), L'\0');
  w.resize(static_cast<std::size_t>(MultiByteToWideChar(
      CP_UTF8, 0, arg.data(), static_cast<int>(arg.size()), w.data(), static_cast<int>(w.size()))));
  std::wstring out = L"\"";
  for (wchar_t c : w) {
    if (c == L'"') out += L'\\';
    out += c;
  }
  return out + L"\"";
}

}  // namespace

// Wine ends the Windows side of a Linux program at once while the program runs on, so
// the output is complete only when the marker the last statement prints has arrived.
constexpr const char* kEndMarker = "sqlite-cli-end-of-output";

std::string SqliteCli(const std::filesystem::path& db, const std::string& sql) {
  static std::atomic<int> calls{0};
  const std::string file = unixPath(db);
  if (file.empty()) return {};
  const std::filesystem::path outFile =
      db.parent_path() / ("sqlite-cli-output-" + std::to_string(++calls) + ".txt");
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileW(outFile.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return {};
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring cmd = L"Z:\\usr\\bin\\sqlite3 -readonly -batch -noheader " + quoted(file) + L" " +
                     quoted(sql) + L" " + quoted(std::string("SELECT '") + kEndMarker + "'");
  PROCESS_INFORMATION pi{};
  BOOL ok =
      CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(out);
  if (!ok) return {};
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  const std::string marker = std::string(kEndMarker) + "\n";
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    std::ifstream in(outFile, std::ios::binary);
    text.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.ends_with(marker)) {
      text.resize(text.size() - marker.size());
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  std::error_code ec;
  std::filesystem::remove(outFile, ec);
  return text;
}

}  // namespace testsupport
