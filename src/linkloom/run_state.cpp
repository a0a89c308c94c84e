#include "linkloom/run_state.h"

#include <utility>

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

void joinInto(std::string& out, const std::vector<std::string>& parts, std::string_view sep) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
}

}  // namespace

void appendResult(spider::PageResult r) {
  std::lock_guard lock(uiMu);
  uiState.allResults.push_back(std::move(r));
  uiState.uiDirty = true;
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
  return spider::LowerASCII(spider::TrimASCIISpace(boxText));
}

std::string searchableText(const spider::PageResult& r) {
  std::string text = r.InputURL + " " + r.FinalURL + " " + r.Title + " ";
  joinInto(text, r.Issues, " ");
  text += " " + std::to_string(r.StatusCode);
  return spider::LowerASCII(text);
}

void rebuildFilteredLocked(runState& s) {
  s.filteredRows.clear();
  for (std::size_t j = 0; j < s.allResults.size(); ++j) {
    const spider::PageResult& r = s.allResults[j];
    if (!filterShows(s.filterIdx, r)) continue;
    if (!s.searchText.empty() && searchableText(r).find(s.searchText) == std::string::npos)
      continue;
    s.filteredRows.push_back(j);
  }
}

resultCounts countResults(const std::vector<spider::PageResult>& results) {
  resultCounts c;
  for (const spider::PageResult& r : results) {
    ++c.total;
    c.broken += filterShows(1, r);
    c.redirects += filterShows(2, r);
    c.seoIssues += filterShows(3, r);
    c.noindex += filterShows(4, r);
    c.deadParked += filterShows(5, r);
    c.retryable += isRetryable(r);
  }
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
  s.filteredRows.clear();
  s.runDir = std::move(runDir);
  s.reportPath.clear();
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
    s.lastSummary = outcome.Totals;
  }
  s.crawlRunning = false;
  s.curEngine.reset();
  s.curCancel = nullptr;
  s.uiDirty = true;
}

}  // namespace linkloom
