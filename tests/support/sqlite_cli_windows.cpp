#include <windows.h>

#include <fstream>
#include <iterator>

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

// `arg` quoted for a command line that is split by the usual Windows rules.
std::wstring quoted(const std::string& arg) {
  std::wstring w(arg.begin(), arg.end());
  std::wstring out = L"\"";
  for (wchar_t c : w) {
    if (c == L'"') out += L'\\';
    out += c;
  }
  return out + L"\"";
}

}  // namespace

std::string SqliteCli(const std::filesystem::path& db, const std::string& sql) {
  const std::string file = unixPath(db);
  if (file.empty()) return {};
  const std::filesystem::path outFile = db.parent_path() / "sqlite-cli-output.txt";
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
  std::wstring cmd =
      L"Z:\\usr\\bin\\sqlite3 -readonly -batch -noheader " + quoted(file) + L" " + quoted(sql);
  PROCESS_INFORMATION pi{};
  BOOL ok =
      CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(out);
  if (!ok) return {};
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  std::ifstream in(outFile, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
