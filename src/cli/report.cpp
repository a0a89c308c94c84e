#include "cli/report.h"

#include <cstdio>

namespace cli {
namespace {

// Both numbers are passed as long long, so a format must take them as %lld; one with a single
// number ignores the spare b. Text past 127 bytes would be dropped.
std::string printf64(const char* format, long long a, long long b = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

bool isUTF8Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// LinkedFrom must hold an entry whenever LinkedFromCount is above 0, because front() is read
// without a check. The count includes that first page: 3 gives "and 2 other pages", 2 gives "and 1
// other page", and 0 leaves the brackets out.
std::string failureLine(const Failure& f) {
  std::string line = "  " + StatusOrError(f) + ": " + f.URL;
  if (f.LinkedFromCount == 1) {
    line += " (linked from " + f.LinkedFrom.front() + ")";
  } else if (f.LinkedFromCount > 1) {
    line += " (linked from " + f.LinkedFrom.front() + " and " +
            std::to_string(f.LinkedFromCount - 1) + " other page" +
            (f.LinkedFromCount == 2 ? "" : "s") + ")";
  }
  return line + "\n";
}

}  // namespace

std::string CountOf(int64_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

std::string ProgressLine(const spider::Progress& p) {
  char buf[512];
  // The casts make each counter match %lld whatever integer type its field has.
  std::snprintf(buf, sizeof buf,
                "%s \u2014 Done: %lld / %lld (Queued: %lld) | Broken: %lld | Redirects: %lld | "
                "SEO Issues: %lld | Dead/Parked: %lld",
                p.Paused ? "Paused" : p.Status.c_str(), static_cast<long long>(p.Done),
                static_cast<long long>(p.Total), static_cast<long long>(p.Queued),
                static_cast<long long>(p.Broken), static_cast<long long>(p.Redirect),
                static_cast<long long>(p.SEOIssue), static_cast<long long>(p.Dead));
  return buf;
}

std::string FitToWidth(const std::string& line, int columns) {
  if (columns <= 0) return line;
  // At width 1 one character is still allowed, so a cut text is the ellipsis alone.
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 1;
  std::size_t chars = 0, cut = line.size();
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (isUTF8Continuation(line[i])) continue;
    // Remembers the byte where the last character that fits begins, so the ellipsis can take its
    // place without splitting a UTF-8 sequence. With 18 columns room is 17: cut is set at the 17th
    // character, and an 18th returns the first 16 plus the ellipsis.
    if (chars == room - 1 && cut == line.size()) cut = i;
    if (++chars > room) return line.substr(0, cut) + "\u2026";
  }
  return line;
}

std::string SummaryText(const RunReport& r) {
  const spider::Summary& s = r.Totals;
  std::string text = (r.Stopped ? "Stopped: audited " : "Audited ") + CountOf(s.Total, "URL") +
                     " in " + std::to_string(s.ElapsedMS) + " ms\n";
  text += printf64("SEO Health Score: %lld/100, average response %lld ms\n", s.AvgScore,
                   s.AvgResponseMS);
  text += printf64("Live 2xx: %lld, redirects: %lld\n", s.Live, s.Redirects);
  text += printf64("Client errors 4xx: %lld, server errors 5xx: %lld\n", s.ClientErrors,
                   s.ServerErrors);
  text += printf64("Unreachable: %lld, dead or parked: %lld\n", s.Unreachable, s.DeadOrParked);
  text += printf64("Pages with issues: %lld, broken outbound links: %lld\n", s.WithIssues,
                   s.BrokenOutbound);
  text += printf64("Duplicate titles: %lld, duplicate descriptions: %lld\n", s.DuplicateTitles,
                   s.DuplicateMetas);
  text += printf64("Missing <title>: %lld, missing <h1>: %lld\n", s.MissingTitle, s.MissingH1);
  text += printf64("Noindex pages: %lld, SSL expiring within 30 days: %lld\n", s.Noindex,
                   s.SSLExpiringSoon);
  if (s.Excluded > 0) {
    text += "Excluded by the include/exclude patterns: " + CountOf(s.Excluded, "URL") + "\n";
  }
  if (s.Blocked > 0) {
    text += "Blocked by robots.txt: " + CountOf(s.Blocked, "URL") + "\n";
  }
  if (!r.Failures.empty()) {
    text += "Failing URLs (" + std::to_string(r.Failures.size()) + "):\n";
    for (std::size_t i = 0; i < r.Failures.size() && i < kMaxListedFailures; ++i)
      text += failureLine(r.Failures[i]);
    if (r.Failures.size() > kMaxListedFailures) {
      text += "  and " + std::to_string(r.Failures.size() - kMaxListedFailures) +
              " more \u2014 see broken_links_4xx_5xx.csv\n";
    }
  }
  text += "Reports: " + r.RunDir + "\n";
  text += "Report page: " + r.ReportPage + "\n";
  return text;
}

std::string StoppedNote(int64_t audited) {
  return "Stopped: reports cover the " + CountOf(audited, "URL") + " audited";
}

std::string LimitNote(int64_t maxURLs) {
  return "URL limit reached: the crawl stopped discovering new URLs at " + std::to_string(maxURLs) +
         "; raise it with --max-urls N (0 = no limit) to audit the rest";
}

std::string SkippedLinesNote(const std::vector<std::size_t>& lines) {
  if (lines.empty()) return "";
  std::string text = std::to_string(lines.size()) + (lines.size() == 1 ? " line" : " lines") +
                     " skipped: not a URL \u2014 ";
  for (std::size_t i = 0; i < lines.size() && i < kMaxListedSkippedLines; ++i)
    text += (i == 0 ? "line " : ", line ") + std::to_string(lines[i]);
  if (lines.size() > kMaxListedSkippedLines) {
    text += " and " + std::to_string(lines.size() - kMaxListedSkippedLines) + " more";
  }
  return text;
}

std::string PlainHTTPNote(const std::string& httpsURL) {
  return "The server of " + httpsURL + " answered plain HTTP, not TLS: audit http://" +
         httpsURL.substr(8) + " instead";
}

}  // namespace cli
