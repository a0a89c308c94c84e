// The command line of linkloom-cli: which URLs to audit, how, and where the reports go.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "spider/base/settings.h"

namespace cli {

// Exit codes of linkloom-cli.
inline constexpr int kExitClean = 0;          // nothing that --fail-on names was found
inline constexpr int kExitFindings = 2;       // findings that --fail-on names were found
inline constexpr int kExitRunFailed = 1;      // the run could not be carried out
inline constexpr int kExitBadArgs = 3;        // the command line or the input is unusable
inline constexpr int kExitInterrupted = 130;  // stopped by Ctrl+C or SIGTERM, reports written

enum class OutputFormat { kText, kJSON, kJSONL, kMarkdown, kJUnit };

// The kinds of finding that make the exit code 2, as --fail-on names them.
struct FailOn {
  bool Broken = true;      // "broken": 4xx or 5xx page, redirect loop, broken outbound link
  bool Dead = true;        // "dead": unreachable, dead or parked page
  bool Redirects = false;  // "redirects": a page reached through redirects
  bool SEO = false;        // "seo": a page whose worst category is an SEO issue
  bool Noindex = false;    // "noindex": a page kept out of search results
  bool operator==(const FailOn&) const = default;
};

// The --fail-on value used when the option is not given.
inline constexpr const char* kDefaultFailOn = "broken,dead";

// What the command line asks for. Settings start from the caller's base (the user's
// settings.json) with every option given on the command line applied over it.
struct Options {
  spider::Settings Settings;
  std::vector<std::string> URLs;  // positional arguments
  std::string InputFile;          // -i FILE; "-" is standard input; empty when not given
  std::string OutDir = "results";
  std::string OutputFile;  // --output FILE: the chosen format goes there, not to stdout
  bool RetryFailed = false;
  std::string CompareDir;  // --compare RUN_DIR; empty: the latest earlier run of the site
  bool Quiet = false;
  OutputFormat Format = OutputFormat::kText;
  cli::FailOn FailOn;
  bool Help = false;     // --help was given: print HelpText and exit cleanly
  bool Version = false;  // --version was given: print VersionText and exit cleanly
  // --auth-password-stdin: the login password is the first line of standard input.
  bool PasswordFromStdin = false;
  // Lines for standard error about the command line: a number brought into its range
  // ("--max-depth 100 is out of range (0 - 50): using 50").
  std::vector<std::string> Notices;
};

// Parses `args` (without the program name) over `base`. Setting values pass through
// Normalize. Never throws. A command line that cannot be used fails with the error to
// print before the usage line: apperr::kInvalidLimits for an integer option that is
// not a decimal number, apperr::kUnknownFailOn for an unknown --fail-on name,
// apperr::kInvalidProxy for a --proxy that CheckProxyURL refuses (shown without the
// password it may hold), and the option parser's own message, without a code, for
// any other malformed command line.
[[nodiscard]] std::expected<Options, apperr::Error> ParseOptions(
    const std::vector<std::string>& args, const spider::Settings& base);

// The one-line usage summary printed after a usage error.
std::string UsageLine();

// The full option list printed for --help: every option with its default, and the exit
// codes.
std::string HelpText();

}  // namespace cli
