#include "linkloom/view.h"

#include <array>

#include "apperr/codes.h"
#include "spider/base/ascii.h"
#include "spider/url/normalize.h"

namespace linkloom {

namespace {

// A filter's position here is its index in filterCaption, so reordering the names would put them
// on the wrong buttons.
constexpr std::array<std::string_view, kFilterCount> kFilterNames = {
    "All", "Broken", "Redirects", "SEO Issues", "Noindex", "Dead/Parked"};

std::string num(std::int64_t v) {
  return std::to_string(v);
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string filterCaption(int index, std::int64_t count) {
  // Checked before the cast below, which would turn -1 into a huge index.
  if (index < 0 || index >= kFilterCount) return "";
  return std::string(kFilterNames[static_cast<std::size_t>(index)]) + " (" + num(count) + ")";
}

std::string runningStatusLine(const spider::Progress& p, const resultCounts& c) {
  // A pause replaces the crawl's own status word; the counts after it are still shown.
  std::string state = p.Paused ? std::string("Paused") : p.Status;
  return state + " \u2014 Done: " + num(p.Done) + " / " + num(p.Total) +
         " (Queued: " + num(p.Queued) + ") | Broken: " + num(c.broken) +
         " | Redirects: " + num(c.redirects) + " | SEO Issues: " + num(c.seoIssues) +
         " | Dead/Parked: " + num(c.deadParked);
}

std::string completedStatusLine(const resultCounts& c, const spider::Summary& s, runEnd end) {
  const char* ending = end == runEnd::stopped        ? "Stopped: "
                       : end == runEnd::limitReached ? "Limit reached: "
                                                     : "Completed: ";
  return ending + num(c.total) + " URLs | SEO Health Score: " + num(s.AvgScore) +
         "/100 | Live 2xx: " + num(s.Live) + " | Broken: " + num(c.broken) +
         " | Redirects: " + num(c.redirects) + " | Dup Titles: " + num(s.DuplicateTitles) +
         " | Avg: " + num(s.AvgResponseMS) + "ms";
}

std::string failedStatusLine(std::string_view error) {
  return "Audit failed: " + std::string(error);
}

std::string rowURL(const spider::PageResult& r) {
  return r.FinalURL.empty() ? r.InputURL : r.FinalURL;
}

std::string cellText(const spider::PageResult& r, int col) {
  switch (col) {
    case 0:
      // A dead page shows "ERR" whatever its status code holds.
      return r.IsDead ? "ERR" : num(r.StatusCode);
    case 1:
      return num(r.HealthScore);
    case 2:
      return r.Category;
    case 3:
      return num(r.RedirectHops);
    case 4:
      return rowURL(r);
    case 5:
      return r.Title;
    case 6:
      return r.Issues.empty() ? "OK" : joined(r.Issues, "; ");
    case 7:
      return num(r.ResponseMS);
    default:
      return "";
  }
}

std::string withChangesLine(std::string statusLine, std::string_view changesLine) {
  if (changesLine.empty()) return statusLine;
  return statusLine + " | " + std::string(changesLine);
}

std::string linkedFromText(const spider::LinkedFromPages& l) {
  // Either sign of no linking page ends here, which also keeps front() below from being called on
  // an empty list.
  if (l.Count == 0 || l.First.empty()) return " | Linked from: no crawled page";
  return " | Linked from " + num(l.Count) + (l.Count == 1 ? " page: " : " pages, first: ") +
         l.First.front();
}

std::string detailLine(const spider::PageResult& r) {
  // Without a redirect summary the chain is just the status code, e.g. "200".
  std::string chain = r.RedirectSummary.empty() ? num(r.StatusCode) : r.RedirectSummary;
  // Only the marker value means no expiry is known. Negative day counts are printed as they are,
  // e.g. "-3d".
  std::string ssl = r.SSLExpiryDays == spider::kNoSSLExpiry ? "N/A" : num(r.SSLExpiryDays) + "d";
  return r.FinalURL + " | Chain: " + chain + " | H1(" + num(r.H1Count) + "): " + r.H1 +
         " | Canonical: " + r.CanonicalStatus + " | SSL: " + ssl +
         " | Links: " + num(r.InternalLinks) + " int / " + num(r.ExternalLinks) +
         " ext | Words: " + num(r.WordCount);
}

// The comparison is exact, so "LIST" gives 0 like any unknown mode.
int modeIndex(std::string_view mode) {
  if (mode == spider::kModeList) return 1;
  if (mode == spider::kModeSitemap) return 2;
  return 0;
}

// Reverses modeIndex for 0 to 2; other values, such as -1 when a box has no selection, fall back
// to the site mode.
std::string_view modeOfIndex(long index) {
  if (index == 1) return spider::kModeList;
  if (index == 2) return spider::kModeSitemap;
  return spider::kModeSite;
}

std::string loadingCaption(int percent) {
  return "Loading " + num(percent) + "%";
}

// Copies nothing: the result points into the caller's text and is valid only as long as that is.
// One mark is removed at most.
std::string_view withoutByteOrderMark(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (text.starts_with(kMark)) text.remove_prefix(kMark.size());
  return text;
}

std::expected<std::vector<std::string>, apperr::Error> auditSeeds(std::string_view inputText) {
  std::string_view text = spider::TrimASCIISpace(inputText);
  // Tested before parsing so that a blank box gets its own error rather than the one for text
  // without a valid URL.
  if (text.empty()) return std::unexpected(apperr::Error{std::string(apperr::kEmptyInput), ""});
  std::vector<std::string> seeds = spider::ParseInputURLs(text);
  if (seeds.empty()) return std::unexpected(apperr::Error{std::string(apperr::kNoValidURLs), ""});
  return seeds;
}

}  // namespace linkloom
