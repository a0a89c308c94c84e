#include "spider/run/run_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "spider/base/context.h"
#include "spider/crawl/engine.h"
#include "support/crawl_settings.h"
#include "support/routed_server.h"
#include "support/sqlite_cli.h"
#include "support/temp_dir.h"

namespace spider {
namespace {

namespace fs = std::filesystem;
using testsupport::Route;
using testsupport::RoutedServer;
using testsupport::SqliteCli;

PageResult simpleRecord(std::string url) {
  PageResult r;
  r.InputURL = std::move(url);
  r.FinalURL = r.InputURL;
  r.StatusCode = 200;
  r.CheckedAt = "2026-01-02T03:04:05Z";
  SyncCounts(r);
  return r;
}

class RunDbTest : public ::testing::Test {
 protected:
  fs::path db() const { return tmp_.path() / kCrawlDbFile; }
  testsupport::TempDir tmp_{std::string("run-db-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

// A run stopped part way: every record the callback saw is in the file while the run's
// process still lives (as a crash would leave it), before any end-of-run step.
TEST_F(RunDbTest, StoppedRunHoldsEveryDeliveredRecord) {
  RoutedServer site;
  std::string links;
  for (int i = 0; i < 40; ++i)
    links += "<a href=\"/p" + std::to_string(i) + "\">p</a>";
  site.Set("/",
           Route(200, "<html><title>Home</title><body>" + links + "</body></html>", "text/html"));
  for (int i = 0; i < 40; ++i) {
    Route r(200, "<html><title>P</title><body>p</body></html>", "text/html");
    r.hang = i >= 30;
    site.Set("/p" + std::to_string(i), r);
  }
  Settings s = testsupport::QuickCrawl("site");
  s.Workers = 3;
  const std::string seed = site.Base() + "/";
  RunDatabase runDb(tmp_.path(), {{seed}, s}, tmp_.path(), std::nullopt);
  auto [ctx, cancel] = WithCancel(Context());
  Engine engine;
  std::atomic<int> delivered{0};
  auto onResult = [&](PageResult r) {
    runDb.Add(r);
    if (++delivered == 12) {
      engine.Stop();
      cancel();
    }
  };
  RunOutcome out = engine.Run(ctx, {seed}, onResult, nullptr, s, runDb.SitemapRecorder());
  site.Release();
  ASSERT_FALSE(out.Error);
  ASSERT_GE(out.Results.size(), 12u);
  std::set<std::string> want;
  for (const PageResult& r : out.Results)
    want.insert(r.InputURL);

  std::string rows;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    rows = SqliteCli(db(), "SELECT input_url FROM page ORDER BY input_url");
    if (std::count(rows.begin(), rows.end(), '\n') == static_cast<long>(want.size())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  std::set<std::string> got;
  std::istringstream lines(rows);
  for (std::string line; std::getline(lines, line);)
    got.insert(line);
  EXPECT_EQ(got, want);
  EXPECT_EQ(SqliteCli(db(), "SELECT ended_at IS NULL, stopped FROM run"), "1|0\n");

  runDb.Complete(out.Results, out.Totals, true);
  RunDbOutcome done = runDb.Finish();
  EXPECT_TRUE(done.Errors.empty()) << done.Errors.front().Text();
  EXPECT_EQ(SqliteCli(db(), "SELECT ended_at IS NULL, stopped FROM run"), "0|1\n");
  EXPECT_EQ(SqliteCli(db(), "SELECT count(*) FROM page"), std::to_string(want.size()) + "\n");
}

TEST_F(RunDbTest, DatabaseThatCannotBeCreatedIsLoggedNotFatal) {
  fs::create_directories(db());  // a folder where the file would go
  const std::vector<PageResult> final = {simpleRecord("https://a.test/")};
  RunDatabase runDb(tmp_.path(), {{"https://a.test/"}, Settings{}}, tmp_.path(), std::nullopt);
  runDb.Add(simpleRecord("https://a.test/"));
  runDb.SitemapRecorder()(SitemapCollection{{"https://a.test/x"}, {"https://a.test/s.xml"}, {}});
  runDb.Complete(final, Summary{}, false);
  RunDbOutcome done = runDb.Finish();
  ASSERT_EQ(done.Errors.size(), 1u);
  EXPECT_EQ(done.Errors[0].Code, apperr::kCrawlDbCreate) << done.Errors[0].Text();
  EXPECT_FALSE(done.ChangesLine);
  EXPECT_FALSE(fs::exists(tmp_.path() / "orphan_pages.txt"));
}

}  // namespace
}  // namespace spider
