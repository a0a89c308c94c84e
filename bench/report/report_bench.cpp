// Cost of the two reports for people on a generated run: writes report.html and
// audit.xlsx of N pages (default 20000) into a folder and prints each file's writing
// time and size. run.sh then times opening the page in headless Chromium.
//
//   report_bench [pages] [folder]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "spider/crawl/summary.h"
#include "spider/report/html_report.h"
#include "spider/report/xlsx_report.h"
#include "support/generated_run.h"

namespace {

template <class Write>
void timed(const char* name, const std::filesystem::path& file, Write write) {
  const auto start = std::chrono::steady_clock::now();
  if (auto written = write(); !written) {
    std::fprintf(stderr, "%s: %s\n", name, written.error().Text().c_str());
    std::exit(1);
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-12s %9.1f ms %12ju bytes\n", name, ms,
              static_cast<std::uintmax_t>(std::filesystem::file_size(file)));
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t pages = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
  const std::filesystem::path dir = argc > 2 ? argv[2] : "report-bench";
  std::filesystem::create_directories(dir);
  const auto run = testsupport::GeneratedRun(pages);
  const spider::Summary summary = spider::ComputeSummary(run, 1000);
  const spider::ReportInfo info =
      spider::MakeReportInfo({"https://shop.example.test/"}, spider::Settings{});
  std::printf("%zu pages\n", pages);
  timed("report.html", dir / "report.html",
        [&] { return spider::WriteHTMLReport(dir / "report.html", run, summary, info, nullptr); });
  timed("audit.xlsx", dir / "audit.xlsx",
        [&] { return spider::WriteWorkbook(dir / "audit.xlsx", run); });
  return 0;
}
