// The application log: a file for support (logs/linkloom.log beside the executable)
// and an in-memory ring of short display lines for the Logs page. Every message is
// masked for secrets before it is stored anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "spider/base/settings.h"
#include "spider/crawl/summary.h"

namespace diag {

// Most display lines the ring keeps; older ones are dropped.
inline constexpr std::size_t kLogRingLines = 1000;
// A log file larger than this at start is moved to linkloom.log.1.
inline constexpr std::uintmax_t kLogRotateBytes = 4 * 1024 * 1024;
// Longest display line before it is cut and ends in an ellipsis.
inline constexpr std::size_t kDisplayLineBytes = 400;

// One application log. The program uses the process-wide one through the free
// functions below; tests make their own.
class AppLog {
 public:
  // Creates folder/logs and remembers folder/logs/linkloom.log, first moving an
  // existing file above kLogRotateBytes to linkloom.log.1 (a failed move is ignored).
  // When the folder cannot be created no file is written; the ring still fills.
  void Init(const std::string& folder);

  // Logs one message at `level` ("info", "error") with the current local time.
  void Log(std::string_view level, std::string_view message);

  // Logs one message stamped with the local time of `when`. The ring gets
  // "HH:MM:SS  LEVEL  " and the scrubbed first line; the file gets
  // "YYYY-MM-DD HH:MM:SS [pid=N] [level] message\n" with the whole masked message.
  // File errors are ignored: logging never fails for its caller.
  void Log(std::string_view level, std::string_view message, std::time_t when);

  // A copy of the display lines, oldest first.
  std::vector<std::string> Lines() const;

  // Messages logged so far; changes whenever Lines() does.
  std::uint64_t Version() const;

  // The log file path, empty when no file is written.
  std::string FilePath() const;

 private:
  mutable std::mutex mu_;
  std::deque<std::string> ring_;
  std::uint64_t version_ = 0;
  std::string path_;
};

// The process-wide log: Init with the executable's folder, once at start.
void initAppLog(const std::string& folder);

// Logs one message to the process-wide log; callable from any thread.
void appLog(std::string_view level, std::string_view message);

// The process-wide log's display lines, oldest first.
std::vector<std::string> logLines();

// The process-wide log's version; the Logs page redraws when it changes.
std::uint64_t logVersion();

// "Audit started: mode=%s seeds=%d workers=%d maxUrls=%d", logged by both front ends
// when a run begins.
std::string auditStartedLine(const spider::Settings& s, std::size_t seeds);

// "Audit done: %d URLs, score=%d/100, broken=%d, redirects=%d", logged when a run has
// written its reports; broken counts the 4xx and 5xx pages. ", excluded=%d" follows
// when the include/exclude patterns left URLs out, ", blocked=%d" when robots.txt did.
// A stopped run begins "Audit stopped: ", one the URL limit cut short "Audit limit
// reached: ".
std::string auditEndLine(const spider::Summary& s, bool stopped, bool limitReached);

// The display form of a text: its first line only, every file-system path (a drive
// or network path, or two or more "/step"s) replaced by "…", and cut to
// kDisplayLineBytes (at a character boundary) plus "…" when longer.
std::string scrubUI(std::string_view text);

}  // namespace diag
