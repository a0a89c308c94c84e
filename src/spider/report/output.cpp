#include "spider/report/output.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "apperr/codes.h"
#include "spider/base/page_class.h"
#include "spider/base/platform.h"
#include "spider/base/side_by_side.h"

namespace spider {
namespace {

// Run folders created by this process; the first gets 1.
std::atomic<std::int64_t> runCounter{0};

// Creates `dir` with its parents; a failure carries `code`.
std::expected<void, apperr::Error> makeDirs(const std::filesystem::path& dir,
                                            std::string_view code) {
  std::error_code ec;
  // The error_code overload reports file system failures through ec instead of throwing. A folder
  // that already exists is not an error, so CreateRunDir relies on runDirName for a new name.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    return std::unexpected(
        apperr::Error{std::string(code), "create folder " + PathToUTF8(dir) + ": " + ec.message()});
  }
  return {};
}

// Two bytes from the system's secure random source as four lower-case hex digits.
std::string randomHex4() {
  std::random_device rd;
  const unsigned v = rd();
  char buf[8];
  // The lowest byte is printed first: a value ending in 0xABCD gives "cdab".
  std::snprintf(buf, sizeof buf, "%02x%02x", v & 0xFFu, (v >> 8) & 0xFFu);
  return buf;
}

// The stamp resolves only to seconds, so the counter separates folders made by one process within
// a second and the process id separates processes running side by side. The result looks like
// "run-20261222-100000-p4242-1-cdab".
std::string runDirName() {
  const std::tm t = LocalTime(std::time(nullptr));
  char stamp[32];
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 print as 202612.
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  // fetch_add returns the old value, hence the + 1; being atomic, it gives concurrent callers
  // different numbers.
  const std::int64_t n = runCounter.fetch_add(1) + 1;
  return std::string("run-") + stamp + "-p" + std::to_string(ProcessID()) + "-" +
         std::to_string(n) + "-" + randomHex4();
}

// The separator goes before every item but the first, so an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(sep);
    out.append(items[i]);
  }
  return out;
}

// The contents of the six text reports, collected in one pass over the results.
struct textReports {
  // Each string is one finished line without its line end.
  std::vector<std::string> issues, missing, noindex, live, deadOrParked;
  // Keyed by the shared text; the URLs in a group keep the order of the results.
  duplicateGroups titles, metas;
};

textReports collectTextReports(const std::vector<PageResult>& results) {
  textReports t;
  std::set<std::pair<std::string_view, std::string_view>> listedTitles, listedMetas;
  for (const PageResult& r : results) {
    if (HasFindings(r)) {
      t.issues.push_back("[" + r.Severity + " | Score " + std::to_string(r.HealthScore) + "] " +
                         r.InputURL + " \xE2\x80\x94 " + joined(r.Issues, "; "));
    }
    // A page reached from several addresses is listed once in its group.
    if (r.DuplicateTitle && !r.Title.empty() && listedTitles.emplace(r.Title, r.FinalURL).second) {
      t.titles[r.Title].push_back(r.FinalURL);
    }
    if (r.DuplicateMeta && !r.MetaDesc.empty() &&
        listedMetas.emplace(r.MetaDesc, r.FinalURL).second) {
      t.metas[r.MetaDesc].push_back(r.FinalURL);
    }
    if (IsLivePage(r)) {
      if (IsLiveHTMLPage(r) && (r.TitleLen == 0 || r.H1Count == 0)) {
        std::vector<std::string> reasons;
        if (r.TitleLen == 0) reasons.push_back("missing <title>");
        if (r.H1Count == 0) reasons.push_back("missing <h1>");
        t.missing.push_back(r.FinalURL + "  (" + joined(reasons, ", ") + ")");
      }
      t.live.push_back(r.FinalURL);
    }
    if (r.IsNoindex) {
      t.noindex.push_back(r.FinalURL + "  (meta=" + quoteLiteral(r.MetaRobots) +
                          " x-robots=" + quoteLiteral(r.XRobotsTag) + ")");
    }
    if (r.IsDead) {
      t.deadOrParked.push_back(r.InputURL + "  [DEAD: " + r.ErrorMsg + "]");
    } else if (r.IsParked) {
      t.deadOrParked.push_back(r.FinalURL + "  [PARKED: " + r.ParkedReason + "]");
    }
  }
  return t;
}

