#include "linkloom/run_state.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <mutex>
#include <string_view>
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

// A state holding `results`, appended as a run would.
runState withResults(std::vector<spider::PageResult> results) {
  runState s;
  for (spider::PageResult& r : results)
    appendResultLocked(s, std::move(r));
  return s;
}

std::vector<std::size_t> rowsFor(runState& s, int filter, std::string_view search) {
  std::mutex mu;
  setViewLocked(s, filter, searchTextOf(search));
  refreshRows(mu, s);
  return s.filteredRows;
}

TEST(RunState, SearchText) {
  EXPECT_EQ(searchTextOf("  \t "), "");
  EXPECT_EQ(searchTextOf("  Missing TITLE\r\n"), "missing title");
  EXPECT_EQ(searchTextOf(" \xC3\x9C" "BER "), "\xC3\xBC" "ber");
}

TEST(RunState, RowsFollowFilterAndSearch) {
  spider::PageResult titled = page("http://a/t", 200);
  titled.Title = "Page 404 explained";
  spider::PageResult moved = page("http://a/Old", 301);
  moved.FinalURL = "http://a/New";
  moved.Issues = {"Missing title", "Thin content"};
  spider::PageResult umlaut = page("http://a/u", 200);
  umlaut.Title = "\xC3\x9C" "ber uns";
  runState s = withResults({page("http://a/ok", 200), page("http://a/gone", 404), titled, moved,
                            dead("http://b/"), umlaut});
  struct Row {
    int filter;
    const char* search;
    std::vector<std::size_t> want;
  };
  const Row rows[] = {
      {0, "", {0, 1, 2, 3, 4, 5}},
      {1, "", {1}},
      {2, "", {3}},
      {5, "", {4}},
      {0, "404", {1, 2}},                 // status code and title
      {0, "OLD", {3}},                    // InputURL
      {0, "/new", {3}},                   // FinalURL
      {0, "thin", {3}},                   // an issue
      {1, "404", {1}},
      {0, "nothing", {}},
      {0, "title thin", {3}},             // across two issues, joined by a blank
      {0, "new missing", {}},             // an empty title leaves two blanks between them
      {0, "a/ok http", {0}},              // across InputURL and FinalURL
      {0, "content 301", {3}},            // across the issues and the status code
      {0, "\xC3\xBC" "ber", {5}},         // über finds Über
      {5, "0", {4}},                      // a dead result's status 0
  };
  for (const Row& row : rows)
    EXPECT_EQ(rowsFor(s, row.filter, row.search), row.want) << row.filter << " '" << row.search
                                                            << "'";
}

TEST(RunState, RefreshTestsOnlyNewRecordsUntilTheViewChanges) {
  std::mutex mu;
  runState s = withResults({page("http://a/1", 404), page("http://a/2", 200)});
  setViewLocked(s, 1, "");
  EXPECT_EQ(refreshRows(mu, s), 1u);
  // A record already tested is not tested again: changing it in place shows no effect
  // until the view changes, while new records are tested as they come.
  s.allResults[1].StatusCode = 500;
  appendResultLocked(s, page("http://a/3", 410));
  EXPECT_EQ(refreshRows(mu, s), 2u);
  EXPECT_EQ(s.filteredRows, (std::vector<std::size_t>{0, 2}));
  setViewLocked(s, 1, "");
  EXPECT_EQ(refreshRows(mu, s), 3u);
  // A run's final list replaces the streamed one: the rows are rebuilt for it.
  spider::RunOutcome done;
  done.Results = {page("http://a/9", 200), page("http://a/8", 503)};
  finishRunLocked(s, done);
  EXPECT_EQ(refreshRows(mu, s), 1u);
  EXPECT_EQ(s.filteredRows, std::vector<std::size_t>{1});
  // More records than one slice of the lock: all of them are tested.
  const std::size_t many = kRowsPerLock * 2 + 5;
  for (std::size_t i = 0; i < many; ++i)
    appendResultLocked(s, page("http://a/m", i % 2 ? 404 : 200));
  EXPECT_EQ(refreshRows(mu, s), 1 + many / 2);
}

TEST(RunState, CountsFollowAppendsAndTheFinalList) {
  runState s = withResults({page("http://a/1", 404), dead("http://d/")});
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

TEST(RunState, TickViewOnlyWhenDirty) {
  std::mutex mu;
  runState s = withResults({page("http://a/1", 404), page("http://a/2", 200)});
  s.lastProgress.Done = 2;
  setViewLocked(s, 1, "");
  auto v = takeTickView(mu, s);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->rows, 1u);
  EXPECT_EQ(v->counts.total, 2);
  EXPECT_EQ(v->progress.Done, 2);
  EXPECT_FALSE(s.uiDirty);
  EXPECT_FALSE(takeTickView(mu, s));
  appendResultLocked(s, page("http://a/3", 404));
  v = takeTickView(mu, s);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->rows, 2u);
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
  runState s = withResults({page("http://a/0", 200), page("http://a/1", 200)});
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
  {
    std::lock_guard lock(uiMu);
    setViewLocked(uiState, 1, "");
  }
  std::size_t seen = 0;
  while (seen < kThreads * kEach) {
    if (auto v = takeTickView(uiMu, uiState)) seen = v->rows;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a tick, shortened
  }
  for (std::thread& w : workers)
    w.join();
  std::lock_guard lock(uiMu);
  EXPECT_EQ(uiState.allResults.size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(uiState.counts.broken, kThreads * kEach);
  EXPECT_EQ(uiState.lastProgress.Done, kEach - 1);  // every thread's last report
}

}  // namespace
}  // namespace linkloom
