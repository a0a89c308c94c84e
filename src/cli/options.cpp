#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <array>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "apperr/codes.h"
#include "spider/base/ascii.h"
#include "spider/base/request_header.h"
#include "spider/base/setting_table.h"

namespace cli {
namespace {

using spider::kSettingRows;
using spider::SettingRow;

// One setting of the table on the command line: its option and the value as typed.
// Integers are kept as text so that only decimal numbers are read (CLI11 would also
// take octal and hexadecimal forms).
struct settingOption {
  const SettingRow* row = nullptr;
  CLI::Option* option = nullptr;  // none when the row has no flag
  std::string text;
  bool flag = false;
};

// Values as typed; each is applied only when its option was given.
struct Raw {
  std::array<settingOption, kSettingRows.size()> settings;
  // The list settings, which the table's flat rows cannot hold.
  std::vector<std::string> include, exclude, stripParams, headers;
  CLI::Option *includeOpt = nullptr, *excludeOpt = nullptr, *stripOpt = nullptr,
              *headerOpt = nullptr;
  std::string format = "text", failOn = kDefaultFailOn;
};

// Adds a list option: one value per occurrence, so a following URL is never taken.
CLI::Option* addList(CLI::App& app, const char* name, std::vector<std::string>& into) {
  return app.add_option(name, into)->allow_extra_args(false)->type_name("TEXT");
}

// One line of the help text: the option as typed, what it does, and the values it
// takes with its default, which stay together on one line where they fit.
struct helpRow {
  std::string names;
  std::string text;
  std::string tail = {};
};

// The range of an integer setting and the table's default: "(0 - 50, default: 5)".
std::string rangeAndDefault(const SettingRow& row) {
  std::string tail;
  if (row.Member.index() == spider::kIntegerSetting) {
    tail = spider::RangeText(row.Integer.Min, row.Integer.Max);
  }
  if (const std::string d = spider::DefaultText(row); !d.empty()) {
    tail += (tail.empty() ? "default: " : ", default: ") + d;
  }
  return tail.empty() ? tail : "(" + tail + ")";
}

// The option's help line with its range and default, as CLI11 keeps it.
std::string helpWithDefault(const SettingRow& row) {
  const std::string tail = rangeAndDefault(row);
  return std::string(row.Help) + (tail.empty() ? "" : " " + tail);
}

// Adds the option of one table row: a flag, an integer read later as decimal, or a text
// (held to the row's allowed values, if it has any).
void addSetting(CLI::App& app, settingOption& so) {
  const SettingRow& row = *so.row;
  const std::string name(row.Flag), help = helpWithDefault(row);
  switch (row.Member.index()) {
    case spider::kFlagSetting:
      so.option = app.add_flag(name, so.flag, help);
      break;
    case spider::kIntegerSetting:
      so.option = app.add_option(name, so.text, help)->type_name("INT");
      break;
    default:
      so.option = app.add_option(name, so.text, help);
      if (!row.Text.Allowed.empty()) {
        so.option->check(CLI::IsMember(
            std::vector<std::string>(row.Text.Allowed.begin(), row.Text.Allowed.end())));
      }
  }
}

// The command line's parser. Help texts live in HelpText, which lays them out itself.
std::unique_ptr<CLI::App> makeApp(Options& o, Raw& r) {
  auto app = std::make_unique<CLI::App>("", "linkloom-cli");
  app->set_help_flag("-h,--help");
  app->add_option("URL", o.URLs);
  app->add_option("-i,--input", o.InputFile);
  for (std::size_t i = 0; i < kSettingRows.size(); ++i) {
    r.settings[i].row = &kSettingRows[i];
    if (!kSettingRows[i].Flag.empty()) addSetting(*app, r.settings[i]);
  }
  r.includeOpt = addList(*app, "--include", r.include);
  r.excludeOpt = addList(*app, "--exclude", r.exclude);
  r.stripOpt = addList(*app, "--strip-param", r.stripParams);
  r.headerOpt = addList(*app, "--header", r.headers);
  app->add_flag("--auth-password-stdin", o.PasswordFromStdin);
  app->add_option("--out", o.OutDir);
  app->add_option("--output", o.OutputFile);
  app->add_flag("--retry-failed", o.RetryFailed);
  app->add_option("--compare", o.CompareDir);
  app->add_flag("-q,--quiet", o.Quiet);
  app->add_flag("--version", o.Version);
  app->add_option("--format", r.format);
  app->add_option("--fail-on", r.failOn);
  return app;
}

// A table row's option as --help shows it: "--robots, --no-robots", "--workers N",
// "--mode site|list|sitemap", "--proxy URL".
std::string optionNames(const SettingRow& row) {
  std::string names;
  for (char c : row.Flag) {
    if (c == '!') continue;
    names += c;
    if (c == ',') names += ' ';
  }
  switch (row.Member.index()) {
    case spider::kFlagSetting:
      return names;
    case spider::kIntegerSetting:
      return names + " N";
    default:
      break;
  }
  if (!row.Text.Allowed.empty()) {
    std::string values;
    for (std::string_view v : row.Text.Allowed)
      values += (values.empty() ? "" : "|") + std::string(v);
    return names + " " + values;
  }
  return names + (row.Key.ends_with("Url")    ? " URL"
                  : row.Key.ends_with("File") ? " FILE"
                                              : " TEXT");
}

// The rows of --help: the input, the settings of the table with their defaults, then
// the options of the run itself.
std::vector<helpRow> helpRows() {
  std::vector<helpRow> rows = {
      {"URL...", "Addresses or domains to audit"},
      {"-i, --input FILE", "Read URLs from FILE, one per line (\"-\" reads standard input)"},
  };
  for (const SettingRow& row : kSettingRows) {
    if (!row.Flag.empty())
      rows.push_back({optionNames(row), std::string(row.Help), rangeAndDefault(row)});
  }
  const std::vector<helpRow> run = {
      {"--include REGEX",
       "Queue only discovered URLs matching this regular expression (repeatable; default: all)"},
      {"--exclude REGEX",
       "Never fetch discovered URLs matching this regular expression (repeatable; default: none)"},
      {"--strip-param NAME",
       "Remove this query or ;path parameter from discovered URLs, * as wildcard (repeatable; "
       "default: none)"},
      {"--header \"Name: value\"",
       "Add this header to every request to the seeds' origins (repeatable; default: none)"},
      {"--auth-password-stdin",
       "Read the login password from the first line of standard input (default: the "
       "environment variable LINKLOOM_AUTH_PASSWORD)"},
      {"--out DIR", "Folder that receives the run folder (default: results)"},
      {"--retry-failed", "Fetch failed pages once more after the crawl (default: off)"},
      {"--compare RUN_DIR",
       "Write changes.txt against RUN_DIR (default: the latest earlier run of the same site "
       "and mode in the results folder)"},
      {"--format FORMAT",
       "What is printed at the end: text, json, jsonl, markdown or junit (default: text)"},
      {"--output FILE", "Write the --format output to FILE instead of standard output"},
      {"--fail-on LIST",
       "Findings that give exit code 2, a comma-separated list of broken, dead, redirects, "
       "seo and noindex (default: " +
           std::string(kDefaultFailOn) + ")"},
      {"-q, --quiet", "No progress line on standard error"},
      {"--version", "Show the program and library versions and exit"},
      {"-h, --help", "Show this help and exit"},
  };
  rows.insert(rows.end(), run.begin(), run.end());
  return rows;
}

// `text`, then `tail`, wrapped at blanks to kHelpWidth columns, every line after the
// first indented to `column`. "(default: X)" stays on one line, and so does `tail`
// where a line can hold it.
std::string wrapped(const std::string& text, const std::string& tail, std::size_t column) {
  constexpr std::size_t kHelpWidth = 80;
  std::vector<std::string> words;
  auto split = [&words](const std::string& t) {
    for (std::size_t pos = 0; pos < t.size();) {
      std::size_t end = t.find(' ', pos);
      if (t.compare(pos, 9, "(default:") == 0 && end != std::string::npos) {
        end = t.find(' ', end + 1);
      }
      if (end == std::string::npos) end = t.size();
      words.push_back(t.substr(pos, end - pos));
      pos = end + 1;
    }
  };
  split(text);
  if (column + tail.size() <= kHelpWidth) {
    if (!tail.empty()) words.push_back(tail);
  } else {
    split(tail);
  }
  std::string out;
  std::size_t at = column;
  for (const std::string& word : words) {
    if (!out.empty() && at + 1 + word.size() > kHelpWidth) {
      out += "\n" + std::string(column, ' ');
      at = column;
    } else if (!out.empty()) {
      out += ' ';
      ++at;
    }
    out += word;
    at += word.size();
  }
  return out;
}

// A signed decimal integer within 64 bits: an optional sign and digits only.
std::optional<int64_t> parseDecimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The catalogue's "invalid worker count or crawl limit", with what was wrong.
apperr::Error invalidLimit(const std::string& detail) {
  return apperr::WithReason(apperr::kInvalidLimits, detail);
}

// The note of a number given out of its setting's range: which value the run uses
// instead, and why.
std::string clampNote(const SettingRow& row, const std::string& typed, int64_t used) {
  const std::string range = spider::RangeText(row.Integer.Min, row.Integer.Max);
  const bool isDefault = row.Integer.BelowMinIsDefault && used != row.Integer.Min;
  return std::string(row.Flag) + " " + typed + " is out of range (" + range + "): using " +
         (isDefault ? "the default, " : "") + std::to_string(used);
}

// Sets every field whose option was given, then normalises the whole value. A number
// out of its range is brought into it, with a note in `notes`.
std::expected<void, apperr::Error> applyRaw(const Raw& r, spider::Settings& s,
                                            std::vector<std::string>& notes) {
  for (const settingOption& so : r.settings) {
    if (so.option == nullptr || so.option->count() == 0) continue;
    std::visit(
        [&](auto ptr) {
          using T = std::remove_cvref_t<decltype(s.*ptr)>;
          if constexpr (std::is_same_v<T, bool>) {
            s.*ptr = so.flag;
          } else if constexpr (std::is_same_v<T, std::string>) {
            s.*ptr = so.text;
          }
        },
        so.row->Member);
    if (const auto* member = std::get_if<int64_t spider::Settings::*>(&so.row->Member)) {
      const std::optional<int64_t> v = parseDecimal(so.text);
      if (!v) {
        return std::unexpected(invalidLimit(so.option->get_name() + ": " + so.text +
                                            " is not a whole decimal number"));
      }
      s.** member = *v;
      if (const int64_t used = spider::ClampInteger(*so.row, *v); used != *v) {
        notes.push_back(clampNote(*so.row, so.text, used));
      }
    }
  }
  if (r.includeOpt->count() > 0) s.IncludePatterns = r.include;
  if (r.excludeOpt->count() > 0) s.ExcludePatterns = r.exclude;
  if (r.stripOpt->count() > 0) s.StripParamNames = r.stripParams;
  if (r.headerOpt->count() > 0) s.RequestHeaders = r.headers;
  spider::Normalize(s);
  return {};
}

// Whether a CLI11 error names one of the integer options: their usage errors are the
// catalogue's "invalid worker count or crawl limit".
bool isLimitOption(const std::string& message) {
  for (const SettingRow& row : kSettingRows) {
    if (row.Member.index() == spider::kIntegerSetting && !row.Flag.empty() &&
        message.find(row.Flag) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The --fail-on list: names separated by commas, blanks around them ignored; an empty
// list means that no finding fails the run.
std::expected<FailOn, apperr::Error> parseFailOn(std::string_view list) {
  FailOn f{false, false, false, false, false};
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t end = list.find(',', pos);
    if (end == std::string_view::npos) end = list.size();
    std::string_view name = spider::TrimASCIISpace(list.substr(pos, end - pos));
    pos = end + 1;
    if (name.empty()) continue;
    if (name == "broken") {
      f.Broken = true;
    } else if (name == "dead") {
      f.Dead = true;
    } else if (name == "redirects") {
      f.Redirects = true;
    } else if (name == "seo") {
      f.SEO = true;
    } else if (name == "noindex") {
      f.Noindex = true;
    } else {
      return std::unexpected(apperr::WithReason(apperr::kUnknownFailOn, name));
    }
  }
  return f;
}

// A refused --proxy as the usage error repeats it: everything between the scheme's
// "://" (or the start) and the last "@" becomes "***", so a password given in the
// proxy address is never printed.
std::string shownProxy(std::string_view proxy) {
  const std::size_t at = proxy.rfind('@');
  if (at == std::string_view::npos) return std::string(proxy);
  std::size_t start = proxy.find("://");
  start = start == std::string_view::npos || start > at ? 0 : start + 3;
  return std::string(proxy.substr(0, start)) + "***" + std::string(proxy.substr(at));
}

// The --proxy option among the table's options, or nullptr when it has none.
const settingOption* proxyOption(const Raw& r) {
  for (const settingOption& so : r.settings) {
    if (so.option != nullptr &&
        so.row->Member == spider::SettingMember(&spider::Settings::ProxyURL)) {
      return &so;
    }
  }
  return nullptr;
}

// The --format value: one of the five names, else the catalogue's unknown format.
std::expected<OutputFormat, apperr::Error> formatNamed(const std::string& name) {
  if (name == "text") return OutputFormat::kText;
  if (name == "json") return OutputFormat::kJSON;
  if (name == "jsonl") return OutputFormat::kJSONL;
  if (name == "markdown") return OutputFormat::kMarkdown;
  if (name == "junit") return OutputFormat::kJUnit;
  return std::unexpected(apperr::WithReason(apperr::kUnknownFormat, "--format " + name));
}

}  // namespace

std::expected<Options, apperr::Error> ParseOptions(const std::vector<std::string>& args,
                                                   const spider::Settings& base) {
  Options o;
  o.Settings = base;
  Raw r;
  auto app = makeApp(o, r);
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    o.Help = true;
    return o;
  } catch (const CLI::ParseError& e) {
    const std::string message = e.what();
    if (isLimitOption(message)) return std::unexpected(invalidLimit(message));
    return std::unexpected(apperr::Error{"", message});
  }
  if (o.Version) return o;
  auto failOn = parseFailOn(r.failOn);
  if (!failOn) return std::unexpected(failOn.error());
  o.FailOn = *failOn;
  if (const settingOption* proxy = proxyOption(r);
      proxy != nullptr && proxy->option->count() > 0 && !spider::CheckProxyURL(proxy->text)) {
    return std::unexpected(
        apperr::WithReason(apperr::kInvalidProxy, "--proxy " + shownProxy(proxy->text)));
  }
  if (auto applied = applyRaw(r, o.Settings, o.Notices); !applied) {
    return std::unexpected(applied.error());
  }
  auto format = formatNamed(r.format);
  if (!format) return std::unexpected(format.error());
  o.Format = *format;
  return o;
}

std::string UsageLine() {
  return "usage: linkloom-cli [options] URL... | linkloom-cli [options] -i FILE   "
         "(linkloom-cli --help lists the options)";
}

std::string HelpText() {
  std::string text =
      "Audits websites for broken links, redirects, robots.txt, sitemaps, SSL expiry\n"
      "and on-page SEO faults, and writes the ten report files of a run.\n\n"
      "Usage: linkloom-cli [options] URL...\n"
      "       linkloom-cli [options] -i FILE\n\n"
      "Options (unset crawl options come from the user's settings.json; the defaults\n"
      "shown are the program's own):\n";
  constexpr std::size_t kNameColumn = 28;
  for (const helpRow& row : helpRows()) {
    std::string line = "  " + row.names;
    line += line.size() < kNameColumn ? std::string(kNameColumn - line.size(), ' ')
                                      : "\n" + std::string(kNameColumn, ' ');
    text += line + wrapped(row.text, row.tail, kNameColumn) + "\n";
  }
  text +=
      "\nExit codes:\n"
      "  0    nothing that --fail-on names was found\n"
      "  2    findings that --fail-on names were found\n"
      "  1    the run failed (the LL-E message is on standard error)\n"
      "  3    bad arguments or unusable input\n"
      "  130  stopped by Ctrl+C or SIGTERM; the reports cover the URLs audited until\n"
      "       then\n";
  return text;
}

}  // namespace cli
