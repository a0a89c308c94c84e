/*
 * Answers the console questions through the Win32 console API and the C runtime.
 */
#include <windows.h>

#include <io.h>

#include "cli/terminal.h"
#include "spider/base/platform.h"

namespace cli {

bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

int StderrColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  // Left and Right both lie inside the window, so 0 to 79 gives 80.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails when standard error is redirected, and then there is no mode to change.
  if (err != INVALID_HANDLE_VALUE && GetConsoleMode(err, &mode)) {
    SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

std::string ArgumentUTF8(const wchar_t* arg) {
  return spider::NarrowUTF16(arg);
}

}  // namespace cli
