#include "linkloom/run_state.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

namespace linkloom {
namespace {

spider::PageResult page(std::string url, std::int64_t status) {
  spider::PageResult r;
  r.InputURL = url;
  r.FinalURL = url;
  r.StatusCode = status;
  return r;
}

spider::PageResult dead(std::string url) {
  spider::PageResult r = page(std::move(url), 0);
  r.IsDead = true;
  return r;
}

TEST(RunState, FiltersAndRetryable) {
  spider::PageResult loop = page("http://a/loop", 301);
  loop.RedirectLoop = true;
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
    EXPECT_EQ(isRetryable(row.r), row.retryable) << row.name;
  }
}

TEST(RunState, SearchTextAndSearchable) {
  EXPECT_EQ(searchTextOf("  \t "), "");
  EXPECT_EQ(searchTextOf("  Missing TITLE\r\n"), "missing title");
  spider::PageResult r = page("http://A.example/X", 404);
  r.FinalURL = "http://a.example/y";
  r.Title = "Hello World";
  r.Issues = {"One", "Two"};
  EXPECT_EQ(searchableText(r), "http://a.example/x http://a.example/y hello world one two 404");
}

TEST(RunState, RebuildFollowsFilterAndSearch) {
  runState s;
  spider::PageResult titled = page("http://a/t", 200);
  titled.Title = "Page 404 explained";
  s.allResults = {page("http://a/ok", 200), page("http://a/gone", 404), titled,
                  page("http://a/Old", 301), dead("http://b/")};
  struct Row {
    int filter;
    const char* search;
    std::vector<std::size_t> want;
  };
  const Row rows[] = {
      {0, "", {0, 1, 2, 3, 4}}, {1, "", {1}},    {2, "", {3}},    {5, "", {4}},
      {0, "404", {1, 2}},       {0, "OLD", {3}}, {1, "404", {1}}, {0, "nothing", {}},
  };
  for (const Row& row : rows) {
    s.filterIdx = row.filter;
    s.searchText = searchTextOf(row.search);
    rebuildFilteredLocked(s);
    EXPECT_EQ(s.filteredRows, row.want) << row.filter << " '" << row.search << "'";
  }
}

TEST(RunState, CountsCoverAllResults) {
  spider::PageResult via = page("http://a/via", 404);
  via.RedirectHops = 2;
  spider::PageResult issues = page("http://a/i", 503);
  issues.Issues = {"x"};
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

TEST(RunState, RowAccessRefusesOutOfRangeAndStaleRows) {
  runState s;
  s.allResults = {page("http://a/0", 200), page("http://a/1", 200)};
  s.filteredRows = {1, 7};
  ASSERT_TRUE(resultAtRowLocked(s, 0));
  EXPECT_EQ(resultAtRowLocked(s, 0)->InputURL, "http://a/1");
  for (int row : {-1, 1, 2})
    EXPECT_FALSE(resultAtRowLocked(s, row)) << row;
}

TEST(RunState, AuditRetryAndFinishSteps) {
  runState s;
  s.filterIdx = 2;
  s.searchText = "x";
  s.allResults = {page("http://a/", 200)};
  s.filteredRows = {0};
  s.lastSummary.Total = 1;
  auto engine = std::make_shared<spider::Engine>();
  beginAuditLocked(
      s, engine, [] {}, "/r/1");
  EXPECT_TRUE(s.crawlRunning && s.uiDirty && s.curCancel);
  EXPECT_EQ(s.curEngine, engine);
  EXPECT_TRUE(s.allResults.empty() && s.filteredRows.empty());
  EXPECT_EQ(s.lastSummary, spider::Summary{});
  EXPECT_EQ(s.lastProgress.Status, "Starting...");
  EXPECT_EQ(s.runDir, "/r/1");
  EXPECT_EQ(s.filterIdx, 2);
  EXPECT_EQ(s.searchText, "x");

  s.allResults = {page("http://a/streamed", 200)};
  spider::RunOutcome failed;
  failed.Error = "LL-E201: bad proxy";
  s.uiDirty = false;
  finishRunLocked(s, failed);
  EXPECT_FALSE(s.crawlRunning || s.curEngine || s.curCancel);
  EXPECT_TRUE(s.uiDirty);
  ASSERT_EQ(s.allResults.size(), 1u);
  EXPECT_EQ(s.lastSummary, spider::Summary{});

  beginRetryLocked(s, std::make_shared<spider::Engine>(), [] {});
  EXPECT_TRUE(s.crawlRunning);
  EXPECT_EQ(s.lastProgress.Status, "Retrying failed...");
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

TEST(RunState, CallbacksFromManyThreadsMeetTheRebuild) {
  {
    std::lock_guard lock(uiMu);
    uiState = runState{};
  }
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        appendResult(page("http://a/" + std::to_string(t) + "/" + std::to_string(i), 404));
        spider::Progress p;
        p.Done = i;
        storeProgress(p);
      }
    });
  }
  std::size_t seen = 0;
  while (seen < kThreads * kEach) {
    {
      std::lock_guard lock(uiMu);
      uiState.uiDirty = false;
      uiState.filterIdx = 1;
      rebuildFilteredLocked(uiState);
      seen = uiState.filteredRows.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a tick, shortened
  }
  for (std::thread& w : workers)
    w.join();
  std::lock_guard lock(uiMu);
  EXPECT_EQ(uiState.allResults.size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(uiState.lastProgress.Done, kEach - 1);  // every thread's last report
}

}  // namespace
}  // namespace linkloom
