// The texts linkloom-cli prints: the live progress line, the end-of-run totals with the
// failing URLs, and the notes about how the run ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/findings.h"
#include "spider/crawl/engine.h"
#include "spider/crawl/summary.h"

namespace cli {

// Most failing URLs listed in the text output; the rest are counted.
inline constexpr std::size_t kMaxListedFailures = 20;

// What the end of a run reports, whatever the format.
struct RunReport {
  spider::Summary Totals;
  std::string RunDir;
  std::string ReportPage;  // the run's report.html
  std::vector<Failure> Failures;
  bool Stopped = false;       // Ctrl+C or SIGTERM ended the run early
  bool LimitReached = false;  // the URL limit kept URLs out of the run
};

// "1 URL", "0 URLs", "2 URLs": `n` and the noun, plural but for one.
std::string CountOf(int64_t n, std::string_view noun);

// "STATUS — Done: d / t (Queued: q) | Broken: b | Redirects: r | SEO Issues: s |
// Dead/Parked: x", with "Paused" as the status while the run is paused.
std::string ProgressLine(const spider::Progress& p);

// `line` cut so that it fits a terminal `columns` wide without wrapping: at most
// columns - 1 characters (UTF-8 sequences count as one), the last one an ellipsis when
// something was cut. A width of 0 (unknown) leaves the line whole.
std::string FitToWidth(const std::string& line, int columns);

// The totals of a finished run (first line "Audited N URLs in T ms", or "Stopped:
// audited ..." for a stopped run), one "Label: value" line each, a line with the number of
// URLs the include/exclude patterns left out when there were any, then the first
// kMaxListedFailures failing URLs with their first linking page, then the run folder
// ("Reports: ") and the path of its report.html ("Report page: ").
std::string SummaryText(const RunReport& r);

// "Stopped: reports cover the N URLs audited".
std::string StoppedNote(int64_t audited);

// Says that the URL limit of `maxURLs` kept URLs out and how to raise it.
std::string LimitNote(int64_t maxURLs);

// "2 lines skipped: not a URL — line 4, line 9" for the 1-based line numbers given
// (at most the first kMaxListedSkippedLines are named); empty when there are none.
std::string SkippedLinesNote(const std::vector<std::size_t>& lines);
inline constexpr std::size_t kMaxListedSkippedLines = 20;

// Suggests http:// for an https:// URL whose server answered plain HTTP.
std::string PlainHTTPNote(const std::string& httpsURL);

}  // namespace cli
