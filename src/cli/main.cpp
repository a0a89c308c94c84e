// linkloom-cli: the headless front end for scheduled and CI audits.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/terminal.h"

namespace {

// Namespace scope keeps the flag alive for as long as a handler may run, and the handler does
// nothing but store to it.
std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int) {
  interrupted.store(true);
}

int runMain(std::vector<std::string> args) {
  // Both handlers are in place before RunCli starts, so an early Ctrl+C sets the flag and does not
  // end the process.
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  cli::Console io{std::cin,     std::cout,         std::cerr, cli::StderrIsTerminal(),
                  &interrupted, cli::StderrColumns};
  return cli::RunCli(args, io);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  cli::PrepareConsole();
  std::vector<std::string> args;
  // Starts at 1 because ParseOptions expects no program name.
  for (int i = 1; i < argc; ++i)
    args.push_back(cli::ArgumentUTF8(argv[i]));
  return runMain(std::move(args));
}
#else
int main(int argc, char** argv) {
  cli::PrepareConsole();
  return runMain(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
