#include "spider/report/html_report.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>

#include "apperr/codes.h"
#include "spider/base/page_class.h"
#include "spider/base/platform.h"
#include "spider/base/sha256.h"
#include "spider/report/markup.h"
#include "spider/report/svg_chart.h"

namespace spider {
namespace {

// The hash must cover exactly the bytes that end up between the opening and closing tags, so
// callers pass the same constants that renderReport inlines. Even one added newline inside the
// element would change the digest and the browser would drop the style or script. The single
// quotes belong to the policy syntax and fit inside the double-quoted content attribute.
std::string hashSource(std::string_view text) {
  const auto digest = SHA256(text);
  return "'sha256-" +
         Base64(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) +
         "'";
}

// Nothing may be fetched: no connection, font, frame, image (but data: ones) or form
// target; only the page's own style sheet and script, named by their hashes, apply.
std::string securityPolicy() {
  // base-uri and form-action do not fall back to default-src, so they have to be named. With
  // hashes as the only style source, a style attribute in the markup would not be applied: styling
  // has to go through kReportCSS or SVG presentation attributes.
  return "default-src 'none'; style-src " + hashSource(kReportCSS) + "; script-src " +
         hashSource(kReportJS) + "; img-src data:; base-uri 'none'; form-action 'none'";
}

// Any value other than the two tested here, an unknown one included, reads as a site crawl.
std::string modeName(std::string_view mode) {
  if (mode == kModeList) return "Bulk List";
  if (mode == kModeSitemap) return "Sitemap Audit";
  return "Site Crawl";
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items)
    out += (out.empty() ? "" : ", ") + item;
  return out;
}

// The run's settings, then its scope: the URL patterns, the stripped query parameters,
// the rate limit and how many discovered URLs the patterns and robots.txt left out.
std::string settingsLine(const Settings& s, const Summary& summary) {
  const std::string dot = " \xC2\xB7 ";
  std::string line = "Workers " + std::to_string(s.Workers) + dot + "URL limit " +
                     (s.MaxURLs == 0 ? std::string("none") : std::to_string(s.MaxURLs));
  if (s.Mode == kModeSite) line += dot + "max depth " + std::to_string(s.MaxDepth);
  line += dot + "timeout " + std::to_string(s.TimeoutSec) + " s" + dot + "retries " +
          std::to_string(s.Retries) + dot + "max redirects " + std::to_string(s.MaxRedirects) +
          dot + "robots.txt " + (s.RespectRobots ? "respected" : "ignored") + dot + "sitemaps " +
          (s.AutoSitemap ? "on" : "off") + dot + "external links " +
          (s.CheckExternal ? "checked" : "not checked") + dot + "User-Agent " + s.UserAgent;
  if (!s.IncludePatterns.empty()) line += dot + "include " + joined(s.IncludePatterns);
  if (!s.ExcludePatterns.empty()) line += dot + "exclude " + joined(s.ExcludePatterns);
  if (s.StripQuery) {
    line += dot + "query strings stripped";
  } else if (!s.StripParamNames.empty()) {
    line += dot + "parameters stripped " + joined(s.StripParamNames);
  }
  line += dot + "rate limit " +
          (s.MaxRPS == 0 ? std::string("none") : std::to_string(s.MaxRPS) + " requests/s");
  line += dot + "Excluded " + std::to_string(summary.Excluded) + dot + "Blocked by robots.txt " +
          std::to_string(summary.Blocked);
  return line;
}

// One total as a card, under the label summary.txt gives it.
void card(std::string& out, std::string_view label, std::int64_t value,
          std::string_view suffix = "") {
  // The label is escaped in both places because some labels hold angle brackets, such as "Missing
  // <title>". The suffix goes in unescaped, so it has to be text without markup characters.
  out += "<div class=\"card\" data-label=\"" + EscapeHTML(label) + "\"><b>" +
         std::to_string(value) + std::string(suffix) + "</b><span>" + EscapeHTML(label) +
         "</span></div>";
}

void cards(std::string& out, const Summary& s) {
  out += "<section aria-label=\"Totals\"><div class=\"cards\">";
  card(out, "Total URLs Audited", s.Total);
  card(out, "Overall SEO Score", s.AvgScore, " / 100");
  card(out, "Elapsed Time", s.ElapsedMS, " ms");
  card(out, "Avg Response Time", s.AvgResponseMS, " ms");
  card(out, "Live (2xx)", s.Live);
  card(out, "Redirects (3xx)", s.Redirects);
  card(out, "Client Errors (4xx)", s.ClientErrors);
  card(out, "Server Errors (5xx)", s.ServerErrors);
  card(out, "Unreachable", s.Unreachable);
  card(out, "Dead or Parked", s.DeadOrParked);
  card(out, "Pages with Issues", s.WithIssues);
  card(out, "Duplicate Titles", s.DuplicateTitles);
  card(out, "Duplicate Metas", s.DuplicateMetas);
  card(out, "Missing <title>", s.MissingTitle);
  card(out, "Missing <h1>", s.MissingH1);
  card(out, "Noindex Pages", s.Noindex);
  card(out, "Broken Outbound", s.BrokenOutbound);
  card(out, "SSL Expiring <30d", s.SSLExpiringSoon);
  out += "</div></section>";
}

// Gives every bucket the same colour and keeps the bucket order; a caller that wants single bars
// to stand out recolours them afterwards, as charts does for certificates.
std::vector<ChartBar> bars(const std::vector<Bucket>& buckets, std::string_view colour) {
  std::vector<ChartBar> out;
  for (const Bucket& b : buckets)
    out.push_back({b.Label, b.Count, colour});
  return out;
}

void figure(std::string& out, std::string_view title, const std::vector<ChartBar>& chart) {
  out += "<figure><h3>" + EscapeHTML(title) + "</h3>" + BarChartSVG(title, chart) + "</figure>";
}

// The charts are complete SVG in the markup, so they show even if the page's script does not run.
// `issues` comes from the caller so that this chart and the issue table rest on the same grouping.
void charts(std::string& out, const std::vector<PageResult>& results, const Summary& s,
            const ReportInfo& info, const std::vector<IssueGroup>& issues) {
  out += "<h2>Charts</h2><section class=\"charts\">";
  figure(out, "Status classes",
         {{"Live (2xx)", s.Live, palette::kGreen},
          {"Redirects (3xx)", s.Redirects, palette::kBlue},
          {"Client Errors (4xx)", s.ClientErrors, palette::kOrange},
          {"Server Errors (5xx)", s.ServerErrors, palette::kVermillion},
          {"Unreachable", s.Unreachable, palette::kPurple},
          {"Dead or Parked", s.DeadOrParked, palette::kGrey}});
  figure(out, "Health score distribution", bars(ScoreBuckets(results), palette::kSky));
  // One bar per issue type, in the order GroupIssues gave. A page with three kinds of issue is
  // counted in three bars, so the bars may add up to more than the number of pages.
  std::vector<ChartBar> perIssue;
  for (const IssueGroup& g : issues)
    perIssue.push_back({g.Type, static_cast<std::int64_t>(g.Pages.size()), palette::kOrange});
  figure(out, "Pages per issue type", perIssue);
  // Depth is charted only for the mode in which settingsLine also prints a maximum depth.
  if (info.RunSettings.Mode == kModeSite) {
    figure(out, "Link depth distribution", bars(DepthBuckets(results), palette::kBlue));
  }
  figure(out, "Response time distribution", bars(ResponseBuckets(results), palette::kGreen));
  const std::vector<Bucket> certs = CertificateBuckets(results);
  // The fixed indexes below need this check first. They also rely on CertificateBuckets returning
  // either nothing or at least three buckets in a fixed order: the first turns vermillion, the
  // next two orange and the rest stay green.
  if (!certs.empty()) {
    std::vector<ChartBar> certBars = bars(certs, palette::kGreen);
    certBars[0].Colour = palette::kVermillion;
    certBars[1].Colour = certBars[2].Colour = palette::kOrange;
    figure(out, "Certificates by days to expiry (one per host)", certBars);
  }
  out += "</section>";
}

// Writes only a heading and an empty div; the script finds the div by `id` and builds the table in
// it. The ids must match those passed to Table in kReportJS, which returns without a message when
// it finds no such element. `id` is not escaped, so pass constants only.
void section(std::string& out, std::string_view id, std::string_view title,
             std::string_view note = "") {
  out += "<section><h2>" + EscapeHTML(title) + "</h2>";
  if (!note.empty()) out += "<p class=\"note\">" + EscapeHTML(note) + "</p>";
  out += "<div id=\"" + std::string(id) + "\"></div></section>";
}

// Writes {3, 7} as [3,7] and an empty list as [].
void jsonIndexes(std::string& out, const std::vector<std::size_t>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(items[i]);
  }
  out += ']';
}

