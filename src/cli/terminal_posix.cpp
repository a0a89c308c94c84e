/*
 * Asks isatty and the TIOCGWINSZ ioctl about standard error, so redirecting standard output
 * changes neither answer.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/terminal.h"

namespace cli {

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

int StderrColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void PrepareConsole() {}

}  // namespace cli
