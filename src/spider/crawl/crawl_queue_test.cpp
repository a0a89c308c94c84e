#include "spider/crawl/crawl_queue.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace spider {
namespace {

// The halt check for takes that should end only for lack of work.
const std::function<bool()> kNever = [] { return false; };

TEST(CrawlQueue, AcceptsEachURLOnceInOrder) {
  crawlQueue q(0, 2);
  EXPECT_TRUE(q.enqueue("https://a.example/", 0));
  EXPECT_TRUE(q.enqueue("https://b.example/", 1));
  EXPECT_FALSE(q.enqueue("https://a.example/", 2));
  EXPECT_EQ(q.snapshot().queued, 2);
  EXPECT_EQ(q.snapshot().total, 2);
  auto first = q.take(kNever);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->url, "https://a.example/");
  EXPECT_EQ(first->depth, 0);
  auto second = q.take(kNever);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->url, "https://b.example/");
  EXPECT_EQ(second->depth, 1);
  // A URL taken from the queue stays visited.
  EXPECT_FALSE(q.enqueue("https://a.example/", 0));
  q.finish(*first);
  q.finish(*second);
  EXPECT_FALSE(q.take(kNever));
}

TEST(CrawlQueue, URLLimitCountsAcceptedURLs) {
  struct row {
    int64_t maxURLs;
    int offered;
    int64_t accepted;
  };
  for (const row& r : {row{3, 5, 3}, row{0, 5, 5}, row{1, 5, 1}, row{5, 5, 5}}) {
    crawlQueue q(r.maxURLs, 1);
    for (int i = 0; i < r.offered; ++i)
      q.enqueue("https://a.example/" + std::to_string(i), 0);
    EXPECT_EQ(q.snapshot().total, r.accepted) << "maxURLs " << r.maxURLs;
    // A maxURLs of 0 means no limit, so row{0, 5, 5} must not report one.
    EXPECT_EQ(q.limitReached(), r.maxURLs > 0 && r.accepted >= r.maxURLs)
        << "maxURLs " << r.maxURLs;
  }
}

// A page that finishes early waits with its links until every page accepted before
// it has offered its own: the queue holds the order of a walk by one worker.
TEST(CrawlQueue, LinksAreQueuedInTheOrderTheirPagesWereAccepted) {
  struct row {
    int64_t maxURLs;
    std::vector<std::string> want;
  };
  const row rows[] = {
      {0, {"https://a.example/a1", "https://a.example/b1", "https://a.example/b2"}},
      {4, {"https://a.example/a1", "https://a.example/b1"}},
  };
  for (const row& r : rows) {
    crawlQueue q(r.maxURLs, 2);
    q.enqueue("https://a.example/a", 0);
    q.enqueue("https://a.example/b", 0);
    auto a = q.take(kNever), b = q.take(kNever);
    ASSERT_TRUE(a && b);
    q.finish(*b, {URLRef("https://a.example/b1"), URLRef("https://a.example/b2")});
    EXPECT_EQ(q.snapshot().queued, 0) << "b's links came before a's";
    q.finish(*a, {URLRef("https://a.example/a1"), URLRef("https://a.example/b1")});
    std::vector<std::string> got;
    while (auto t = q.take(kNever)) {
      EXPECT_EQ(t->depth, 1) << t->url;
      got.push_back(t->url);
      q.finish(*t);
    }
    EXPECT_EQ(got, r.want) << "maxURLs " << r.maxURLs;
  }
}

TEST(CrawlQueue, IdleWorkerWaitsForLinksOfTaskInFlight) {
  crawlQueue q(0, 1);
  q.enqueue("https://a.example/", 0);
  auto seed = q.take(kNever);
  ASSERT_TRUE(seed);
  std::atomic<bool> gotTask{false};
  std::thread idle([&] {
    auto t = q.take(kNever);
    gotTask = t.has_value() && t->url == "https://a.example/next" && t->depth == 1;
    if (t) q.finish(*t);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  q.finish(*seed, {URLRef("https://a.example/next")});
  idle.join();
  EXPECT_TRUE(gotTask);
  EXPECT_FALSE(q.take(kNever));
}

TEST(CrawlQueue, LastFinishWakesAllIdleWorkers) {
  crawlQueue q(0, 1);
  q.enqueue("https://a.example/", 0);
  auto seed = q.take(kNever);
  ASSERT_TRUE(seed);
  std::vector<std::thread> idle;
  std::atomic<int> ended{0};
  for (int i = 0; i < 4; ++i) {
    idle.emplace_back([&] {
      if (!q.take(kNever)) ++ended;
    });
  }
  q.finish(*seed);
  for (auto& t : idle)
    t.join();
  EXPECT_EQ(ended, 4);
}

TEST(CrawlQueue, HaltedWorkersEndAfterWakeAll) {
  crawlQueue q(0, 1);
  q.enqueue("https://a.example/", 0);
  q.enqueue("https://a.example/2", 0);
  ASSERT_TRUE(q.take(kNever));
  std::atomic<bool> halted{false};
  std::function<bool()> isHalted = [&] { return halted.load(); };
  // The queue is not empty, but a halted worker takes nothing.
  halted = true;
  EXPECT_FALSE(q.take(isHalted));
  halted = false;
  ASSERT_TRUE(q.take(isHalted));
  std::thread idle([&] { EXPECT_FALSE(q.take(isHalted)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Set before wakeAll, or a woken worker could read false and wait again.
  halted = true;
  q.wakeAll();
  idle.join();
}

}  // namespace
}  // namespace spider
