#include "spider/run/audit_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "apperr/codes.h"
#include "spider/base/context.h"
#include "spider/report/output.h"
#include "spider/report/visual_reports.h"
#include "spider/store/crawl_db.h"
#include "support/crawl_settings.h"
#include "support/report_files.h"
#include "support/routed_server.h"
#include "support/sqlite_cli.h"
#include "support/temp_dir.h"

namespace spider {
namespace {

namespace fs = std::filesystem;
using testsupport::Answer;
using testsupport::HTMLPage;
using testsupport::RoutedServer;
using testsupport::SqliteCli;

using testsupport::kReportFiles;

Settings quietSettings() {
  Settings s = testsupport::QuickCrawl("site");
  s.Workers = 2;
  return s;
}

// What a front end heard, in order, from any thread.
struct Heard {
  std::mutex mu;
  std::vector<std::string> events;  // "engine" and "crawl end"
  std::vector<const Engine*> engines;
  int records = 0;
  int progress = 0;

  AuditHooks Hooks(std::function<void(int)> onEngineCount = nullptr) {
    AuditHooks h;
    h.OnRecord = [this](PageResult) {
      std::lock_guard lock(mu);
      ++records;
    };
    h.OnProgress = [this](Progress) {
      std::lock_guard lock(mu);
      ++progress;
    };
    h.OnEngine = [this, onEngineCount](Engine& e) {
      std::lock_guard lock(mu);
      events.push_back("engine");
      engines.push_back(&e);
      if (onEngineCount) onEngineCount(static_cast<int>(engines.size()));
    };
    h.OnCrawlEnd = [this] {
      std::lock_guard lock(mu);
      events.push_back("crawl end");
    };
    return h;
  }
};

class AuditRunTest : public ::testing::Test {
 protected:
  AuditRunTest() {
    site_.Set("/", Answer(200, HTMLPage("Home page of the site", {"/a", "/flaky", "/gone"})));
    site_.Set("/a", Answer(200, HTMLPage("Page A of the site", {"/"})));
    site_.Set("/flaky", Answer(503, "busy"));
  }

  AuditPlan plan() {
    auto dir = CreateRunDir(tmp_.path() / "results");
    EXPECT_TRUE(dir) << dir.error().Text();
    return {{site_.Base() + "/"}, quietSettings(), *dir, tmp_.path() / "results", {}, false};
  }

  static std::string statusOf(const fs::path& runDir, const std::string& url) {
    return SqliteCli(runDir / kCrawlDbFile,
                     "SELECT status_code FROM page WHERE input_url = '" + url + "'");
  }

