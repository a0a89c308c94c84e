/*
 * Joins each report's fixed file name to the run folder and passes the work to the HTML or
 * workbook writer, whose result is returned unchanged.
 */
#include "spider/report/visual_reports.h"

#include "spider/base/platform.h"
#include "spider/report/xlsx_report.h"

namespace spider {

std::expected<void, apperr::Error> WriteReportPage(const std::filesystem::path& dir,
                                                   const std::vector<PageResult>& results,
                                                   const Summary& summary, const ReportInfo& info,
                                                   const CrawlHistory* history) {
  return WriteHTMLReport(dir / PathFromUTF8(kHTMLReportName), results, summary, info, history);
}

// Needs neither summary nor history, because the sheets are built from the page results alone.
std::expected<void, apperr::Error> WriteReportWorkbook(const std::filesystem::path& dir,
                                                       const std::vector<PageResult>& results) {
  return WriteWorkbook(dir / PathFromUTF8(kWorkbookName), results);
}

}  // namespace spider
