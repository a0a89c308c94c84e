#include "spider/crawl/crawl_queue.h"

#include <limits>

namespace spider {

crawlQueue::crawlQueue(int64_t maxURLs, std::size_t seedCount)
    : maxURLs_(maxURLs), visited_(seedCount * 2) {}

bool crawlQueue::acceptLocked(const URLRef& url, int64_t depth) {
  // Tested before the insert, so a URL refused by the limit is not marked as visited.
  if (maxURLs_ > 0 && accepted_ >= maxURLs_) return false;
  auto [id, added] = visited_.insert(url);
  if (!added) return false;
  // Larger depths are clamped, as an entry stores 32 bits.
  constexpr int64_t kMaxDepth = std::numeric_limits<std::int32_t>::max();
  queue_.push_back({id, static_cast<std::int32_t>(depth < kMaxDepth ? depth : kMaxDepth)});
  ++accepted_;
  return true;
}

bool crawlQueue::enqueue(const URLRef& url, int64_t depth) {
  bool accepted;
  {
    std::lock_guard lock(mu_);
    accepted = acceptLocked(url, depth);
  }
  if (accepted) cond_.notify_one();
  return accepted;
}

std::size_t crawlQueue::commitLocked() {
  std::size_t accepted = 0;
  for (auto it = finished_.begin(); it != finished_.end() && it->first == nextTurn_;
       it = finished_.erase(it), ++nextTurn_) {
    for (const URLRef& link : it->second.links) {
      if (maxURLs_ > 0 && accepted_ >= maxURLs_) break;
      if (acceptLocked(link, it->second.depth)) ++accepted;
    }
  }
  return accepted;
}

bool crawlQueue::limitReached() {
  std::lock_guard lock(mu_);
  return maxURLs_ > 0 && accepted_ >= maxURLs_;
}

std::optional<crawlTask> crawlQueue::take(const std::function<bool()>& halted) {
  std::unique_lock lock(mu_);
  while (queue_.empty() && inFlight_ >= 1 && !halted())
    cond_.wait(lock);
  if (halted() || queue_.empty()) {
    lock.unlock();
    cond_.notify_all();
    return std::nullopt;
  }
  entry e = queue_.front();
  queue_.pop_front();
  ++inFlight_;
  crawlTask task{visited_.at(e.id).str(), e.depth, e.id};
  return task;
}

void crawlQueue::finish(const crawlTask& task, std::vector<URLRef> links) {
  bool drained;
  std::size_t accepted;
  {
    std::lock_guard lock(mu_);
    --inFlight_;
    if (maxURLs_ > 0 && accepted_ >= maxURLs_) links.clear();
    finished_.emplace(task.seq, finishedTask{task.depth + 1, std::move(links)});
    accepted = commitLocked();
    drained = queue_.empty() && inFlight_ == 0;
  }
  if (drained || accepted > 1) {
    cond_.notify_all();
  } else if (accepted == 1) {
    cond_.notify_one();
  }
}

// Passing through the lock ensures that a worker which just saw `halted` return false is already
// waiting when the notification comes, so it cannot miss it.
void crawlQueue::wakeAll() {
  { std::lock_guard lock(mu_); }
  cond_.notify_all();
}

crawlQueue::counts crawlQueue::snapshot() {
  std::lock_guard lock(mu_);
  return {static_cast<int64_t>(queue_.size()), accepted_};
}

}  // namespace spider
