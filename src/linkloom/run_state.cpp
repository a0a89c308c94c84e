#include "linkloom/run_state.h"

#include <algorithm>
#include <charconv>
#include <thread>
#include <utility>

#include "linkloom/fold_search.h"
#include "spider/base/ascii.h"

namespace linkloom {

std::mutex& uiMu = *new std::mutex;
runState& uiState = *new runState;

namespace {

spider::Progress startProgress(std::string_view status) {
  spider::Progress p;
  p.Status = std::string(status);
  return p;
}

// Tests records against one filter and search. A search without blanks cannot span the
// blanks that join the searched fields, so it looks in each field in place; one with
// blanks looks in the joined text, built in a reused buffer.
class rowMatcher {
 public:
  rowMatcher(int filterIdx, const std::string& searchText)
      : filter_(filterIdx),
        search_(!searchText.empty()),
        spans_(searchText.find(' ') != std::string::npos),
        finder_(searchText) {}

  bool shows(const spider::PageResult& r) {
    if (!filterShows(filter_, r)) return false;
    if (!search_) return true;
    char status[24];
    auto [end, ec] = std::to_chars(status, status + sizeof status, r.StatusCode);
    std::string_view code(status, static_cast<std::size_t>(end - status));
    if (spans_) {
      joined_.clear();
      joined_.append(r.InputURL).append(" ").append(r.FinalURL).append(" ").append(r.Title);
      joined_ += ' ';
      for (std::size_t i = 0; i < r.Issues.size(); ++i) {
        if (i > 0) joined_ += ' ';
        joined_ += r.Issues[i];
      }
      joined_.append(" ").append(code);
      return finder_.foundIn(joined_);
    }
    if (finder_.foundIn(r.InputURL)) return true;
    if (r.FinalURL != r.InputURL && finder_.foundIn(r.FinalURL)) return true;
    if (finder_.foundIn(r.Title)) return true;
    for (const std::string& issue : r.Issues)
      if (finder_.foundIn(issue)) return true;
    return finder_.foundIn(code);
  }

 private:
  int filter_;
  bool search_;
  bool spans_;
  foldedFinder finder_;
  std::string joined_;
};

}  // namespace

void appendResult(spider::PageResult r) {
  std::lock_guard lock(uiMu);
  appendResultLocked(uiState, std::move(r));
}

void appendResultLocked(runState& s, spider::PageResult r) {
  countResult(s.counts, r);
  s.allResults.push_back(std::move(r));
  s.uiDirty = true;
}

void storeProgress(spider::Progress p) {
  std::lock_guard lock(uiMu);
  uiState.lastProgress = std::move(p);
  uiState.uiDirty = true;
}

bool filterShows(int filterIdx, const spider::PageResult& r) {
  switch (filterIdx) {
    case 1:
      return r.StatusCode >= 400 || r.RedirectLoop;
    case 2:
      return r.RedirectHops >= 1 || (r.StatusCode >= 300 && r.StatusCode <= 399);
    case 3:
      return !r.Issues.empty();
    case 4:
      return r.IsNoindex;
    case 5:
      return r.IsDead || r.IsParked;
    default:
      return true;
  }
}

bool isRetryable(const spider::PageResult& r) {
  return r.IsDead || r.StatusCode >= 500 || r.StatusCode == 429;
}

std::string searchTextOf(std::string_view boxText) {
  return caseFolded(spider::TrimASCIISpace(boxText));
}

void setViewLocked(runState& s, int filterIdx, std::string searchText) {
  s.filterIdx = filterIdx;
  s.searchText = std::move(searchText);
  s.rowsStale = true;
}

std::size_t refreshRows(std::mutex& mu, runState& s) {
  std::unique_lock lock(mu);
  rowMatcher matcher(s.filterIdx, s.searchText);
  bool rebuild = s.rowsStale || s.rowsGen != s.resultsGen;
  std::uint64_t gen = s.resultsGen;
  std::size_t next = rebuild ? 0 : s.rowsTested;
  std::vector<std::size_t> rebuilt;
  while (true) {
    if (s.resultsGen != gen) {  // the list was replaced between two slices: start over
      gen = s.resultsGen;
      rebuild = true;
      next = 0;
      rebuilt.clear();
    }
    std::vector<std::size_t>& out = rebuild ? rebuilt : s.filteredRows;
    const std::size_t end = std::min(s.allResults.size(), next + kRowsPerLock);
    for (; next < end; ++next)
      if (matcher.shows(s.allResults[next])) out.push_back(next);
    if (next == s.allResults.size()) break;
    lock.unlock();
    std::this_thread::yield();  // lets a waiting result callback in
    lock.lock();
  }
  if (rebuild) s.filteredRows.swap(rebuilt);
  s.rowsTested = next;
  s.rowsGen = gen;
  s.rowsStale = false;
  std::size_t n = s.filteredRows.size();
  lock.unlock();
  return n;  // `rebuilt` holds the old rows and is freed outside the lock
}

std::optional<tickView> takeTickView(std::mutex& mu, runState& s) {
  tickView v;
  {
    std::lock_guard lock(mu);
    if (!s.uiDirty) return std::nullopt;
    s.uiDirty = false;
    v.running = s.crawlRunning;
    v.progress = s.lastProgress;
    v.summary = s.lastSummary;
    v.counts = s.counts;
  }
  v.rows = refreshRows(mu, s);
  return v;
}

void countResult(resultCounts& c, const spider::PageResult& r) {
  ++c.total;
  c.broken += filterShows(1, r);
  c.redirects += filterShows(2, r);
  c.seoIssues += filterShows(3, r);
  c.noindex += filterShows(4, r);
  c.deadParked += filterShows(5, r);
  c.retryable += isRetryable(r);
}

resultCounts countResults(const std::vector<spider::PageResult>& results) {
  resultCounts c;
  for (const spider::PageResult& r : results)
    countResult(c, r);
  return c;
}

std::optional<spider::PageResult> resultAtRowLocked(const runState& s, int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= s.filteredRows.size()) return std::nullopt;
  std::size_t j = s.filteredRows[static_cast<std::size_t>(row)];
  if (j >= s.allResults.size()) return std::nullopt;
  return s.allResults[j];
}

void beginAuditLocked(runState& s, std::shared_ptr<spider::Engine> engine,
                      spider::CancelFunc cancel, std::string runDir) {
  s.crawlRunning = true;
  s.curEngine = std::move(engine);
  s.curCancel = std::move(cancel);
  s.allResults.clear();
  ++s.resultsGen;
  s.counts = resultCounts{};
  s.filteredRows.clear();
  s.rowsTested = 0;
  s.runDir = std::move(runDir);
  s.lastSummary = spider::Summary{};
  s.lastProgress = startProgress("Starting...");
  s.uiDirty = true;
}

void beginRetryLocked(runState& s, std::shared_ptr<spider::Engine> engine,
                      spider::CancelFunc cancel) {
  s.crawlRunning = true;
  s.curEngine = std::move(engine);
  s.curCancel = std::move(cancel);
  s.lastProgress = startProgress("Retrying failed...");
  s.uiDirty = true;
}

void finishRunLocked(runState& s, spider::RunOutcome outcome) {
  if (!outcome.Error) {
    s.allResults = std::move(outcome.Results);
    ++s.resultsGen;
    s.counts = countResults(s.allResults);
    s.lastSummary = outcome.Totals;
  }
  s.crawlRunning = false;
  s.curEngine.reset();
  s.curCancel = nullptr;
  s.uiDirty = true;
}

}  // namespace linkloom
