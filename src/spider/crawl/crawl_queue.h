// The work queue of one crawl run: a first-in-first-out list of tasks, the visited set
// of every URL ever accepted, the accepted and in-flight counts, the links of finished
// tasks that wait for their turn, and the condition that idle workers wait on. One lock
// guards all of it and is held only briefly; nothing is called while it is held except
// the caller's `halted` test.
//
// Links are queued in the order their pages were accepted, not in the order their
// fetches end, so a run accepts the URLs of a breadth-first walk by one worker, each at
// its shortest link distance from a seed, whatever the number of workers: the same
// set under a URL limit on every run of an unchanged site.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spider/crawl/urlset.h"

namespace spider {

// One queue entry: a normalised absolute URL and its link depth (0 for seeds and
// sitemap URLs, parent depth plus one for discovered links).
struct crawlTask {
  std::string url;
  int64_t depth = 0;
  std::uint32_t seq = 0;  // its place in the order of acceptance
};

class crawlQueue {
 public:
  // An empty queue that accepts at most `maxURLs` URLs (0 = no limit), with a visited
  // set sized for twice `seedCount` URLs.
  crawlQueue(int64_t maxURLs, std::size_t seedCount);
  crawlQueue(const crawlQueue&) = delete;
  crawlQueue& operator=(const crawlQueue&) = delete;

  // Accepts (url, depth) at the end of the queue and wakes one idle worker, unless the
  // URL limit is reached or the URL was accepted before. True when accepted. The
  // visited set and the accepted count change together, so a URL is accepted at most
  // once.
  bool enqueue(const URLRef& url, int64_t depth);
  bool enqueue(std::string_view url, int64_t depth) { return enqueue(URLRef(url), depth); }

  // True when a URL limit is set and the accepted count has reached it.
  bool limitReached();

  // Takes the next task for a worker and counts it in flight. While the queue is empty
  // but tasks are in flight (they may add links), waits until woken, unless `halted`
  // returns true. Returns nullopt when the worker should end: `halted` is true, or the
  // queue is empty with nothing in flight; all idle workers are then woken too.
  // `halted` must be cheap and must not block; it is called with the lock held.
  std::optional<crawlTask> take(const std::function<bool()>& halted);

  // Marks a task taken by `take` as finished, with the links of its page (none for a
  // page whose links are not followed) to be offered at its depth plus one. They are
  // offered, in order and until the URL limit is reached, once every task accepted
  // before this one has finished and offered its own. When that leaves the queue empty
  // with nothing in flight, wakes every idle worker so that they end.
  void finish(const crawlTask& task, std::vector<URLRef> links = {});

  // Wakes every idle worker so that it re-checks `halted`.
  void wakeAll();

  // The queue length and the accepted count, read together.
  struct counts {
    int64_t queued = 0;
    int64_t total = 0;
  };
  counts snapshot();

 private:
  struct entry {
    std::uint32_t id;  // the URL's id in visited_
    std::int32_t depth;
  };

  struct finishedTask {
    int64_t depth;
    std::vector<URLRef> links;
  };

  bool acceptLocked(const URLRef& url, int64_t depth);
  // Offers the links of every finished task whose turn has come; the number accepted.
  std::size_t commitLocked();

  const int64_t maxURLs_;
  std::mutex mu_;
  std::condition_variable cond_;
  urlSet visited_;
  std::deque<entry> queue_;
  int64_t accepted_ = 0;
  int64_t inFlight_ = 0;
  std::uint32_t nextTurn_ = 0;                      // seq of the task whose links come next
  std::map<std::uint32_t, finishedTask> finished_;  // finished tasks waiting for their turn
};

}  // namespace spider
