// The crawl and window settings, their clamps, the processor cap derived from them,
// the settings file and the per-user data folder that holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"

namespace spider {

// The crawl mode: "site", "list" or "sitemap". Held as text so that a value read
// from outside survives until Normalize replaces an invalid one by "site".
using CrawlMode = std::string;
inline constexpr std::string_view kModeSite = "site";        // Site Crawl
inline constexpr std::string_view kModeList = "list";        // Bulk List
inline constexpr std::string_view kModeSitemap = "sitemap";  // Sitemap Audit

// Highest request rate MaxRPS admits, per second.
inline constexpr int64_t kMaxRPSLimit = 1000;

// The User-Agent sent when the settings leave it empty.
inline constexpr std::string_view kDefaultUserAgent =
    "MarrowbyLinkloom/1.0 (+https://www.marrowby.com/linkloom/bot)";

// Largest settings.json that LoadSettings reads; a larger file counts as unreadable.
inline constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;

// Every user-adjustable option of an audit and of the window. A plain value: each run
// works on its own normalised copy. The initialisers are the defaults; the setting
// table (setting_table.h) gives each field its key, rule, option and label.
struct Settings {
  CrawlMode Mode = CrawlMode(kModeSite);  // "mode"
  int64_t Workers = 8;                    // "workers": concurrent fetch workers
  int64_t CPULimitPct = 80;               // "cpuLimitPct": processor share in percent
  int64_t MaxURLs = 1000;                 // "maxUrls": queue limit per run, 0 = unlimited
  int64_t MaxDepth = 5;                   // "maxDepth": Site Crawl link depth
  int64_t TimeoutSec = 12;                // "timeoutSec": per-request time limit
  int64_t Retries = 1;                    // "retries": extra attempts after 5xx/429
  int64_t MaxRedirects = 10;              // "maxRedirects": redirect hops per URL
  bool RespectRobots = true;              // "respectRobots"
  bool AutoSitemap = true;                // "autoSitemap"
  bool CheckExternal = false;             // "checkExternal"
  std::string UserAgent = std::string(kDefaultUserAgent);  // "userAgent"
  std::string ProxyURL = {};   // "proxyUrl": empty = the environment's proxy
  std::string Theme = "dark";  // "theme": "dark" or "light"
  // Site Crawl scope: regular expressions a discovered URL must match (any of them,
  // when given) and must not match; seeds are never filtered.
  std::vector<std::string> IncludePatterns = {};  // "includePatterns"
  std::vector<std::string> ExcludePatterns = {};  // "excludePatterns"
  // Query parameters removed from discovered URLs ("*" is a wildcard), or the whole
  // query when StripQuery is set.
  std::vector<std::string> StripParamNames = {};  // "stripParams"
  bool StripQuery = false;                        // "stripQuery"
  // "Name: value" lines added to every request to the audited site.
  std::vector<std::string> RequestHeaders = {};  // "requestHeaders"
  // HTTP Basic authentication for the audited site; no login when AuthUser is empty.
  std::string AuthUser = {};  // "authUser"
  // A secret: never written in the clear. On Windows the file holds it encrypted for
  // the current user ("authPasswordProtected"); elsewhere it is not stored at all.
  std::string AuthPassword = {};
  int64_t MaxRPS = 0;  // "maxRps": requests per second to the audited site, 0 = unlimited
  // A PEM file of CA certificates trusted beside the system's (a staging site with a
  // CA of its own); empty for none. Verification itself is never turned off.
  std::string CAFile = {};  // "caFile"

  bool operator==(const Settings&) const = default;
};

// Brings every field into its valid range by the rules of the setting table
// (setting_table.h): unknown modes become "site", Workers below 1 becomes 8, the
// integers are clamped to their ranges, an empty UserAgent becomes the default, and any
// Theme other than exactly "light" becomes "dark". The booleans and ProxyURL are left
// alone. The lists lose their blank entries (the others are trimmed). Idempotent.
void Normalize(Settings& s);

// The processor cap for a share of `pct` percent of `processors` logical processors:
// the ceiling of the share, at least 1 and at most `processors` (itself at least 1).
int CPULimitFor(int64_t pct, int processors);

// Sets the cap of CpuGate::Process() to CPULimitFor(s.CPULimitPct, LogicalProcessors())
// and returns it. Safe from any thread; the last call wins.
int ApplyCPULimit(const Settings& s);

// Decodes settings.json text over the defaults and normalises the result. Keys match
// without regard to ASCII letter case, unknown keys are ignored, a value of the wrong
// type leaves its field at the default, and so does a text that is not valid (invalid
// UTF-8, a lone surrogate escape): the other fields keep their values. Text that is not
// one well-formed JSON value yields the defaults. A leading UTF-8 byte-order mark is
// skipped. Never fails.
Settings DecodeSettings(std::string_view json);

// The file form of `s` as given (not normalised): a JSON object with every key of the
// setting table in table order, then the lists includePatterns, excludePatterns,
// stripParams and requestHeaders and, on Windows only, authPasswordProtected (the
// password encrypted for the current user; it is never written in the clear, and not
// at all elsewhere), two-space indent, no trailing newline, and "<", ">", "&" written
// as \u003c, \u003e, \u0026. Invalid UTF-8 in a text becomes U+FFFD.
std::string EncodeSettings(const Settings& s);

// The settings stored in `dir`/settings.json, or the defaults when `dir` is empty or
// the file cannot be read. Never fails and never writes.
Settings LoadSettings(const std::string& dir);

// Normalises a copy of `s` and stores it as `dir`/settings.json, creating `dir` when
// needed. The bytes go to a temporary file that then replaces the target in one
// rename, so readers see the old or the new file, never a partial one. A failure
// carries apperr::kSaveSettings and what went wrong; the old file then stays intact
// and no temporary file remains. Safe to call from several threads at once.
[[nodiscard]] std::expected<void, apperr::Error> SaveSettings(const std::string& dir,
                                                              const Settings& s);

// The per-user data folder: VELDRAN_DATA_DIR when set and not empty (unchanged), else
// APPDATA joined with "Marrowby Linkloom", else the home folder joined with ".config"
// and "Marrowby Linkloom" (relative when the home folder is unknown). Joined paths are
// cleaned. Never fails and never creates the folder.
std::string DataDir();

}  // namespace spider
