// A run folder for the viewer tests: the generated audit with hostile and
// spreadsheet-coercible texts in its first records, all twelve files written.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "spider/crawl/summary.h"
#include "spider/report/output.h"
#include "spider/report/visual_reports.h"
#include "support/generated_run.h"

namespace viewers {

// Titles a page could carry to break out of the report's markup or to be read as a
// formula or a number by a spreadsheet.
inline const std::vector<std::string>& HostileTitles() {
  static const std::vector<std::string> titles = {
      "</script><script>document.title='owned'</script>",
      "<img src=x onerror=alert(1)>",
      "=HYPERLINK(\"http://attacker.invalid\",\"click\")",
      "+SUM(1,2)",
      "@cmd",
      "-2+3",
      "00123",
      "1e5",
      "3/4",
      "TRUE",
      "12:30",
      "\xE2\x80\x94 caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC",
  };
  return titles;
}

// Writes the ten files and both visual reports of a generated run of `pages` pages
// (hostile titles first when `pages` holds them) into `dir`.
inline std::vector<spider::PageResult> WriteRunFolder(const std::filesystem::path& dir,
                                                      std::size_t pages) {
  std::vector<spider::PageResult> run = testsupport::GeneratedRun(pages);
  for (std::size_t i = 0; i < run.size() && i < HostileTitles().size(); ++i) {
    run[i].Title = HostileTitles()[i];
    run[i].TitleLen = static_cast<std::int64_t>(run[i].Title.size());
    run[i].H1 = HostileTitles()[i];
  }
  const spider::Summary summary = spider::ComputeSummary(run, 1234);
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(spider::WriteExports(dir, run, summary));
  spider::Settings settings;
  const auto page = spider::WriteReportPage(
      dir, run, summary, spider::MakeReportInfo({"https://shop.example.test/"}, settings), nullptr);
  EXPECT_TRUE(page.has_value()) << (page ? "" : page.error().Text());
  const auto workbook = spider::WriteReportWorkbook(dir, run);
  EXPECT_TRUE(workbook.has_value()) << (workbook ? "" : workbook.error().Text());
  return run;
}

}  // namespace viewers
