#include "cli/options.h"

#include <gtest/gtest.h>

#include "apperr/codes.h"

#include <functional>
#include <regex>

namespace cli {
namespace {

using spider::Settings;

// One accepted command line. The predicate sees the whole Options value, so a row can test several
// fields at once, and `what` names the row in a failure.
struct Row {
  std::vector<std::string> args;
  std::function<bool(const Options&)> check;
  const char* what;
};

TEST(ParseOptions, EachOptionSetsItsField) {
  const Row rows[] = {
      {{"--mode", "list"}, [](const Options& o) { return o.Settings.Mode == "list"; }, "mode"},
      {{"--workers", "3"}, [](const Options& o) { return o.Settings.Workers == 3; }, "workers"},
      {{"--workers", "0"},
       [](const Options& o) { return o.Settings.Workers == 8; },
       "workers below 1 normalised to the default"},
      {{"--cpu-limit", "5"},
       [](const Options& o) { return o.Settings.CPULimitPct == 10; },
       "cpu limit clamped"},
      {{"--max-urls", "0"}, [](const Options& o) { return o.Settings.MaxURLs == 0; }, "max urls"},
      {{"--max-depth", "99"},
       [](const Options& o) { return o.Settings.MaxDepth == 50; },
       "depth clamped"},
      {{"--timeout", "1"},
       [](const Options& o) { return o.Settings.TimeoutSec == 3; },
       "timeout clamped"},
      {{"--retries", "2"}, [](const Options& o) { return o.Settings.Retries == 2; }, "retries"},
      {{"--max-redirects", "4"},
       [](const Options& o) { return o.Settings.MaxRedirects == 4; },
       "max redirects"},
      {{"--no-robots"}, [](const Options& o) { return !o.Settings.RespectRobots; }, "no robots"},
      {{"--no-sitemap"}, [](const Options& o) { return !o.Settings.AutoSitemap; }, "no sitemap"},
      {{"--check-external"},
       [](const Options& o) { return o.Settings.CheckExternal; },
       "check external"},
      {{"--user-agent", "Bot/2"},
       [](const Options& o) { return o.Settings.UserAgent == "Bot/2"; },
       "user agent"},
      {{"--proxy", "socks5://127.0.0.1:1080"},
       [](const Options& o) { return o.Settings.ProxyURL == "socks5://127.0.0.1:1080"; },
       "proxy"},
      {{"--out", "x/y", "--retry-failed", "--quiet", "--format", "json"},
       [](const Options& o) {
         return o.OutDir == "x/y" && o.RetryFailed && o.Quiet && o.Format == OutputFormat::kJSON;
       },
       "run options"},
      {{"a.com", "-i", "-", "b.com"},
       [](const Options& o) {
         return o.URLs == std::vector<std::string>{"a.com", "b.com"} && o.InputFile == "-";
       },
       "positional URLs and input file"},
      {{"--help"}, [](const Options& o) { return o.Help; }, "help"},
      {{"--version"}, [](const Options& o) { return o.Version; }, "version"},
      {{"--format", "jsonl", "--output", "out.jsonl"},
       [](const Options& o) {
         return o.Format == OutputFormat::kJSONL && o.OutputFile == "out.jsonl";
       },
       "jsonl to a file"},
      {{"--format", "markdown"},
       [](const Options& o) { return o.Format == OutputFormat::kMarkdown; },
       "markdown"},
      {{"--format", "junit"},
       [](const Options& o) { return o.Format == OutputFormat::kJUnit; },
       "junit"},
      {{}, [](const Options& o) { return o.FailOn == FailOn{}; }, "fail-on default"},
      {{"--fail-on", "seo, noindex"},
       [](const Options& o) {
         return o.FailOn == FailOn{false, false, false, true, true};
       },
       "fail-on list with blanks"},
      {{"--fail-on", "broken,dead,redirects,seo,noindex"},
       [](const Options& o) {
         return o.FailOn == FailOn{true, true, true, true, true};
       },
       "fail-on every finding"},
      {{"--fail-on", ""},
       [](const Options& o) {
         return o.FailOn == FailOn{false, false, false, false, false};
       },
       "empty fail-on list fails on nothing"},
      {{"--proxy", "  http://127.0.0.1:3128 "},
       [](const Options& o) { return o.Settings.ProxyURL == "  http://127.0.0.1:3128 "; },
       "proxy with blanks around it, as the client trims them"},
  };
  for (const Row& r : rows) {
    auto o = ParseOptions(r.args, Settings{});
    ASSERT_TRUE(o.has_value()) << r.what << ": " << o.error().Text();
    EXPECT_TRUE(r.check(*o)) << r.what;
  }
}

TEST(ParseOptions, UnsetOptionsKeepTheUsersSettings) {
  // Each value differs from what the assertions would see if ParseOptions started from fresh
  // settings or ignored --robots.
  Settings base;
  base.Workers = 3;
  base.RespectRobots = false;
  base.ProxyURL = "http://proxy.local:3128";
  auto o = ParseOptions({"example.com", "--robots"}, base);
  ASSERT_TRUE(o.has_value());
  // applyRaw skips options with a count of zero, so the 3 survives, and Normalize leaves it alone
  // because it is in range.
  EXPECT_EQ(o->Settings.Workers, 3);
  EXPECT_TRUE(o->Settings.RespectRobots);
  EXPECT_EQ(o->Settings.ProxyURL, base.ProxyURL);
}

TEST(ParseOptions, BadCommandLinesAreUsageErrors) {
  struct Bad {
    std::vector<std::string> args;
    std::string_view code;  // empty: the option parser's own message
    std::string wantInMessage;
  };
  const Bad rows[] = {
      {{"--workers", "many"},
       apperr::kInvalidLimits,
       "LL-E107: Invalid worker count or crawl limit."},
      {{"--max-urls", "1.5"}, apperr::kInvalidLimits, "LL-E107"},
      {{"--mode", "everything"}, "", "--mode"},
      {{"--format", "xml"},
       apperr::kUnknownFormat,
       "LL-E162: Unknown output format for --format; use text, json, jsonl, markdown or junit. "
       "(--format xml)"},
      {{"--frobnicate"}, "", "frobnicate"},
      {{"--out"}, "", "--out"},
      {{"--proxy", "::not a proxy::"},
       apperr::kInvalidProxy,
       "LL-E402: Invalid proxy configuration. (--proxy ::not a proxy::)"},
      {{"--proxy", "127.0.0.1:3128"}, apperr::kInvalidProxy, "(--proxy 127.0.0.1:3128)"},
      {{"--proxy", "ftp://proxy.example:21"}, apperr::kInvalidProxy, "--proxy ftp://proxy"},
      {{"--proxy", "ftp://user:s3cret@proxy.example:21"},
       apperr::kInvalidProxy,
       "(--proxy ftp://***@proxy.example:21)"},
      {{"--proxy", "http://us@er:s3cret@bad host:1"},
       apperr::kInvalidProxy,
       "(--proxy http://***@bad host:1)"},
      {{"--proxy", "user:s3cret@proxy.example:3128"},
       apperr::kInvalidProxy,
       "(--proxy ***@proxy.example:3128)"},
      {{"--fail-on", "broken,typos"},
       apperr::kUnknownFailOn,
       "LL-E160: Unknown finding for --fail-on; use broken, dead, redirects, seo or noindex. "
       "(typos)"},
      {{"--format", "yaml"}, apperr::kUnknownFormat, "(--format yaml)"},
  };
  for (const Bad& b : rows) {
    auto o = ParseOptions(b.args, Settings{});
    ASSERT_FALSE(o.has_value()) << b.args[0];
    const std::string text = o.error().Text();
    EXPECT_EQ(o.error().Code, b.code) << b.args[0] << ": " << text;
    EXPECT_NE(text.find(b.wantInMessage), std::string::npos) << b.args[0] << ": " << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  }
}

TEST(ParseOptions, IntegersAreReadAsDecimalOnly) {
  struct Good {
    std::vector<std::string> args;
    int64_t spider::Settings::*field;
    int64_t want;
  };
  const Good good[] = {
      {{"--max-urls", "010"}, &Settings::MaxURLs, 10},
      {{"--max-urls", "007"}, &Settings::MaxURLs, 7},
      {{"--max-urls", "+12"}, &Settings::MaxURLs, 12},
      {{"--max-urls=-5"}, &Settings::MaxURLs, 0},
      {{"--workers", "99999999999"}, &Settings::Workers, 99999999999},
      {{"--max-urls", "9223372036854775807"}, &Settings::MaxURLs, INT64_MAX},
      {{"--timeout", "08"}, &Settings::TimeoutSec, 8},
  };
  for (const Good& g : good) {
    auto o = ParseOptions(g.args, Settings{});
    ASSERT_TRUE(o.has_value()) << g.args[0] << " " << g.args.back() << ": " << o.error().Text();
    EXPECT_EQ(o->Settings.*g.field, g.want) << g.args[0] << " " << g.args.back();
  }
  for (const char* bad : {"0x10", "0X1f", "0o7", "0b1", "1e3", "1_000", "5 ", " 5", "", "+", "--5",
                          "12abc", "9223372036854775808", "99999999999999999999"}) {
    auto o = ParseOptions({"--max-urls", bad, "a.com"}, Settings{});
    ASSERT_FALSE(o.has_value()) << "'" << bad << "'";
    EXPECT_EQ(o.error().Code, apperr::kInvalidLimits) << o.error().Text();
  }
}

// A number out of its range runs with the value Normalize makes of it, and a note says
// which value and why; numbers in range give no note.
TEST(ParseOptions, NumbersOutOfRangeSayWhichValueTheyUse) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {{"--max-depth", "100"}, {"--max-depth 100 is out of range (0 - 50): using 50"}},
      {{"--max-depth", "-1"}, {"--max-depth -1 is out of range (0 - 50): using 0"}},
      {{"--timeout", "2"}, {"--timeout 2 is out of range (3 - 60): using 3"}},
      {{"--retries", "100"}, {"--retries 100 is out of range (0 - 3): using 3"}},
      {{"--workers", "0"}, {"--workers 0 is out of range (1 or more): using the default, 8"}},
      {{"--cpu-limit", "5", "--max-rps", "5000"},
       {"--cpu-limit 5 is out of range (10 - 100): using 10",
        "--max-rps 5000 is out of range (0 - 1000): using 1000"}},
      {{"--max-depth", "50", "--timeout", "3", "--workers", "1", "--max-urls", "0"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("a.com");
    auto o = ParseOptions(args, Settings{});
    ASSERT_TRUE(o.has_value()) << args.front();
    EXPECT_EQ(o->Notices, c.notes) << args.front();
  }
}

// --help names the values each number option takes beside its default.
TEST(HelpText, ShowsTheRangeOfEachNumber) {
  const std::string help = std::regex_replace(HelpText(), std::regex("\n {28}"), " ");
  for (const char* want : {
           "Concurrent fetch workers (1 or more, default: 8)",
           "in percent (10 - 100, default: 80)",
           "0 = unlimited (0 or more, default: 1000)",
           "Link depth followed in site mode (0 - 50, default: 5)",
           "in seconds (3 - 60, default: 12)",
           "5xx or 429 answer (0 - 3, default: 1)",
           "per URL (1 - 20, default: 10)",
           "0 = unlimited (0 - 1000, default: 0)",
       }) {
    EXPECT_NE(help.find(want), std::string::npos) << want << "\n" << help;
  }
}

TEST(HelpText, ListsEveryOption) {
  std::string help = HelpText();
  for (const char* name :
       {"--mode",           "--workers",    "--cpu-limit",     "--max-urls",  "--max-depth",
        "--timeout",        "--retries",    "--max-redirects", "--no-robots", "--no-sitemap",
        "--check-external", "--user-agent", "--proxy",         "--out",       "--retry-failed",
        "--quiet",          "--format",     "--input",         "--output",    "--fail-on",
        "--version"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
}

// Every option that has a default says it, with the program's own value, and the text
// carries no parser artefacts such as "{false}" or "[Option Group".
TEST(HelpText, ShowsEachDefaultAndNoArtefacts) {
  const std::string text = HelpText();
  // Descriptions wrap onto indented lines; read them as one line each.
  const std::string help = std::regex_replace(text, std::regex("\n {28}"), " ");
  std::size_t start = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    EXPECT_LE(nl - start, 80u) << text.substr(start, nl - start);
    start = nl + 1;
  }
  const Settings d;
  const std::string want[] = {
      "Crawl mode: site, list or sitemap (default: site)",
      "Concurrent fetch workers (1 or more, default: " + std::to_string(d.Workers) + ")",
      "default: " + std::to_string(d.CPULimitPct) + ")",
      "0 = unlimited (0 or more, default: " + std::to_string(d.MaxURLs) + ")",
      "Link depth followed in site mode (0 - 50, default: " + std::to_string(d.MaxDepth) + ")",
      "in seconds (3 - 60, default: " + std::to_string(d.TimeoutSec) + ")",
      "5xx or 429 answer (0 - 3, default: " + std::to_string(d.Retries) + ")",
      "per URL (1 - 20, default: " + std::to_string(d.MaxRedirects) + ")",
      "Honour robots.txt in site mode (default: on)",
      "sitemap URLs in site mode (default: on)",
      "Check outbound links to other sites (default: off)",
      "(default: " + d.UserAgent + ")",
      "(default: results)",
      "(default: text)",
      "(default: broken,dead)",
      "  130  stopped by Ctrl+C or SIGTERM",
  };
  for (const std::string& w : want)
    EXPECT_NE(help.find(w), std::string::npos) << w << "\n" << help;
  for (const char* artefact : {"{false}", "{true}", "TEXT:", "INT:", "[Option", "REQUIRED"})
    EXPECT_EQ(help.find(artefact), std::string::npos) << artefact << "\n" << help;
}

TEST(HelpText, ShowsTheDefaultOfEachSetting) {
  // Descriptions wrap onto indented lines; read them as one line each.
  const std::string help = std::regex_replace(HelpText(), std::regex("\n {28}"), " ");
  struct Row {
    const char* line;
  };
  for (const Row& r : {Row{"\n  --workers N               Concurrent fetch workers (1 or more, "
                           "default: 8)\n"},
                       Row{"0 = unlimited (0 or more, default: 1000)"}, Row{"(default: site)"},
                       Row{"Honour robots.txt in site mode (default: on)"},
                       Row{"Check outbound links to other sites (default: off)"},
                       Row{"(default: MarrowbyLinkloom/1.0 (+https://"}}) {
    EXPECT_NE(help.find(r.line), std::string::npos) << r.line << "\n" << help;
  }
  EXPECT_EQ(help.find("Proxy URL (http://, socks5://, socks5h://) (default"), std::string::npos)
      << "an empty default is not shown";
}

}  // namespace
}  // namespace cli
