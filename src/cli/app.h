// linkloom-cli as a function, so that tests can run it in-process.
#pragma once

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// Where the program reads and writes, and how it learns of Ctrl+C.
struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;                      // progress is shown only on a terminal
  const std::atomic<bool>* interrupted = nullptr;  // set once the user asks to stop
  int (*errColumns)() = nullptr;  // the terminal's width, asked at every redraw; 0 = unknown
};

// Runs one audit as the command line `args` (without the program name) asks: reads the
// user's settings, applies the options, crawls, optionally retries the failed pages,
// writes the ten report files into a new run folder under --out and prints the totals
// and failing URLs in the --format asked for (to --output FILE or `out`). Notes on how
// the run ended go to `err`. Returns the process exit code (kExit* of cli/options.h).
// An interrupt stops the crawl; what was audited until then is still reported, and
// the code is kExitInterrupted.
int RunCli(const std::vector<std::string>& args, Console& io);

}  // namespace cli
