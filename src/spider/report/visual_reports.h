// The two reports for people beside the ten lists: report.html and audit.xlsx.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spider/base/types.h"
#include "spider/report/html_report.h"
#include "spider/report/report_data.h"
#include "spider/report/summary.h"

namespace spider {

inline constexpr std::string_view kHTMLReportName = "report.html";
inline constexpr std::string_view kWorkbookName = "audit.xlsx";
// The codes of the two files' failures (catalogued in apperr/codes.h).
inline constexpr std::string_view kHTMLReportError = "LL-E150";
inline constexpr std::string_view kWorkbookError = "LL-E151";

// Why one of the two files could not be written: its code and the reason, naming the file.
struct VisualReportError {
  std::string_view Code;  // kHTMLReportError or kWorkbookError
  std::string Reason;
};

// Writes report.html and then audit.xlsx into the run folder `dir` (which exists),
// each replaced if present. `history` may be null. Tries both and returns nullopt or
// the error of the first file that failed.
std::optional<VisualReportError> WriteVisualReports(const std::filesystem::path& dir,
                                                    const std::vector<PageResult>& results,
                                                    const Summary& summary, const ReportInfo& info,
                                                    const CrawlHistory* history);

}  // namespace spider
