// The console facts linkloom-cli needs from the operating system.
#pragma once

#include <string>

namespace cli {

// True when standard error is an interactive terminal (progress is drawn only there).
bool StderrIsTerminal();

// The width of the terminal on standard error in columns, 0 when it is not a terminal
// or its width is unknown.
int StderrColumns();

// Makes the console show UTF-8 output correctly (a no-op where it already does).
void PrepareConsole();

#ifdef _WIN32
// A command-line argument as UTF-8.
std::string ArgumentUTF8(const wchar_t* arg);
#endif

}  // namespace cli
