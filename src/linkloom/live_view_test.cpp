#include "linkloom/live_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/page_records.h"
#include "support/run_states.h"

namespace linkloom {
namespace {

using testsupport::dead;
using testsupport::page;
using testsupport::WithResults;

TEST(LiveView, SearchText) {
  EXPECT_EQ(searchTextOf("  \t "), "");
  EXPECT_EQ(searchTextOf("  Missing TITLE\r\n"), "missing title");
  EXPECT_EQ(searchTextOf(" \xC3\x9C"
                         "BER "),
            "\xC3\xBC"
            "ber");
}

TEST(LiveView, RowsFollowFilterAndSearch) {
  spider::PageResult titled = page("http://a/t", 200);
  titled.Title = "Page 404 explained";
  spider::PageResult moved = page("http://a/Old", 301);
  moved.FinalURL = "http://a/New";
  moved.Issues = {"Missing title", "Thin content"};
  spider::PageResult umlaut = page("http://a/u", 200);
  umlaut.Title =
      "\xC3\x9C"
      "ber uns in der Stra\xC3\x9F"
      "e";
  spider::PageResult kelvin = page("http://a/k", 200);
  kelvin.Title =
      "\xE2\x84\xAA"
      "ELVIN";
  runState s = WithResults({page("http://a/ok", 200), page("http://a/gone", 404), titled, moved,
                            dead("http://b/"), umlaut, kelvin});
  struct Row {
    int filter;
    const char* search;
    std::vector<std::size_t> want;
  };
  const Row rows[] = {
      {0, "", {0, 1, 2, 3, 4, 5, 6}},
      {1, "", {1}},
      {2, "", {3}},
      {5, "", {4}},
      {0, "404", {1, 2}},  // status code and title
      {0, "OLD", {3}},     // InputURL, case-blind
      {0, "/new", {3}},    // FinalURL
      {0, "thin", {3}},    // an issue
      {1, "404", {1}},     // search within the filter
      {0, "nothing", {}},
      {0, "title thin", {3}},   // across two issues, joined by a blank
      {0, "new missing", {}},   // an empty title leaves two blanks between them
      {0, "a/ok http", {0}},    // across InputURL and FinalURL
      {0, "content 301", {3}},  // across the issues and the status code
      {5, "0", {4}},            // a dead result's status 0
      {0,
       "\xC3\xBC"
       "ber",
       {5}},  // über finds Über
      {0,
       "\xC3\x9C"
       "BER",
       {5}},                // ÜBER too
      {0, "strasse", {5}},  // ß folds to ss
      {0, "kelvin", {6}},   // the Kelvin sign folds to k
      {0, "\xCF\x83", {}},  // a Greek sigma is nowhere
  };
  std::mutex mu;
  liveView view;
  for (const Row& row : rows) {
    view.select(row.filter, searchTextOf(row.search));
    view.refresh(mu, s);
    EXPECT_EQ(view.rows(), row.want) << row.filter << " '" << row.search << "'";
  }
}

TEST(LiveView, RefreshCopiesOnlyNewRecordsUntilTheListIsReplaced) {
  std::mutex mu;
  runState s = WithResults({page("http://a/1", 404), page("http://a/2", 200)});
  liveView view;
  view.select(1, "");
  EXPECT_EQ(view.refresh(mu, s), 1u);
  // A record already copied is not read again: changing it in place shows no effect,
  // even after a new selection, while new records are taken as they come.
  s.allResults[1].StatusCode = 500;
  appendResultLocked(s, page("http://a/3", 410));
  EXPECT_EQ(view.refresh(mu, s), 2u);
  EXPECT_EQ(view.rows(), (std::vector<std::size_t>{0, 2}));
  view.select(1, "");
  EXPECT_EQ(view.refresh(mu, s), 2u);
  // A run's final list replaces the streamed one: the view starts over from it.
  spider::RunOutcome done;
  done.Results = {page("http://a/9", 200), page("http://a/8", 503)};
  finishRunLocked(s, done);
  EXPECT_EQ(view.refresh(mu, s), 1u);
  EXPECT_EQ(view.rows(), std::vector<std::size_t>{1});
  // More records than one hold of the lock copies, and more text than one block holds.
  const std::string longTitle(1000, 'x');
  const std::size_t many = kRecordsPerLock * 3 + 5;
  for (std::size_t i = 0; i < many; ++i) {
    spider::PageResult r = page("http://a/m" + std::to_string(i), i % 2 ? 404 : 200);
    r.Title = longTitle;
    appendResultLocked(s, std::move(r));
  }
  EXPECT_EQ(view.refresh(mu, s), 1 + many / 2);
  view.select(0, searchTextOf("/M7"));
  view.refresh(mu, s);
  ASSERT_FALSE(view.rows().empty());
  EXPECT_EQ(view.rows().front(), 2u + 7u);
  // A new audit clears the list: no rows.
  beginAuditLocked(
      s, nullptr, [] {}, "/r");
  EXPECT_EQ(view.refresh(mu, s), 0u);
}

TEST(LiveView, ALargeListIsTakenOverSeveralTicks) {
  std::mutex mu;
  runState s;
  const std::size_t total = kRecordsPerRefresh + 3;
  for (std::size_t i = 0; i < total; ++i)
    appendResultLocked(s, page("http://a/", 200));
  liveView view;
  auto v = takeTickView(mu, s, view);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->rows, kRecordsPerRefresh);
  EXPECT_TRUE(view.behind());
  EXPECT_EQ(v->counts.total, static_cast<std::int64_t>(total));  // counts are whole at once
  v = takeTickView(mu, s, view);                                 // not dirty, but behind
  ASSERT_TRUE(v);
  EXPECT_EQ(v->rows, total);
  EXPECT_FALSE(view.behind());
  EXPECT_FALSE(takeTickView(mu, s, view));
}

TEST(LiveView, RecordAtRefusesOutsideAndStaleRows) {
  std::mutex mu;
  runState s = WithResults({page("http://a/0", 200), page("http://a/1", 404)});
  liveView view;
  view.select(1, "");
  view.refresh(mu, s);
  ASSERT_TRUE(view.recordAt(mu, s, 0));
  EXPECT_EQ(view.recordAt(mu, s, 0)->InputURL, "http://a/1");
  for (int row : {-1, 1, 2})
    EXPECT_FALSE(view.recordAt(mu, s, row)) << row;
  // Until the next refresh, rows of a replaced list give nothing.
  spider::RunOutcome done;
  done.Results = {page("http://a/x", 404), page("http://a/y", 404)};
  finishRunLocked(s, done);
  EXPECT_FALSE(view.recordAt(mu, s, 0));
  view.refresh(mu, s);
  EXPECT_EQ(view.recordAt(mu, s, 1)->InputURL, "http://a/y");
}

TEST(LiveView, TickViewOnlyWhenDirty) {
  std::mutex mu;
  runState s = WithResults({page("http://a/1", 404), page("http://a/2", 200)});
  s.lastProgress.Done = 2;
  s.lastError = "LL-E402: x";
  liveView view;
  view.select(1, "");
  auto v = takeTickView(mu, s, view);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->rows, 1u);
  EXPECT_EQ(v->counts.total, 2);
  EXPECT_EQ(v->counts.broken, 1);
  EXPECT_EQ(v->progress.Done, 2);
  EXPECT_EQ(v->error, "LL-E402: x");
  EXPECT_FALSE(s.uiDirty);
  EXPECT_FALSE(takeTickView(mu, s, view));
  appendResultLocked(s, page("http://a/3", 404));
  v = takeTickView(mu, s, view);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->rows, 2u);
  EXPECT_EQ(v->counts.broken, 2);
}

TEST(LiveView, CallbacksFromManyThreadsMeetTheTicks) {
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
  liveView view;
  view.select(1, "");
  std::size_t seen = 0;
  while (seen < kThreads * kEach) {
    if (auto v = takeTickView(uiMu, uiState, view)) seen = v->rows;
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
