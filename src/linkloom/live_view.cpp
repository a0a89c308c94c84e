/*
 * Keeps a case-folded copy of the results' searchable text and the list of rows that pass the
 * current filter and search. A refresh copies new records under the caller's mutex, then counts
 * bytes and tests records without it, so the crawl is held up only for the copying. Entry k stands
 * for record k of allResults, which lets a row lead back to its record. A new resultsGen discards
 * the copy and starts again.
 */
#include "linkloom/live_view.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <thread>
#include <utility>

#include "linkloom/fold_search.h"
#include "spider/base/ascii.h"

namespace linkloom {

std::string searchTextOf(std::string_view boxText) {
  return caseFolded(spider::TrimASCIISpace(boxText));
}

// Only marks the rows as outdated; they are rebuilt by the next refresh.
void liveView::select(int filterIdx, std::string searchText) {
  filter_ = filterIdx;
  search_ = std::move(searchText);
  stale_ = true;
}

// counted_ carries over between calls, so a record's bytes are counted once.
void liveView::countNewBytes() {
  for (; counted_ < entries_.size(); ++counted_) {
    const entry& e = entries_[counted_];
    const char* p = blocks_[e.block].data() + e.offset;
    for (std::uint32_t i = 0; i < e.length; ++i)
      ++byteCounts_[static_cast<unsigned char>(p[i])];
  }
}

// Looks for the search text's rarest byte with memchr and compares the whole text only there. The
// search text must not be empty.
const char* liveView::findSearch(const char* from, const char* to) const {
  const std::size_t n = search_.size();
  if (static_cast<std::size_t>(to - from) < n) return nullptr;
  const char rare = search_[searchPick_];
  const char* p = from + searchPick_;
  // With 10 bytes of text, a search of 3 and the pick at 1, stop is offset 9: the byte may be at 8
  // at the latest, for a match covering 7 to 9.
  const char* stop = to - (n - searchPick_) + 1;  // one past the last place `rare` may be
  while (p < stop) {
    const void* hit =
        std::memchr(p, static_cast<unsigned char>(rare), static_cast<std::size_t>(stop - p));
    if (!hit) return nullptr;
    const char* at = static_cast<const char*>(hit) - searchPick_;
    if (std::memcmp(at, search_.data(), n) == 0) return at;
    p = static_cast<const char*>(hit) + 1;
  }
  return nullptr;
}

void liveView::testNew() {
  // Filter f owns bit f - 1, as set in add: filter 3 tests 1 << 2 = 4. Filter 0 gives no bit and
  // lets every record through.
  const auto filterBit =
      static_cast<std::uint8_t>(filter_ >= 1 && filter_ < kFilterCount ? 1u << (filter_ - 1) : 0u);
  std::size_t i = rowsTested_;
  while (i < entries_.size()) {
    // One block at a time: its texts lie one after the other, so the search runs over
    // them in one sweep instead of record by record.
    const std::uint32_t block = entries_[i].block;
    std::size_t j = i;
    while (j < entries_.size() && entries_[j].block == block)
      ++j;
    const char* base = blocks_[block].data();
    const char* end = base + entries_[j - 1].offset + entries_[j - 1].length;
    const char* hit = search_.empty() ? nullptr : findSearch(base + entries_[i].offset, end);
    for (std::size_t k = i; k < j; ++k) {
      const entry& e = entries_[k];
      const char* entryEnd = base + e.offset + e.length;
      bool found = search_.empty();
      // hit is the first match not yet passed, so it belongs to this record if it starts before
      // the record's end. The search resumes after the record, which lists it once however many
      // matches it holds.
      if (hit && hit < entryEnd) {
        found = true;
        hit = findSearch(entryEnd, end);
      }
      if (found && (!filterBit || (e.filters & filterBit))) rows_.push_back(k);
      if (!hit && !search_.empty()) break;  // nothing further in this block
    }
    i = j;
  }
  rowsTested_ = entries_.size();
}

void liveView::add(const spider::PageResult& r) {
  // Folded text grows at most threefold; a record too long for the current block starts
  // a new one, sized for it when it is longer than a block.
  std::size_t most = 3 * (r.InputURL.size() + r.FinalURL.size() + r.Title.size() + 33);
  for (const std::string& issue : r.Issues)
    most += 3 * issue.size() + 1;
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < most) {
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(kTextBlockBytes, most));
  }
  std::string& block = blocks_.back();
  entry e;
  e.block = static_cast<std::uint32_t>(blocks_.size() - 1);
  e.offset = static_cast<std::uint32_t>(block.size());
  appendCaseFolded(block, r.InputURL);
  block += ' ';
  appendCaseFolded(block, r.FinalURL);
  block += ' ';
  appendCaseFolded(block, r.Title);
  block += ' ';
  for (std::size_t i = 0; i < r.Issues.size(); ++i) {
    if (i > 0) block += ' ';
    appendCaseFolded(block, r.Issues[i]);
  }
  block += ' ';
  char code[24];
  auto [end, ec] = std::to_chars(code, code + sizeof code, r.StatusCode);
  block.append(code, end);
  e.length = static_cast<std::uint32_t>(block.size() - e.offset);
  // The zero byte keeps a match from running from one record's text into the next. It is left out
  // of e.length.
  block += '\0';
  for (int f = 1; f < kFilterCount; ++f)
    if (filterShows(f, r)) e.filters |= static_cast<std::uint8_t>(1u << (f - 1));
  entries_.push_back(e);
}