// Needs only a container that can be looped over and whose elements convert to string_view, so it
// takes lists of owned strings and lists of views alike. That is also why it tracks the comma with
// a flag and not an index.
template <class List>
void jsonStrings(std::string& out, const List& items) {
  out += '[';
  bool first = true;
  for (std::string_view s : items) {
    if (!first) out += ',';
    first = false;
    AppendJSONString(out, s);
  }
  out += ']';
}

// Joins the issues into one string, so that they fill one table cell and one filter match covers
// them all; a page without issues gives an empty string.
std::string joinedIssues(const PageResult& r) {
  std::string out;
  for (const std::string& i : r.Issues) {
    if (!out.empty()) out += "; ";
    out += i;
  }
  return out;
}

// The duplicate groups of one field: text and the pages sharing it, in byte order.
template <class Pick>
std::vector<std::pair<std::string_view, std::vector<std::size_t>>> duplicates(
    const std::vector<PageResult>& results, Pick pick) {
  // The keys are views into the strings of `results`, and so are those in the returned vector: it
  // must not outlive `results`, and `pick` must return a view of the record's own field, not of a
  // temporary.
  std::map<std::string_view, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < results.size(); ++i) {
    auto [flag, text] = pick(results[i]);
    // Only flagged pages with text join a group. If pages 0 and 4 are flagged with the title
    // "Home", the group is "Home" with {0, 4}; the indexes rise because the pages are visited in
    // order.
    if (flag && !text.empty()) groups[text].push_back(i);
  }
  return {groups.begin(), groups.end()};
}