  RoutedServer site_;
  testsupport::TempDir tmp_{std::string("audit-run-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(AuditRunTest, WritesEveryFileOfTheRunAndTellsTheFrontEndAsItGoes) {
  const AuditPlan p = plan();
  Heard heard;
  Engine engine;
  AuditEnd end = RunAudit(Context(), engine, p, heard.Hooks());

  ASSERT_FALSE(end.Outcome.Error) << end.Outcome.Error->Text();
  EXPECT_FALSE(end.Stopped);
  EXPECT_FALSE(end.LimitReached);
  EXPECT_TRUE(end.Files.WriteErrors.empty()) << end.Files.WriteErrors.front().Text();
  EXPECT_TRUE(end.Files.Db.Errors.empty()) << end.Files.Db.Errors.front().Text();
  ASSERT_EQ(end.Outcome.Results.size(), 4u);
  EXPECT_EQ(heard.records, 4);
  EXPECT_GT(heard.progress, 0);
  EXPECT_EQ(heard.events, (std::vector<std::string>{"engine", "crawl end"}));
  EXPECT_EQ(heard.engines.front(), &engine);

  for (std::string_view name : kReportFiles)
    EXPECT_TRUE(fs::is_regular_file(p.RunDir / name)) << name;
  EXPECT_TRUE(fs::is_regular_file(p.RunDir / kWorkbookName));
  EXPECT_EQ(end.Files.ReportPage, p.RunDir / kHTMLReportName);
  EXPECT_TRUE(fs::is_regular_file(end.Files.ReportPage));
  EXPECT_EQ(SqliteCli(p.RunDir / kCrawlDbFile, "SELECT count(*) FROM page"), "4\n");
  EXPECT_EQ(SqliteCli(p.RunDir / kCrawlDbFile, "SELECT ended_at IS NULL, stopped FROM run"),
            "0|0\n");
  EXPECT_EQ(statusOf(p.RunDir, site_.Base() + "/flaky"), "503\n");
}

// A URL limit that keeps links of the site out is said; a stop is not a limit.
TEST_F(AuditRunTest, SaysWhenTheURLLimitKeptURLsOut) {
  AuditPlan p = plan();
  p.Used.MaxURLs = 2;
  Engine engine;
  AuditEnd end = RunAudit(Context(), engine, p, {});
  ASSERT_FALSE(end.Outcome.Error) << end.Outcome.Error->Text();
  EXPECT_EQ(end.Outcome.Results.size(), 2u);
  EXPECT_FALSE(end.Stopped);
  EXPECT_TRUE(end.LimitReached);
}

// A file that cannot be written is a value shown with its code and text; the files it
// does not depend on and the database are still written.
TEST_F(AuditRunTest, FileThatCannotBeWrittenIsAnErrorOfTheRun) {
  struct Case {
    std::string blocked;  // a folder where this file would go
    std::string_view code;
    std::string shownStart;
    bool pageWritten, workbookWritten;
  };
  const Case cases[] = {
      {"site_audit_all.csv", apperr::kSaveExport, "LL-E106: Could not save the export file. (",
       false, true},
      {"report.html", apperr::kSaveHTMLReport, "LL-E150: Could not save the HTML report. (", false,
       true},
      {"audit.xlsx", apperr::kSaveWorkbook, "LL-E151: Could not save the Excel workbook. (", true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked);
    const AuditPlan p = plan();
    fs::create_directories(p.RunDir / c.blocked);
    Engine engine;
    AuditEnd end = RunAudit(Context(), engine, p, {});
    ASSERT_FALSE(end.Outcome.Error);
    ASSERT_EQ(end.Files.WriteErrors.size(), 1u);
    EXPECT_EQ(end.Files.WriteErrors[0].Code, c.code);
    EXPECT_EQ(end.Files.WriteErrors[0].Text().rfind(c.shownStart, 0), 0u)
        << end.Files.WriteErrors[0].Text();
    EXPECT_EQ(!end.Files.ReportPage.empty(), c.pageWritten);
    EXPECT_EQ(fs::is_regular_file(p.RunDir / kHTMLReportName), c.pageWritten);
    EXPECT_EQ(fs::is_regular_file(p.RunDir / kWorkbookName), c.workbookWritten);
    EXPECT_EQ(SqliteCli(p.RunDir / kCrawlDbFile, "SELECT ended_at IS NULL FROM run"), "0\n");
    fs::remove_all(p.RunDir);
  }
}

TEST_F(AuditRunTest, FailedCrawlLeavesNoFolderBehind) {
  AuditPlan p = plan();
  p.Used.Mode = kModeSitemap;  // and the site has no sitemap
  Heard heard;
  Engine engine;
  AuditEnd end = RunAudit(Context(), engine, p, heard.Hooks());
  ASSERT_TRUE(end.Outcome.Error);
  EXPECT_EQ(end.Outcome.Error->Code, apperr::kSitemapXML);
  EXPECT_EQ(heard.events, (std::vector<std::string>{"engine", "crawl end"}));
  EXPECT_FALSE(fs::exists(p.RunDir));
  EXPECT_TRUE(fs::exists(p.ResultsBase));
}

// The retry runs on an engine of its own, announced before it starts; a stopped crawl
// is not retried.
TEST_F(AuditRunTest, RetryOfTheFailedPagesRunsOnAFreshEngine) {
  AuditPlan p = plan();
  p.RetryFailed = true;
  Heard heard;
  Engine engine;
  AuditEnd end = RunAudit(Context(), engine, p, heard.Hooks([this](int engines) {
    if (engines == 2) site_.Set("/flaky", Answer(200, HTMLPage("Flaky page of the site", {})));
  }));
  ASSERT_FALSE(end.Outcome.Error);
  EXPECT_EQ(heard.events, (std::vector<std::string>{"engine", "engine", "crawl end"}));
  ASSERT_EQ(heard.engines.size(), 2u);
  EXPECT_NE(heard.engines[1], &engine);
  EXPECT_EQ(statusOf(p.RunDir, site_.Base() + "/flaky"), "200\n");
  EXPECT_EQ(end.Outcome.Totals.Total, 4);

  site_.Set("/flaky", Answer(503, "busy"));
  AuditPlan stopped = plan();
  stopped.RetryFailed = true;
  Heard stoppedHeard;
  Engine stopping;
  AuditHooks hooks = stoppedHeard.Hooks();
  hooks.OnRecord = [&stopping](PageResult) { stopping.Stop(); };
  end = RunAudit(Context(), stopping, stopped, hooks);
  ASSERT_FALSE(end.Outcome.Error);
  EXPECT_TRUE(end.Stopped);
  EXPECT_FALSE(end.LimitReached);
  EXPECT_EQ(stoppedHeard.events, (std::vector<std::string>{"engine", "crawl end"}));
  EXPECT_EQ(SqliteCli(stopped.RunDir / kCrawlDbFile, "SELECT stopped FROM run"), "1\n");
}

TEST_F(AuditRunTest, RetryAuditRewritesTheFilesAndTheDatabaseOfTheEarlierRun) {
  const AuditPlan p = plan();
  Engine first;
  AuditEnd earlier = RunAudit(Context(), first, p, {});
  ASSERT_FALSE(earlier.Outcome.Error);
  fs::remove(p.RunDir / kHTMLReportName);
  site_.Set("/flaky", Answer(200, HTMLPage("Flaky page of the site", {})));

  Heard heard;
  Engine retry;
  AuditEnd end =
      RetryAudit(Context(), retry, {earlier.Outcome.Results, quietSettings(), p.RunDir, "the site"},
                 heard.Hooks());
  ASSERT_FALSE(end.Outcome.Error);
  EXPECT_EQ(heard.events, (std::vector<std::string>{"engine", "crawl end"}));
  EXPECT_EQ(heard.records, 0);
  EXPECT_TRUE(end.Files.WriteErrors.empty());
  EXPECT_TRUE(end.Files.Db.Errors.empty()) << end.Files.Db.Errors.front().Text();
  EXPECT_EQ(end.Files.ReportPage, p.RunDir / kHTMLReportName);
  EXPECT_TRUE(fs::is_regular_file(end.Files.ReportPage));
  EXPECT_EQ(statusOf(p.RunDir, site_.Base() + "/flaky"), "200\n");

  // Without its database the files are still rewritten; the database's error is kept.
  fs::remove(p.RunDir / kCrawlDbFile);
  Engine again;
  end = RetryAudit(Context(), again, {earlier.Outcome.Results, quietSettings(), p.RunDir, "x"}, {});
  ASSERT_EQ(end.Files.Db.Errors.size(), 1u);
  EXPECT_EQ(end.Files.Db.Errors[0].Code, apperr::kCrawlDbWrite);
  EXPECT_TRUE(fs::is_regular_file(end.Files.ReportPage));
}

}  // namespace
}  // namespace spider
