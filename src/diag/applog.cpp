#include "diag/applog.h"

#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "apperr/codes.h"
#include "spider/base/platform.h"

#include <pcre2.h>

namespace diag {
namespace {

constexpr std::string_view kEllipsis = "\xe2\x80\xa6";  // U+2026

// Drive paths ("c:\..."), network paths ("\\...") and runs of two or more "/step"s,
// case-insensitive. White space is written out as tab, line feed, form feed, carriage
// return and blank, the set the display rule means by white space.
constexpr std::string_view kPathPattern =
    "(?i)([a-z]:\\\\|\\\\\\\\)[^\\t\\n\\f\\r \"'<>|]*|(/[^\\t\\n\\f\\r /\"']+){2,}";

// The path pattern, compiled once; matching only reads it, so threads may share it.
const pcre2_code* pathPattern() {
  static pcre2_code* const code = [] {
    int err = 0;
    PCRE2_SIZE offset = 0;
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPathPattern.data()), kPathPattern.size(), 0,
                         &err, &offset, nullptr);
  }();
  return code;
}

// Replaces every match of the path pattern, left to right, by the ellipsis.
std::string replacePaths(std::string_view text) {
  const pcre2_code* re = pathPattern();
  const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
      pcre2_match_data_create_from_pattern(re, nullptr), &pcre2_match_data_free);
  std::string out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), pos, 0,
                               md.get(), nullptr);
    if (rc < 0) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
    out.append(text.substr(pos, ov[0] - pos));
    out.append(kEllipsis);
    // The pattern never matches the empty text, so this always advances.
    pos = ov[1];
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

// The longest prefix of at most `max` bytes that does not split a UTF-8 sequence.
std::string_view utf8Prefix(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80 && max - n < 3)
    --n;
  return s.substr(0, n);
}

std::string upperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// Never destroyed: a detached run task or the watchdog may still log while the process
// exits.
AppLog& processLog() {
  static AppLog& log = *new AppLog;
  return log;
}

}  // namespace

std::string scrubUI(std::string_view text) {
  const std::size_t eol = text.find_first_of("\r\n");
  if (eol != std::string_view::npos) text = text.substr(0, eol);
  std::string out = replacePaths(text);
  if (out.size() > kDisplayLineBytes) {
    out = std::string(utf8Prefix(out, kDisplayLineBytes)) + std::string(kEllipsis);
  }
  return out;
}

void AppLog::Init(const std::string& folder) {
  const std::filesystem::path dir = spider::PathFromUTF8(folder) / "logs";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string path;
  if (!ec && std::filesystem::is_directory(dir, ec)) {
    const std::filesystem::path file = dir / "linkloom.log";
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (!ec && size > kLogRotateBytes) {
      // A failed rotation keeps appending to the long file.
      (void)spider::RenameReplacing(file, dir / "linkloom.log.1");
    }
    path = spider::PathToUTF8(file);
  }
  std::lock_guard lock(mu_);
  path_ = std::move(path);
}

void AppLog::Log(std::string_view level, std::string_view message) {
  Log(level, message, std::time(nullptr));
}

void AppLog::Log(std::string_view level, std::string_view message, std::time_t when) {
  const std::tm t = spider::LocalTime(when);
  const std::string m = apperr::Mask(message);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M:%S", &t);
  std::string display = std::string(clock) + "  " + upperASCII(level) + "  " + scrubUI(m);

  std::string path;
  {
    std::lock_guard lock(mu_);
    ring_.push_back(std::move(display));
    while (ring_.size() > kLogRingLines)
      ring_.pop_front();
    ++version_;
    path = path_;
  }
  if (path.empty()) return;

  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &t);
  const std::string line = std::string(stamp) + " [pid=" + std::to_string(spider::ProcessID()) +
                           "] [" + std::string(level) + "] " + m + "\n";
  // A log line that cannot be written has nowhere else to go.
  (void)spider::AppendToFile(spider::PathFromUTF8(path), line);
}

std::vector<std::string> AppLog::Lines() const {
  std::lock_guard lock(mu_);
  return {ring_.begin(), ring_.end()};
}

std::uint64_t AppLog::Version() const {
  std::lock_guard lock(mu_);
  return version_;
}

std::string AppLog::FilePath() const {
  std::lock_guard lock(mu_);
  return path_;
}

void initAppLog(const std::string& folder) {
  processLog().Init(folder);
}

void appLog(std::string_view level, std::string_view message) {
  processLog().Log(level, message);
}

std::vector<std::string> logLines() {
  return processLog().Lines();
}

std::uint64_t logVersion() {
  return processLog().Version();
}

std::string auditStartedLine(const spider::Settings& s, std::size_t seeds) {
  return "Audit started: mode=" + std::string(s.Mode) + " seeds=" + std::to_string(seeds) +
         " workers=" + std::to_string(s.Workers) + " maxUrls=" + std::to_string(s.MaxURLs);
}

std::string auditEndLine(const spider::Summary& s, bool stopped, bool limitReached) {
  const char* ending = stopped        ? "Audit stopped: "
                       : limitReached ? "Audit limit reached: "
                                      : "Audit done: ";
  return ending + std::to_string(s.Total) + " URLs, score=" + std::to_string(s.AvgScore) +
         "/100, broken=" + std::to_string(s.ClientErrors + s.ServerErrors) +
         ", redirects=" + std::to_string(s.Redirects) +
         (s.Excluded > 0 ? ", excluded=" + std::to_string(s.Excluded) : std::string()) +
         (s.Blocked > 0 ? ", blocked=" + std::to_string(s.Blocked) : std::string());
}

}  // namespace diag