// Each group becomes a pair of text and page indexes, for example [["Home",[0,4]]].
void jsonDuplicates(std::string& out,
                    const std::vector<std::pair<std::string_view, std::vector<std::size_t>>>& g) {
  out += '[';
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (i) out += ',';
    out += '[';
    AppendJSONString(out, g[i].first);
    out += ',';
    jsonIndexes(out, g[i].second);
    out += ']';
  }
  out += ']';
}

// Appends the embedded data block: compact arrays, the page list once, other tables by
// index. It is most of a big report: `spill` may take the text after every row.
void appendReportData(std::string& out, const std::function<void()>& spill,
                      const std::vector<PageResult>& results, const std::vector<IssueGroup>& issues,
                      const std::vector<BrokenTarget>& broken, const CrawlHistory* history) {
  out += "{\"pages\":[";
  for (std::size_t i = 0; i < results.size(); ++i) {
    const PageResult& r = results[i];
    if (i) out += ',';
    out += '[';
    AppendJSONString(out, r.InputURL);
    out += ',';
    AppendJSONString(out, r.FinalURL);
    out += ',' + std::to_string(r.StatusCode) + ',' + std::to_string(r.HealthScore) + ',';
    AppendJSONString(out, r.Severity);
    out += ',';
    AppendJSONString(out, r.Category);
    out += ',';
    AppendJSONString(out, r.Title);
    out += ',' + std::to_string(r.ResponseMS) + ',' + std::to_string(r.Depth) + ',';
    AppendJSONString(out, joinedIssues(r));
    out += ']';
    spill();
  }
  out += "],\"issues\":[";
  for (std::size_t i = 0; i < issues.size(); ++i) {
    if (i) out += ',';
    out += '[';
    AppendJSONString(out, issues[i].Type);
    out += ',';
    jsonIndexes(out, issues[i].Pages);
    out += ']';
    spill();
  }
  out += "],\"broken\":[";
  for (std::size_t i = 0; i < broken.size(); ++i) {
    if (i) out += ',';
    out += '[';
    AppendJSONString(out, broken[i].URL);
    out += ',' + std::to_string(broken[i].Status) + ',';
    jsonStrings(out, broken[i].LinkedFrom);
    out += ']';
    spill();
  }
  out += "],\"redirects\":[";
  bool first = true;
  for (const PageResult& r : results) {
    if (!HasRedirectChain(r)) continue;
    if (!first) out += ',';
    first = false;
    out += '[';
    AppendJSONString(out, r.InputURL);
    out += ',';
    AppendJSONString(out, r.FinalURL);
    out += ',' + std::to_string(r.RedirectHops) + ',' + (r.RedirectLoop ? "1" : "0") + ',' +
           std::to_string(r.StatusCode) + ",[";
    for (std::size_t h = 0; h < r.RedirectChain.size(); ++h) {
      if (h) out += ',';
      out += '[' + std::to_string(r.RedirectChain[h].StatusCode) + ',';
      AppendJSONString(out, r.RedirectChain[h].URL);
      out += ',';
      AppendJSONString(out, r.RedirectChain[h].Location);
      out += ']';
    }
    out += "]]";
    spill();
  }
  out += "],\"dupTitles\":";
  jsonDuplicates(out, duplicates(results, [](const PageResult& r) {
                   return std::pair<bool, std::string_view>(r.DuplicateTitle, r.Title);
                 }));
  out += ",\"dupMetas\":";
  jsonDuplicates(out, duplicates(results, [](const PageResult& r) {
                   return std::pair<bool, std::string_view>(r.DuplicateMeta, r.MetaDesc);
                 }));
  out += ",\"orphans\":";
  if (history && history->OrphansKnown) {
    jsonStrings(out, history->Orphans);
  } else {
    out += "null";
  }
  out += ",\"changes\":";
  if (history && history->ChangesKnown) {
    out += '[';
    for (std::size_t i = 0; i < history->Changes.size(); ++i) {
      const PageChange& c = history->Changes[i];
      if (i) out += ',';
      jsonStrings(out, std::vector<std::string_view>{c.URL, c.What, c.Before, c.After});
    }
    out += ']';
  } else {
    out += "null";
  }
  out += '}';
}

