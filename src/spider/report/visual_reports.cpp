#include "spider/report/visual_reports.h"

#include "spider/base/platform.h"
#include "spider/report/xlsx_report.h"

namespace spider {

std::optional<VisualReportError> WriteVisualReports(const std::filesystem::path& dir,
                                                    const std::vector<PageResult>& results,
                                                    const Summary& summary, const ReportInfo& info,
                                                    const CrawlHistory* history) {
  std::optional<VisualReportError> err;
  if (auto e =
          WriteHTMLReport(dir / PathFromUTF8(kHTMLReportName), results, summary, info, history)) {
    err = VisualReportError{kHTMLReportError, std::move(*e)};
  }
  if (auto e = WriteWorkbook(dir / PathFromUTF8(kWorkbookName), results)) {
    if (!err) err = VisualReportError{kWorkbookError, std::move(*e)};
  }
  return err;
}

}  // namespace spider