void liveView::copyNew(std::mutex& mu, const runState& s) {
  std::unique_lock lock(mu);
  // Limits one refresh. With 250 per refresh and 100 per lock, 1000 waiting records are copied as
  // 100, 100 and 50, and behind_ stays set for the next tick.
  std::size_t until = entries_.size() + kRecordsPerRefresh;
  while (true) {
    // Tested again after each relock, because the results may have been replaced while the mutex
    // was free.
    if (s.resultsGen != gen_) {
      until = kRecordsPerRefresh;
      gen_ = s.resultsGen;
      entries_.clear();
      blocks_.clear();
      byteCounts_ = {};
      counted_ = 0;
      stale_ = true;
    }
    const std::size_t total = s.allResults.size();
    const std::size_t end = std::min({total, entries_.size() + kRecordsPerLock, until});
    for (std::size_t j = entries_.size(); j < end; ++j)
      add(s.allResults[j]);
    behind_ = end < total;
    if (end == total || end == until) return;
    lock.unlock();
    std::this_thread::yield();  // lets a waiting result callback in
    lock.lock();
  }
}

std::size_t liveView::refresh(std::mutex& mu, const runState& s) {
  copyNew(mu, s);
  // Must come before the pick below, which relies on these counts.
  countNewBytes();
  if (stale_) {
    rows_.clear();
    rowsTested_ = 0;
    stale_ = false;
    searchPick_ = 0;
    // Picks the rarest byte so memchr stops least often: for "seo" with counts 900, 1200 and 300
    // it picks index 2. Ties keep the earlier one.
    for (std::size_t i = 1; i < search_.size(); ++i) {
      if (byteCounts_[static_cast<unsigned char>(search_[i])] <
          byteCounts_[static_cast<unsigned char>(search_[searchPick_])])
        searchPick_ = i;
    }
  }
  testNew();
  return rows_.size();
}

std::optional<spider::PageResult> liveView::recordAt(std::mutex& mu, const runState& s,
                                                     int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return std::nullopt;
  const std::size_t j = rows_[static_cast<std::size_t>(row)];
  std::lock_guard lock(mu);
  // After a change of generation the index would point into a different set of results, so no
  // record is returned.
  if (s.resultsGen != gen_ || j >= s.allResults.size()) return std::nullopt;
  return s.allResults[j];
}

std::optional<tickView> takeTickView(std::mutex& mu, runState& s, liveView& view) {
  tickView v;
  {
    std::lock_guard lock(mu);
    // A view that is still behind needs another tick even when nothing new was reported.
    if (!s.uiDirty && !view.behind()) return std::nullopt;
    s.uiDirty = false;
    v.running = s.crawlRunning;
    v.progress = s.lastProgress;
    v.summary = s.lastSummary;
    v.error = s.lastError;
    v.report = !s.reportPath.empty();
    v.counts = s.counts;
  }
  // refresh locks mu itself, so the scope above must have released it; std::mutex cannot be locked
  // twice by one thread.
  v.rows = view.refresh(mu, s);
  return v;
}

}  // namespace linkloom
