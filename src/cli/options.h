// The command line of linkloom-cli: which URLs to audit, how, and where the reports go.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "spider/base/settings.h"

namespace cli {

// Exit codes of linkloom-cli.
inline constexpr int kExitClean = 0;      // no broken, dead or 5xx page
inline constexpr int kExitFindings = 2;   // broken, dead or 5xx pages were found
inline constexpr int kExitRunFailed = 1;  // the run could not be carried out
inline constexpr int kExitBadArgs = 3;    // the command line or the input is unusable

enum class OutputFormat { kText, kJSON };

// What the command line asks for. Settings start from the caller's base (the user's
// settings.json) with every option given on the command line applied over it.
struct Options {
  spider::Settings Settings;
  std::vector<std::string> URLs;  // positional arguments
  std::string InputFile;          // -i FILE; "-" is standard input; empty when not given
  std::string OutDir = "results";
  bool RetryFailed = false;
  std::string CompareDir;  // --compare RUN_DIR; empty: the latest earlier run of the site
  bool Quiet = false;
  OutputFormat Format = OutputFormat::kText;
  bool Help = false;  // --help was given: print HelpText and exit cleanly
  // --auth-password-stdin: the login password is the first line of standard input.
  bool PasswordFromStdin = false;
};

// A command line that cannot be used: the message to print, then the usage line.
struct UsageError {
  std::string Message;
};

// Parses `args` (without the program name) over `base`. Setting values pass through
// Normalize. Never throws; a malformed command line yields a UsageError whose message
// carries an "LL-E" code where the catalogue has one.
std::expected<Options, UsageError> ParseOptions(const std::vector<std::string>& args,
                                                const spider::Settings& base);

// The one-line usage summary printed after a usage error.
std::string UsageLine();

// The full option list printed for --help.
std::string HelpText();

}  // namespace cli