// The broken targets with the referrers the crawl database knows added to those the
// records carry.
std::vector<BrokenTarget> brokenTargets(const std::vector<PageResult>& results,
                                        const CrawlHistory* history) {
  std::vector<BrokenTarget> out = CollectBrokenTargets(results);
  // Without known links the targets keep just the referrers found in the records.
  if (!history || !history->LinksKnown) return out;
  // An index from URL to referrer list, so that each target needs one lookup and not a pass over
  // the whole history. It holds views and pointers into `history`, which is why the loop binds by
  // reference: a copy would be gone after each turn.
  std::map<std::string_view, const std::vector<std::string>*> known;
  for (const auto& [url, from] : history->LinkedFrom)
    known[url] = &from;
  for (BrokenTarget& t : out) {
    const auto it = known.find(t.URL);
    if (it == known.end()) continue;
    for (const std::string& page : *it->second) {
      // Referrers from the records stay in front and repeats are left out: a target carrying {A}
      // with {A, B} in the history ends up with {A, B}.
      if (std::find(t.LinkedFrom.begin(), t.LinkedFrom.end(), page) == t.LinkedFrom.end())
        t.LinkedFrom.push_back(page);
    }
  }
  return out;
}

}  // namespace

// With no seeds Site stays empty. With three it is the first one followed by " + 2 more". The
// clock is read here, so call this when the run has ended if Date is to be its finishing time.
ReportInfo MakeReportInfo(const std::vector<std::string>& seeds, const Settings& s) {
  ReportInfo info;
  info.RunSettings = s;
  if (!seeds.empty()) info.Site = seeds.front();
  if (seeds.size() > 1) info.Site += " + " + std::to_string(seeds.size() - 1) + " more";
  const std::tm t = LocalTime(std::time(nullptr));
  char date[64];
  // tm_year counts from 1900 and tm_mon from 0, so a tm_mon of 0 prints as 01.
  std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min);
  info.Date = date;
  return info;
}

