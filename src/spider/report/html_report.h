// report.html: one self-contained page for people to read and hand on. Inline CSS,
// script and SVG charts; a Content-Security-Policy that lets the page load nothing
// from anywhere; the run's records embedded as JSON and rendered into paged, sortable,
// filterable tables by the page's own script, every text set as text.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "spider/base/settings.h"
#include "spider/base/types.h"
#include "spider/crawl/summary.h"
#include "spider/report/report_data.h"

namespace spider {

// What the report says about the run itself.
struct ReportInfo {
  std::string Site;  // what was audited: the first start URL, "+ N more" when several
  std::string Date;  // when the run finished, local time, "YYYY-MM-DD HH:MM"
  Settings RunSettings;
};

// A ReportInfo for start URLs `seeds` and settings `s`, dated now.
ReportInfo MakeReportInfo(const std::vector<std::string>& seeds, const Settings& s);

// The whole page as text. `history` may be null; the orphan and change sections then
// say that no earlier audit is known.
std::string RenderHTMLReport(const std::vector<PageResult>& results, const Summary& summary,
                             const ReportInfo& info, const CrawlHistory* history);

// Writes RenderHTMLReport to `path` in one go. Fails with apperr::kSaveHTMLReport and
// the detail of the failed write.
[[nodiscard]] std::expected<void, apperr::Error> WriteHTMLReport(
    const std::filesystem::path& path, const std::vector<PageResult>& results,
    const Summary& summary, const ReportInfo& info, const CrawlHistory* history);

// The inline style sheet and script of the page (constant texts; their SHA-256 hashes
// are the only sources the page's policy admits).
extern const std::string_view kReportCSS;
extern const std::string_view kReportJS;

}  // namespace spider
