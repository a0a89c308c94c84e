#include "cli/formats.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <utility>

namespace cli {
namespace {

using ordered_json = nlohmann::ordered_json;

std::string dump(const ordered_json& doc) {
  return doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The 18 totals in record order and the excluded and blocked counts, under their field
// names.
std::vector<std::pair<const char*, int64_t>> fields(const spider::Summary& s) {
  return {{"Total", s.Total},
          {"Live", s.Live},
          {"Redirects", s.Redirects},
          {"ClientErrors", s.ClientErrors},
          {"ServerErrors", s.ServerErrors},
          {"Unreachable", s.Unreachable},
          {"DeadOrParked", s.DeadOrParked},
          {"DuplicateTitles", s.DuplicateTitles},
          {"DuplicateMetas", s.DuplicateMetas},
          {"MissingTitle", s.MissingTitle},
          {"MissingH1", s.MissingH1},
          {"Noindex", s.Noindex},
          {"WithIssues", s.WithIssues},
          {"BrokenOutbound", s.BrokenOutbound},
          {"SSLExpiringSoon", s.SSLExpiringSoon},
          {"AvgResponseMS", s.AvgResponseMS},
          {"AvgScore", s.AvgScore},
          {"ElapsedMS", s.ElapsedMS},
          {"Excluded", s.Excluded},
          {"Blocked", s.Blocked}};
}

// Labels of the totals in the Markdown table, in the order of fields().
const char* kTotalLabels[] = {"URLs audited",
                              "Live 2xx",
                              "Redirects",
                              "Client errors 4xx",
                              "Server errors 5xx",
                              "Unreachable",
                              "Dead or parked",
                              "Duplicate titles",
                              "Duplicate descriptions",
                              "Missing <title>",
                              "Missing <h1>",
                              "Noindex pages",
                              "Pages with issues",
                              "Broken outbound links",
                              "SSL expiring within 30 days",
                              "Average response (ms)",
                              "SEO Health Score (average)",
                              "Elapsed (ms)",
                              "Excluded by include/exclude patterns",
                              "Blocked by robots.txt"};

// Appends to an object that may already hold fields. ordered_json keeps insertion order, so the
// statements below fix the order of the keys in the output.
void addReportFields(ordered_json& doc, const RunReport& r) {
  ordered_json summary = ordered_json::object();
  for (const auto& [name, value] : fields(r.Totals))
    summary[name] = value;
  doc["summary"] = summary;
  doc["runDir"] = r.RunDir;
  doc["report"] = r.ReportPage;
  doc["stopped"] = r.Stopped;
  doc["limitReached"] = r.LimitReached;
  ordered_json failures = ordered_json::array();
  for (const Failure& f : r.Failures) {
    // A list made up only of pairs that start with a string becomes a JSON object, so each push
    // adds one object to the array. With no failures the array stays empty and is still written as
    // [].
    failures.push_back({{"url", f.URL},
                        {"finalUrl", f.FinalURL},
                        {"status", f.Status},
                        {"error", f.Error},
                        {"category", f.Category},
                        {"linkedFrom", f.LinkedFrom},
                        {"linkedFromCount", f.LinkedFromCount}});
  }
  doc["failures"] = failures;
}

// Text safe inside a Markdown table cell: characters that start markup are escaped,
// line breaks become blanks.
std::string markdownCell(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // A line break would end the table row. Each character is replaced on its own, so "\r\n" gives
    // two blanks.
    if (c == '\n' || c == '\r') {
      out += ' ';
      continue;
    }
    // The backslash is in the set so that one already in the text cannot pair up with an added
    // one: the input \| becomes \\\| and the pipe stays escaped. A plain a|b*c becomes a\|b\*c.
    if (std::string_view("\\|*_`[]<>#").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Text safe in XML attribute values and character data. Bytes that XML 1.0 does not
// allow (control characters other than tab and line breaks) are dropped.
std::string xmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // The cast is needed where char is signed: bytes from 0x80 up would be negative, compare
        // below 0x20 and be dropped, which would destroy every multi-byte UTF-8 character.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
    }
  }
  return out;
}

// A JSON round trip turns invalid UTF-8 into U+FFFD, which XML readers require.
std::string validUTF8(const std::string& text) {
  // The result is still a JSON string literal, with its quotes and escapes; xmlText() parses it
  // back into plain text.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Repairs the encoding first and escapes second. Control characters survive the round trip, as
// JSON only escapes them, so it is xmlEscape() that removes them.
std::string xmlText(const std::string& text) {
  std::string quoted = validUTF8(text);
  return xmlEscape(nlohmann::json::parse(quoted).get<std::string>());
}

// Milliseconds as seconds with three decimals: 1234 gives "1.234" and 5 gives "0.005".
std::string seconds(int64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(ms) / 1000.0);
  return buf;
}

}  // namespace

std::string SummaryJSON(const RunReport& r) {
  ordered_json doc = ordered_json::object();
  addReportFields(doc, r);
  return dump(doc);
}

std::string PageJSONLine(const spider::PageResult& p) {
  ordered_json doc = {{"type", "page"},
                      {"url", p.InputURL},
                      {"finalUrl", p.FinalURL},
                      {"status", p.StatusCode},
                      {"statusText", p.StatusText},
                      {"category", p.Category},
                      {"severity", p.Severity},
                      {"healthScore", p.HealthScore},
                      {"issues", p.Issues},
                      {"error", p.ErrorMsg},
                      {"errorCode", p.ErrorCode},
                      {"depth", p.Depth},
                      {"responseMs", p.ResponseMS},
                      {"contentType", p.ContentType},
                      {"redirectHops", p.RedirectHops},
                      {"title", p.Title},
                      {"noindex", p.IsNoindex}};
  return dump(doc);
}

std::string SummaryJSONLine(const RunReport& r) {
  // "type" is set before the shared fields and so comes first on the line; it lets a reader tell
  // this object from the "page" lines.
  ordered_json doc = {{"type", "summary"}};
  addReportFields(doc, r);
  return dump(doc);
}

std::string SummaryMarkdown(const RunReport& r) {
  std::string md = "## Linkloom audit: " + CountOf(r.Totals.Total, "URL") + ", SEO Health Score " +
                   std::to_string(r.Totals.AvgScore) + "/100\n\n";
  if (r.Stopped) md += "**Stopped early:** the totals cover the URLs audited until then.\n\n";
  if (r.LimitReached) md += "**URL limit reached:** some URLs were not audited.\n\n";
  md += "| Total | Count |\n|---|---:|\n";
  std::size_t i = 0;
  for (const auto& [name, value] : fields(r.Totals))
    md += "| " + markdownCell(kTotalLabels[i++]) + " | " + std::to_string(value) + " |\n";
  if (r.Failures.empty()) {
    md += "\nNo failing URLs.\n";
    return md;
  }
  md += "\n### Failing URLs (" + std::to_string(r.Failures.size()) +
        ")\n\n| URL | Status or error | Linked from | Linking pages |\n|---|---|---|---:|\n";
  for (std::size_t f = 0; f < r.Failures.size() && f < kMaxListedFailures; ++f) {
    const Failure& x = r.Failures[f];
    md += "| " + markdownCell(x.URL) + " | " + markdownCell(StatusOrError(x)) + " | " +
          (x.LinkedFrom.empty() ? "" : markdownCell(x.LinkedFrom.front())) + " | " +
          std::to_string(x.LinkedFromCount) + " |\n";
  }
  if (r.Failures.size() > kMaxListedFailures) {
    md += "\nand " + std::to_string(r.Failures.size() - kMaxListedFailures) +
          " more \u2014 see broken_links_4xx_5xx.csv\n";
  }
  return md;
}

std::string JUnitXML(const RunReport& r, const std::vector<spider::PageResult>& results,
                     const std::vector<std::vector<Finding>>& findings) {
  // Counts pages with findings, not the findings: a page with three findings adds 1 here but gets
  // three failure elements below.
  std::size_t failing = 0;
  for (const std::vector<Finding>& f : findings)
    failing += f.empty() ? 0 : 1;
  const std::string counts = " tests=\"" + std::to_string(results.size()) + "\" failures=\"" +
                             std::to_string(failing) + "\" errors=\"0\"";
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites name=\"linkloom-cli\"" + counts + " time=\"" + seconds(r.Totals.ElapsedMS) +
         "\">\n";
  xml += "  <testsuite name=\"linkloom-cli audit\"" + counts + " skipped=\"0\" time=\"" +
         seconds(r.Totals.ElapsedMS) + "\">\n";
  for (std::size_t i = 0; i < results.size(); ++i) {
    const spider::PageResult& p = results[i];
    xml += "    <testcase name=\"" + xmlText(p.InputURL) + "\" classname=\"linkloom." +
           xmlText(p.Category.empty() ? "page" : p.Category) + "\" time=\"" +
           seconds(p.ResponseMS) + "\"";
    // A page with no entry in findings is treated like one with an empty entry and becomes a
    // self-closed, passing test case.
    if (i >= findings.size() || findings[i].empty()) {
      xml += "/>\n";
      continue;
    }
    xml += ">\n";
    for (const Finding& f : findings[i]) {
      xml += "      <failure message=\"" + xmlText(f.Text) + "\" type=\"" + xmlText(f.Kind) +
             "\">" + xmlText(f.Text) + "</failure>\n";
    }
    xml += "    </testcase>\n";
  }
  // The note goes into system-err, so an early stop is visible in the report without changing the
  // test or failure counts.
  if (r.Stopped) {
    xml += "    <system-err>" + xmlText(StoppedNote(r.Totals.Total)) + "</system-err>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

}  // namespace cli
