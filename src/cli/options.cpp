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
  std::string format = "text";
};

// Adds a list option: one value per occurrence, so a following URL is never taken.
CLI::Option* addList(CLI::App& app, const char* name, std::vector<std::string>& into,
                     const char* help) {
  return app.add_option(name, into, help)->allow_extra_args(false)->type_name("TEXT");
}

// The option's help line with the table's default.
std::string helpWithDefault(const SettingRow& row) {
  std::string help(row.Help);
  if (const std::string d = spider::DefaultText(row); !d.empty()) help += " (default: " + d + ")";
  return help;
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

std::unique_ptr<CLI::App> makeApp(Options& o, Raw& r) {
  auto app = std::make_unique<CLI::App>(
      "Audits websites for broken links, redirects, robots.txt, sitemaps, SSL expiry and "
      "on-page SEO faults, and writes the ten report files of a run.",
      "linkloom-cli");
  app->set_help_flag("-h,--help", "Show this help and exit");
  app->add_option("URL", o.URLs, "Addresses or domains to audit");
  app->add_option("-i,--input", o.InputFile, "Read URLs from FILE (\"-\" reads standard input)");
  for (std::size_t i = 0; i < kSettingRows.size(); ++i) {
    r.settings[i].row = &kSettingRows[i];
    if (!kSettingRows[i].Flag.empty()) addSetting(*app, r.settings[i]);
  }
  r.includeOpt =
      addList(*app, "--include", r.include,
              "Queue only discovered URLs matching this regular expression (repeatable)");
  r.excludeOpt =
      addList(*app, "--exclude", r.exclude,
              "Never fetch discovered URLs matching this regular expression (repeatable)");
  r.stripOpt =
      addList(*app, "--strip-param", r.stripParams,
              "Remove this query parameter from discovered URLs, * as wildcard (repeatable)");
  r.headerOpt = addList(*app, "--header", r.headers,
                        "Add \"Name: value\" to every request to the audited site (repeatable)");
  app->add_flag("--auth-password-stdin", o.PasswordFromStdin,
                "Read the login password from the first line of standard input");
  app->add_option("--out", o.OutDir, "Folder that receives the run folder (default: results)");
  app->add_flag("--retry-failed", o.RetryFailed, "Fetch failed pages once more after the crawl");
  app->add_option("--compare", o.CompareDir,
                  "Write changes.txt against RUN_DIR instead of the latest earlier run");
  app->add_flag("-q,--quiet", o.Quiet, "No progress on standard error");
  app->add_option("--format", r.format, "Output at the end: text or json")
      ->check(CLI::IsMember({"text", "json"}));
  return app;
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
UsageError invalidLimit(const std::string& detail) {
  return UsageError{apperr::Format(apperr::kInvalidLimits) + " (" + detail + ")"};
}

// Sets every field whose option was given, then normalises the whole value.
std::expected<void, UsageError> applyRaw(const Raw& r, spider::Settings& s) {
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

}  // namespace

std::expected<Options, UsageError> ParseOptions(const std::vector<std::string>& args,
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
    return std::unexpected(UsageError{message});
  }
  if (auto applied = applyRaw(r, o.Settings); !applied) return std::unexpected(applied.error());
  o.Format = r.format == "json" ? OutputFormat::kJSON : OutputFormat::kText;
  return o;
}

std::string UsageLine() {
  return "usage: linkloom-cli [options] URL... | linkloom-cli [options] -i FILE   "
         "(linkloom-cli --help lists the options)";
}

std::string HelpText() {
  Options o;
  Raw r;
  return makeApp(o, r)->help();
}

}  // namespace cli
