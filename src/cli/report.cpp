#include "cli/report.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <utility>

namespace cli {
namespace {

std::string printf64(const char* format, long long a, long long b = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

// The 18 totals in record order and the excluded count, under their field names.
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
          {"Excluded", s.Excluded}};
}

}  // namespace

std::string ProgressLine(const spider::Progress& p) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "%s \u2014 Done: %lld / %lld (Queued: %lld) | Broken: %lld | Redirects: %lld | "
                "SEO Issues: %lld | Dead/Parked: %lld",
                p.Paused ? "Paused" : p.Status.c_str(), static_cast<long long>(p.Done),
                static_cast<long long>(p.Total), static_cast<long long>(p.Queued),
                static_cast<long long>(p.Broken), static_cast<long long>(p.Redirect),
                static_cast<long long>(p.SEOIssue), static_cast<long long>(p.Dead));
  return buf;
}

std::string SummaryText(const spider::Summary& s, const std::string& runDir,
                        const std::string& report) {
  std::string text = printf64("Audited %lld URLs in %lld ms\n", s.Total, s.ElapsedMS);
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
    text += printf64("Excluded by the include/exclude patterns: %lld URLs\n", s.Excluded);
  }
  text += "Reports: " + runDir + "\n";
  text += "Report page: " + report + "\n";
  return text;
}

std::string SummaryJSON(const spider::Summary& s, const std::string& runDir,
                        const std::string& report) {
  nlohmann::ordered_json summary = nlohmann::ordered_json::object();
  for (const auto& [name, value] : fields(s))
    summary[name] = value;
  nlohmann::ordered_json doc = {{"summary", summary}, {"runDir", runDir}, {"report", report}};
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool HasFailures(const spider::Summary& s) {
  return s.ClientErrors > 0 || s.ServerErrors > 0 || s.DeadOrParked > 0;
}

}  // namespace cli
