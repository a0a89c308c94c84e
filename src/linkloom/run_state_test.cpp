#include "linkloom/run_state.h"

#include <gtest/gtest.h>

#include <array>

#include "spider/base/page_class.h"
#include "support/page_classes.h"
#include "support/page_records.h"
#include "support/run_states.h"

namespace linkloom {
namespace {

using testsupport::dead;
using testsupport::page;
using testsupport::WithResults;

TEST(RunState, FiltersAndRetryable) {
  // Shown as broken through the loop flag and as a redirect through its 301 status.
  spider::PageResult loop = page("http://a/loop", 301);
  loop.RedirectLoop = true;
  // One record under two filters: broken for the final 404, redirect for the single hop.
  spider::PageResult via = page("http://a/via", 404);
  via.RedirectHops = 1;
  spider::PageResult issues = page("http://a/i", 200);
  issues.Issues = {"Missing title"};
  spider::PageResult noindex = page("http://a/n", 200);
  noindex.IsNoindex = true;
  spider::PageResult parked = page("http://a/p", 200);
  parked.IsParked = true;
  struct Row {
    const char* name;
    spider::PageResult r;
    std::array<bool, 6> shown;
    bool retryable;
  };
  // The position in each bool array is the filter index, 0 to 5. Statuses 399 and 400 sit on
  // either side of the line between redirect and error. Among the error statuses here only 429 and
  // 503 are retryable, and the dead record is retryable without being broken.
  const Row rows[] = {
      {"200", page("http://a/", 200), {true, false, false, false, false, false}, false},
      {"399", page("http://a/", 399), {true, false, true, false, false, false}, false},
      {"400", page("http://a/", 400), {true, true, false, false, false, false}, false},
      {"429", page("http://a/", 429), {true, true, false, false, false, false}, true},
      {"499", page("http://a/", 499), {true, true, false, false, false, false}, false},
      {"503", page("http://a/", 503), {true, true, false, false, false, false}, true},
      {"loop", loop, {true, true, true, false, false, false}, false},
      {"404 via redirect", via, {true, true, true, false, false, false}, false},
      {"issues", issues, {true, false, false, true, false, false}, false},
      {"noindex", noindex, {true, false, false, false, true, false}, false},
      {"parked", parked, {true, false, false, false, false, true}, false},
      {"dead", dead("http://x/"), {true, false, false, false, false, true}, true},
  };
  for (const Row& row : rows) {
    for (int f = 0; f < kFilterCount; ++f)
      EXPECT_EQ(filterShows(f, row.r), row.shown[static_cast<std::size_t>(f)])
          << row.name << " filter " << f;
    EXPECT_EQ(spider::IsRetryableFailure(row.r), row.retryable) << row.name;
  }
}

TEST(RunState, FiltersOfPageClassRows) {
  for (const testsupport::pageClassRow& row : testsupport::pageClassRows()) {
    const testsupport::filterHits& h = row.filters;
    const std::array<bool, kFilterCount> want = {true,        h.broken,  h.redirects,
                                                 h.seoIssues, h.noindex, h.deadParked};
    for (int f = 0; f < kFilterCount; ++f)
      EXPECT_EQ(filterShows(f, row.record), want[static_cast<std::size_t>(f)])
          << row.name << " filter " << f;
  }
}

TEST(RunState, CountsFollowAppendsAndTheFinalList) {
  runState s = WithResults({page("http://a/1", 404), dead("http://d/")});
  resultCounts want;
  want.total = 2;
  want.broken = 1;
  want.deadParked = 1;
  want.retryable = 1;
  EXPECT_EQ(s.counts, want);
  spider::RunOutcome done;
  done.Results = {page("http://a/1", 200)};
  finishRunLocked(s, done);
  EXPECT_EQ(s.counts, countResults(s.allResults));
  beginAuditLocked(
      s, nullptr, [] {}, "/r");
  EXPECT_EQ(s.counts, resultCounts{});
}

TEST(RunState, CountsCoverAllResults) {
  spider::PageResult via = page("http://a/via", 404);
  via.RedirectHops = 2;
  spider::PageResult issues = page("http://a/i", 503);
  issues.Issues = {"x"};
  // The 404 adds to broken and redirects, the 503 to broken, seoIssues and retryable, and the dead
  // record to deadParked and retryable. The plain 200 adds only to total.
  resultCounts want;
  want.total = 4;
  want.broken = 2;
  want.redirects = 1;
  want.seoIssues = 1;
  want.deadParked = 1;
  want.retryable = 2;
  EXPECT_EQ(countResults({page("http://a/", 200), via, issues, dead("http://d/")}), want);
  EXPECT_EQ(countResults({}), resultCounts{});
}

TEST(RunState, AuditRetryAndFinishSteps) {
  runState s = WithResults({page("http://a/", 200)});
  s.lastSummary.Total = 1;
  s.lastEnd = runEnd::stopped;
  s.lastError = "LL-E201: earlier";
  auto engine = std::make_shared<spider::Engine>();
  beginAuditLocked(
      s, engine, [] {}, "/r/1");
  EXPECT_TRUE(s.crawlRunning && s.uiDirty && s.curCancel);
  EXPECT_EQ(s.curEngine, engine);
  EXPECT_TRUE(s.allResults.empty());
  EXPECT_EQ(s.lastSummary, spider::Summary{});
  EXPECT_EQ(s.lastEnd, runEnd::completed);
  EXPECT_EQ(s.lastError, "");
  EXPECT_EQ(s.lastProgress.Status, "Starting...");
  EXPECT_EQ(s.runDir, "/r/1");

  s.allResults = {page("http://a/streamed", 200)};
  spider::RunOutcome failed;
  failed.Error = apperr::Error{"LL-E201", "bad proxy"};
  s.uiDirty = false;
  finishRunLocked(s, failed);
  EXPECT_FALSE(s.crawlRunning || s.curEngine || s.curCancel);
  EXPECT_TRUE(s.uiDirty);
  ASSERT_EQ(s.allResults.size(), 1u);
  EXPECT_EQ(s.lastSummary, spider::Summary{});
  EXPECT_EQ(s.lastError, "LL-E201: bad proxy");

  beginRetryLocked(s, std::make_shared<spider::Engine>(), [] {});
  EXPECT_TRUE(s.crawlRunning);
  EXPECT_EQ(s.lastProgress.Status, "Retrying failed...");
  EXPECT_EQ(s.lastError, "");
  EXPECT_EQ(s.allResults.size(), 1u);
  EXPECT_EQ(s.runDir, "/r/1");

  spider::RunOutcome ok;
  ok.Results = {page("http://a/1", 200), page("http://a/2", 500)};
  ok.Totals.Total = 2;
  finishRunLocked(s, ok);
  EXPECT_FALSE(s.crawlRunning);
  EXPECT_EQ(s.allResults.size(), 2u);
  EXPECT_EQ(s.lastSummary.Total, 2);
}

// Reports made before a Pause or a Resume and stored after it: the pause is what the
// engine says when the report is stored.
TEST(RunState, ProgressTakesThePauseFromTheEngine) {
  runState s;
  auto engine = std::make_shared<spider::Engine>();
  beginAuditLocked(
      s, engine, [] {}, "/r/1");
  spider::Progress running;
  running.Done = 3;
  engine->Pause();
  s.uiDirty = false;
  storeProgressLocked(s, running);
  EXPECT_TRUE(s.lastProgress.Paused);
  EXPECT_EQ(s.lastProgress.Done, 3);
  EXPECT_TRUE(s.uiDirty);
  spider::Progress paused;
  paused.Paused = true;
  engine->Resume();
  storeProgressLocked(s, paused);
  EXPECT_FALSE(s.lastProgress.Paused);
  finishRunLocked(s, spider::RunOutcome{});
  storeProgressLocked(s, paused);
  EXPECT_FALSE(s.lastProgress.Paused) << "no engine, no pause";
}

}  // namespace
}  // namespace linkloom