// The six text reports, in their fixed order; every file is tried, the first failure
// is the one returned.
std::expected<void, apperr::Error> writeTextReports(const std::filesystem::path& dir,
                                                    const textReports& t) {
  std::expected<void, apperr::Error> first;
  auto keep = [&first](std::expected<void, apperr::Error> written) {
    if (first && !written) first = std::move(written);
  };
  keep(writeLines(dir / "seo_issues_summary.txt", t.issues));
  keep(writeDuplicatesTxt(dir / "duplicate_titles_metas.txt", t.titles, t.metas));
  keep(writeLines(dir / "missing_titles_h1.txt", t.missing));
  keep(writeLines(dir / "noindex_pages.txt", t.noindex));
  keep(writeLines(dir / "live_urls.txt", t.live));
  keep(writeLines(dir / "dead_or_parked.txt", t.deadOrParked));
  return first;
}

// One summary.txt value line: the label padded to 19 characters, ": ", the value.
std::string valueLine(std::string_view label, std::int64_t v, std::string_view suffix = "") {
  std::string line(label);
  // resize also cuts, so a label over 19 characters would lose its end. "Client Errors (4xx)" fits
  // exactly, while "Live (2xx)" gets nine spaces.
  line.resize(19, ' ');
  return line + ": " + std::to_string(v) + std::string(suffix) + "\n";
}

}  // namespace

apperr::Error exportError(std::string detail) {
  return apperr::Error{std::string(apperr::kSaveExport), std::move(detail)};
}

std::expected<void, apperr::Error> asExportError(std::expected<void, apperr::Error> written) {
  if (!written) return std::unexpected(exportError(std::move(written.error().Detail)));
  return {};
}

std::expected<std::filesystem::path, apperr::Error> CreateRunDir(
    const std::filesystem::path& base) {
  // The base is created on its own first, so a failure there names the base and not the run
  // folder.
  if (auto made = makeDirs(base, apperr::kCreateResultsDir); !made) {
    return std::unexpected(std::move(made.error()));
  }
  std::filesystem::path dir = base / PathFromUTF8(runDirName());
  if (auto made = makeDirs(dir, apperr::kCreateResultsDir); !made) {
    return std::unexpected(std::move(made.error()));
  }
  return dir;
}

std::expected<void, apperr::Error> WriteExports(const std::filesystem::path& dir,
                                                const std::vector<PageResult>& results,
                                                const Summary& summary) {
  if (auto r = makeDirs(dir, apperr::kSaveExport); !r) return r;
  std::expected<void, apperr::Error> audit, broken, redirects, texts, totals;
  const std::function<void()> jobs[] = {
      [&] { broken = writeBrokenCSV(dir / "broken_links_4xx_5xx.csv", results); },
      [&] { redirects = writeRedirectsCSV(dir / "redirect_chains.csv", results); },
      [&] { texts = writeTextReports(dir, collectTextReports(results)); },
      [&] { totals = writeSummaryTxt(dir / "summary.txt", summary); },
      [&] { audit = writeAuditCSV(dir / "site_audit_all.csv", results); },
  };
  RunSideBySide(jobs);
  for (auto* written : {&audit, &broken, &redirects, &texts, &totals}) {
    if (!*written) return std::move(*written);
  }
  return {};
}

std::expected<void, apperr::Error> writeSummaryTxt(const std::filesystem::path& path,
                                                   const Summary& s) {
  std::string out = "Marrowby Linkloom \xE2\x80\x94 Audit Summary\n";
  out += std::string(37, '=') + "\n";
  out += valueLine("Total URLs Audited", s.Total);
  out += valueLine("Overall SEO Score", s.AvgScore, " / 100");
  out += valueLine("Elapsed Time", s.ElapsedMS, " ms");
  out += valueLine("Avg Response Time", s.AvgResponseMS, " ms");
  out += "\nStatus Breakdown\n";
  // The underline is as long as its heading, 16 here and 23 below; change both together.
  out += std::string(16, '-') + "\n";
  out += valueLine("Live (2xx)", s.Live);
  out += valueLine("Redirects (3xx)", s.Redirects);
  out += valueLine("Client Errors (4xx)", s.ClientErrors);
  out += valueLine("Server Errors (5xx)", s.ServerErrors);
  out += valueLine("Unreachable", s.Unreachable);
  out += valueLine("Dead or Parked", s.DeadOrParked);
  out += "\nSEO & Technical Signals\n";
  out += std::string(23, '-') + "\n";
  out += valueLine("Pages with Issues", s.WithIssues);
  out += valueLine("Duplicate Titles", s.DuplicateTitles);
  out += valueLine("Duplicate Metas", s.DuplicateMetas);
  out += valueLine("Missing <title>", s.MissingTitle);
  out += valueLine("Missing <h1>", s.MissingH1);
  out += valueLine("Noindex Pages", s.Noindex);
  out += valueLine("Broken Outbound", s.BrokenOutbound);
  out += valueLine("SSL Expiring <30d", s.SSLExpiringSoon);
  // The whole text is built before the file is touched, and a write failure keeps its detail but
  // gets the export code.
  return asExportError(WriteWholeFile(path, out));
}

}  // namespace spider
