// One descriptor per setting: its key in settings.json, the member of Settings it
// fills, its clamp rule, its command-line option and help line, and its label on the
// desktop's Settings page. Normalize, the settings file, linkloom-cli's options and the
// Settings page all read this one table, so a new setting is one row here plus its use.
// The default of each setting is the initialiser of its member in Settings. To add a
// setting: give Settings the member with its default, add its row to kSettingRows at
// the member's place, then use it; a row with a Label also needs a place in the
// Settings page's layout (linkloom/misc_layout.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "spider/base/settings.h"

namespace spider {

// The Max of an integer setting that has no upper limit.
inline constexpr int64_t kNoUpperLimit = std::numeric_limits<int64_t>::max();

// How Normalize brings an integer into range, and what the desktop's number boxes accept.
struct IntegerRule {
  int64_t Min = 0;
  int64_t Max = kNoUpperLimit;
  bool BelowMinIsDefault = false;    // a value below Min becomes the default, not Min
  int64_t EntryMax = kNoUpperLimit;  // a cap on what the desktop's number boxes take

  // The largest number a desktop number box takes: EntryMax, never above Max.
  constexpr int64_t EntryLimit() const { return EntryMax < Max ? EntryMax : Max; }
};

// How Normalize treats a text.
struct TextRule {
  std::span<const std::string_view> Allowed = {};  // exact values kept; empty: any text
  bool EmptyIsDefault = false;                     // the empty text becomes the default
};

// The member of Settings a row fills; the alternative tells the kind of the setting.
using SettingMember = std::variant<std::string Settings::*, int64_t Settings::*, bool Settings::*>;
inline constexpr std::size_t kTextSetting = 0;
inline constexpr std::size_t kIntegerSetting = 1;
inline constexpr std::size_t kFlagSetting = 2;

// One setting. Rules that do not fit the member's kind are ignored.
struct SettingRow {
  std::string_view Key;  // JSON key, matched without regard to ASCII letter case
  SettingMember Member;
  IntegerRule Integer = {};
  TextRule Text = {};
  // linkloom-cli's option in CLI11's name syntax ("--workers", or "--robots,!--no-robots"
  // for a flag with its negation); empty when the command line does not set it.
  std::string_view Flag = {};
  std::string_view Help = {};  // the option's line in --help, without the range and default
  // Settings-page label or check-box caption; empty: not shown. The label of a number
  // box has no colon: the page adds the range it takes (SettingsLabel).
  std::string_view Label = {};
};

inline constexpr std::string_view kModeValues[] = {kModeSite, kModeList, kModeSitemap};
inline constexpr std::string_view kThemeValues[] = {"dark", "light"};

// Every setting in field order, which is also the key order of settings.json.
inline constexpr std::array<SettingRow, 18> kSettingRows = {{
    {.Key = "mode",
     .Member = &Settings::Mode,
     .Text = {.Allowed = kModeValues},
     .Flag = "--mode",
     .Help = "Crawl mode: site, list or sitemap"},
    {.Key = "workers",
     .Member = &Settings::Workers,
     .Integer = {.Min = 1, .BelowMinIsDefault = true, .EntryMax = 1000000},
     .Flag = "--workers",
     .Help = "Concurrent fetch workers",
     .Label = "Workers"},
    {.Key = "cpuLimitPct",
     .Member = &Settings::CPULimitPct,
     .Integer = {.Min = 10, .Max = 100},
     .Flag = "--cpu-limit",
     .Help = "Share of the processors to keep busy, in percent",
     .Label = "CPU Limit %"},
    {.Key = "maxUrls",
     .Member = &Settings::MaxURLs,
     .Integer = {.Min = 0, .EntryMax = 10000000},
     .Flag = "--max-urls",
     .Help = "Most URLs accepted into the queue, 0 = unlimited",
     .Label = "Max URLs per crawl, 0 = unlimited"},
    {.Key = "maxDepth",
     .Member = &Settings::MaxDepth,
     .Integer = {.Min = 0, .Max = 50},
     .Flag = "--max-depth",
     .Help = "Link depth followed in site mode",
     .Label = "Max Crawl Depth in Site Crawl mode"},
    {.Key = "timeoutSec",
     .Member = &Settings::TimeoutSec,
     .Integer = {.Min = 3, .Max = 60},
     .Flag = "--timeout",
     .Help = "Per-request time limit in seconds",
     .Label = "Request Timeout in seconds"},
    {.Key = "retries",
     .Member = &Settings::Retries,
     .Integer = {.Min = 0, .Max = 3},
     .Flag = "--retries",
     .Help = "Extra attempts after a 5xx or 429 answer",
     .Label = "Transient 5xx/429 Retries"},
    {.Key = "maxRedirects",
     .Member = &Settings::MaxRedirects,
     .Integer = {.Min = 1, .Max = 20},
     .Flag = "--max-redirects",
     .Help = "Most redirect hops followed per URL",
     .Label = "Max Redirect Hops"},
    {.Key = "respectRobots",
     .Member = &Settings::RespectRobots,
     .Flag = "--robots,!--no-robots",
     .Help = "Honour robots.txt in site mode",
     .Label = "Respect robots.txt in Site Crawl mode"},
    {.Key = "autoSitemap",
     .Member = &Settings::AutoSitemap,
     .Flag = "--sitemap,!--no-sitemap",
     .Help = "Add the site's sitemap URLs in site mode",
     .Label = "Auto-fetch sitemap.xml in Site Crawl mode"},
    {.Key = "checkExternal",
     .Member = &Settings::CheckExternal,
     .Flag = "--check-external",
     .Help = "Check outbound links to other sites",
     .Label = "Check outbound external links for 4xx/5xx (slower)"},
    {.Key = "userAgent",
     .Member = &Settings::UserAgent,
     .Text = {.EmptyIsDefault = true},
     .Flag = "--user-agent",
     .Help = "User-Agent header of every request",
     .Label = "User-Agent:"},
    {.Key = "proxyUrl",
     .Member = &Settings::ProxyURL,
     .Flag = "--proxy",
     .Help = "Proxy URL (http://, socks5://, socks5h://)",
     .Label = "Optional Proxy URL (http:// or socks5://):"},
    {.Key = "theme", .Member = &Settings::Theme, .Text = {.Allowed = kThemeValues}},
    {.Key = "stripQuery",
     .Member = &Settings::StripQuery,
     .Flag = "--strip-query",
     .Help = "Remove the whole query from discovered URLs"},
    {.Key = "authUser",
     .Member = &Settings::AuthUser,
     .Flag = "--auth-user",
     .Help = "Log in to the seeds' origins with HTTP Basic as this user; the password comes "
             "from LINKLOOM_AUTH_PASSWORD or --auth-password-stdin"},
    {.Key = "maxRps",
     .Member = &Settings::MaxRPS,
     .Integer = {.Min = 0, .Max = kMaxRPSLimit},
     .Flag = "--max-rps",
     .Help = "Most requests per second to the audited site, all workers together, 0 = "
             "unlimited"},
    {.Key = "caFile",
     .Member = &Settings::CAFile,
     .Flag = "--ca-file",
     .Help = "Also trust the CA certificates of this PEM file, as for a staging site with "
             "its own CA"},
}};

// The number of rows of one kind (kTextSetting, kIntegerSetting or kFlagSetting) that
// the Settings page shows, so the page can check its layout against the table.
constexpr std::size_t PageRowCount(std::size_t kind) {
  std::size_t n = 0;
  for (const SettingRow& row : kSettingRows) {
    if (row.Member.index() == kind && !row.Label.empty()) ++n;
  }
  return n;
}

// The row whose Key equals `key` exactly, or nullptr.
const SettingRow* SettingByKey(std::string_view key);

// The row of an integer member of Settings; evaluated while compiling, so a member
// without a row does not build.
consteval const SettingRow& SettingOf(int64_t Settings::*member) {
  for (const SettingRow& row : kSettingRows) {
    if (const auto* m = std::get_if<int64_t Settings::*>(&row.Member); m && *m == member) {
      return row;
    }
  }
  throw "an integer member of Settings has no row in kSettingRows";
}

// The default of a setting as a user reads it: the text itself, the number in decimal,
// or "on" / "off" for a flag.
std::string DefaultText(const SettingRow& row);

// Applies the row's rule to its member of `s`. Idempotent.
void NormalizeField(const SettingRow& row, Settings& s);

// `v` brought into the range of an integer row as NormalizeField does: below Min to
// Min (or to the default), above Max to Max.
int64_t ClampInteger(const SettingRow& row, int64_t v);

// The values from `min` to `max` as a user reads them: "10 - 100", or "1 or more" when
// `max` is kNoUpperLimit.
std::string RangeText(int64_t min, int64_t max);

// The label of a row on the Settings page: a number box's label with the range the box
// takes, "Request Timeout in seconds (3 - 60):"; other rows' labels as they are.
std::string SettingsLabel(const SettingRow& row);

}  // namespace spider