namespace {

// Writes the page into `out`; `spill`, called where the text may be cut, may take what
// `out` holds so far and empty it.
void renderReport(std::string& out, const std::function<void()>& spill,
                  const std::vector<PageResult>& results, const Summary& summary,
                  const ReportInfo& info, const CrawlHistory* history) {
  const std::vector<IssueGroup> issues = GroupIssues(results);
  const std::vector<BrokenTarget> broken = brokenTargets(results, history);
  out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
  out += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + securityPolicy() + "\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<meta name=\"color-scheme\" content=\"light dark\">\n";
  out += "<link rel=\"icon\" href=\"data:,\">\n";
  out += "<title>Audit report \xE2\x80\x94 " + EscapeHTML(info.Site) + "</title>\n";
  out += "<style>" + std::string(kReportCSS) + "</style></head>\n<body>\n";
  out += "<ul id=\"report-errors\" hidden></ul>\n";
  out += "<header><h1>Audit report: " + EscapeHTML(info.Site) + "</h1>";
  out += "<p class=\"meta\">" + EscapeHTML(info.Date) + " \xC2\xB7 " +
         EscapeHTML(modeName(info.RunSettings.Mode)) + " \xC2\xB7 " +
         std::to_string(summary.Total) + " URLs audited</p>";
  out += "<p class=\"settings\">" + EscapeHTML(settingsLine(info.RunSettings, summary)) + "</p>";
  out += "<div class=\"score\"><span class=\"big " +
         std::string(summary.AvgScore >= 70 ? "good" : "bad") + "\" id=\"health-score\">" +
         std::to_string(summary.AvgScore) + "</span><span>Health score (average of the pages, " +
         "out of 100)</span></div></header>\n";
  cards(out, summary);
  charts(out, results, summary, info, issues);
  section(out, "tbl-issues", "Issues by type",
          "Open a row to see its pages; sort by a column, filter by any text.");
  section(out, "tbl-broken", "Broken targets and the pages linking to them");
  section(out, "tbl-redirects", "Redirect chains and loops");
  section(out, "tbl-dup-titles", "Duplicate titles");
  section(out, "tbl-dup-metas", "Duplicate meta descriptions");
  const bool orphans = history && history->OrphansKnown;
  const bool changes = history && history->ChangesKnown;
  section(out, "tbl-orphans", "Orphan pages",
          orphans ? "" : "Not known: orphan pages need the records of an earlier audit.");
  section(out, "tbl-changes", "Changes since the last audit",
          changes ? "" : "Not known: no earlier audit of this site is recorded.");
  section(out, "tbl-pages", "All audited pages");
  out += "\n<script type=\"application/json\" id=\"report-data\">";
  appendReportData(out, spill, results, issues, broken, history);
  out += "</script>\n<script>" + std::string(kReportJS) + "</script>\n</body></html>\n";
}

// The report file is written in pieces of about this size.
constexpr std::size_t kReportPieceBytes = 1 << 20;

}  // namespace

std::string RenderHTMLReport(const std::vector<PageResult>& results, const Summary& summary,
                             const ReportInfo& info, const CrawlHistory* history) {
  std::string out;
  // A starting guess of 512 bytes per page plus 64 KiB for the fixed parts, to save regrowth: 1000
  // pages reserve 577536 bytes. A longer report still grows the string.
  out.reserve(results.size() * 512 + 65536);
  // The empty spill leaves all the text in `out`, so the whole report is held in memory.
  renderReport(
      out, [] {}, results, summary, info, history);
  return out;
}

std::expected<void, apperr::Error> WriteHTMLReport(const std::filesystem::path& path,
                                                   const std::vector<PageResult>& results,
                                                   const Summary& summary, const ReportInfo& info,
                                                   const CrawlHistory* history) {
  // A million pages make a report of some 200 MB: it goes to the file as it is made.
  auto written = WriteFileInPieces(path, [&](const PieceSink& put) {
    std::string out;
    // The extra 64 KiB leaves room for the row that takes the buffer past the piece size before
    // spill is called.
    out.reserve(kReportPieceBytes + 65536);
    // Keeps collecting until at least 1 MiB is held, so that the file gets large writes and not
    // one per row. The text must be handed to put before it is cleared.
    auto spill = [&] {
      if (out.size() < kReportPieceBytes) return;
      put(out);
      out.clear();
    };
    renderReport(out, spill, results, summary, info, history);
    // Writes the tail that spill left behind. For a report under 1 MiB this is the only write.
    put(out);
  });
  // Callers see one error code for any failed write of the report; the detail of the underlying
  // failure is moved into it.
  if (!written) {
    return std::unexpected(
        apperr::Error{std::string(apperr::kSaveHTMLReport), std::move(written.error().Detail)});
  }
  return {};
}

}  // namespace spider
