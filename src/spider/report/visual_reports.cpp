#include "spider/report/visual_reports.h"

#include "spider/base/platform.h"
#include "spider/report/xlsx_report.h"

namespace spider {

std::expected<void, apperr::Error> WriteVisualReports(const std::filesystem::path& dir,
                                                      const std::vector<PageResult>& results,
                                                      const Summary& summary,
                                                      const ReportInfo& info,
                                                      const CrawlHistory* history) {
  auto page = WriteHTMLReport(dir / PathFromUTF8(kHTMLReportName), results, summary, info, history);
  auto workbook = WriteWorkbook(dir / PathFromUTF8(kWorkbookName), results);
  return page ? workbook : page;
}

}  // namespace spider
