#include "linkloom/run_state.h"

#include <utility>

#include "spider/base/page_class.h"

namespace linkloom {

std::mutex& uiMu = *new std::mutex;
runState& uiState = *new runState;

namespace {

spider::Progress startProgress(std::string_view status) {
  spider::Progress p;
  p.Status = std::string(status);
  return p;
}

}  // namespace

void appendResult(spider::PageResult r) {
  std::lock_guard lock(uiMu);
  // The lock is already held here and is not re-entrant, so the work goes to the variant that does
  // not lock.
  appendResultLocked(uiState, std::move(r));
}

void appendResultLocked(runState& s, spider::PageResult r) {
  // Counting comes before the move on the next line, which leaves r without usable contents.
  countResult(s.counts, r);
  s.allResults.push_back(std::move(r));
  s.uiDirty = true;
}

void storeProgress(spider::Progress p) {
  std::lock_guard lock(uiMu);
  storeProgressLocked(uiState, std::move(p));
}

void storeProgressLocked(runState& s, spider::Progress p) {
  p.Paused = s.curEngine && s.curEngine->IsPaused();
  s.lastProgress = std::move(p);
  s.uiDirty = true;
}

bool filterShows(int filterIdx, const spider::PageResult& r) {
  switch (filterIdx) {
    case 1:
      return spider::IsBroken(r);
    case 2:
      return spider::IsRedirected(r);
    case 3:
      return spider::HasFindings(r);
    case 4:
      return r.IsNoindex;
    case 5:
      return spider::IsDeadOrParked(r);
    default:
      return true;
  }
}

void countResult(resultCounts& c, const spider::PageResult& r) {
  ++c.total;
  // Each bool adds 0 or 1, and one record can raise several counts, so they need not sum to total.
  c.broken += filterShows(1, r);
  c.redirects += filterShows(2, r);
  c.seoIssues += filterShows(3, r);
  c.noindex += filterShows(4, r);
  c.deadParked += filterShows(5, r);
  c.retryable += spider::IsRetryableFailure(r);
}

resultCounts countResults(const std::vector<spider::PageResult>& results) {
  resultCounts c;
  for (const spider::PageResult& r : results)
    countResult(c, r);
  return c;
}

void beginAuditLocked(runState& s, std::shared_ptr<spider::Engine> engine,
                      spider::CancelFunc cancel, std::string runDir) {
  s.crawlRunning = true;
  s.curEngine = std::move(engine);
  s.curCancel = std::move(cancel);
  s.allResults.clear();
  ++s.resultsGen;
  s.counts = resultCounts{};
  s.runDir = std::move(runDir);
  s.reportPath.clear();
  s.changesLine.clear();
  s.lastSummary = spider::Summary{};
  s.lastEnd = runEnd::completed;
  s.lastError.clear();
  s.lastProgress = startProgress("Starting...");
  s.uiDirty = true;
}

void beginRetryLocked(runState& s, std::shared_ptr<spider::Engine> engine,
                      spider::CancelFunc cancel) {
  s.crawlRunning = true;
  s.curEngine = std::move(engine);
  s.curCancel = std::move(cancel);
  s.lastError.clear();
  s.lastProgress = startProgress("Retrying failed...");
  s.uiDirty = true;
}

void finishRunLocked(runState& s, spider::RunOutcome outcome) {
  if (!outcome.Error) {
    // The final list replaces the streamed records, so the counts start again from zero instead of
    // being added twice. After an error the streamed records and their counts stay.
    s.allResults = std::move(outcome.Results);
    ++s.resultsGen;
    s.counts = countResults(s.allResults);
    s.lastSummary = outcome.Totals;
  } else {
    s.lastError = outcome.Error->Text();
  }
  s.crawlRunning = false;
  s.curEngine.reset();
  s.curCancel = nullptr;
  s.uiDirty = true;
}

}  // namespace linkloom
