// The two reports for people beside the ten lists: report.html and audit.xlsx.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "spider/base/types.h"
#include "spider/crawl/summary.h"
#include "spider/report/html_report.h"
#include "spider/report/report_data.h"

namespace spider {

inline constexpr std::string_view kHTMLReportName = "report.html";
inline constexpr std::string_view kWorkbookName = "audit.xlsx";
// Writes report.html into the run folder `dir` (which exists), replaced if present.
// `history` may be null. Fails with apperr::kSaveHTMLReport and a detail naming the file.
[[nodiscard]] std::expected<void, apperr::Error> WriteReportPage(
    const std::filesystem::path& dir, const std::vector<PageResult>& results,
    const Summary& summary, const ReportInfo& info, const CrawlHistory* history);

// Writes audit.xlsx into the run folder `dir`, replaced if present; it needs nothing of
// the crawl database, so a run writes it while the database ends. Fails with
// apperr::kSaveWorkbook and a detail naming the file.
[[nodiscard]] std::expected<void, apperr::Error> WriteReportWorkbook(
    const std::filesystem::path& dir, const std::vector<PageResult>& results);

}  // namespace spider
