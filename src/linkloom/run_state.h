// The run state the Home page shows, shared between the UI thread and a run's tasks,
// and the rules that turn it into list rows and counts. Everything in `runState` is
// read and written only while holding `uiMu`. Portable: no window is touched here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spider/base/context.h"
#include "spider/base/types.h"
#include "spider/crawl/engine.h"
#include "spider/report/summary.h"

namespace linkloom {

// The number of filters: All, Broken, Redirects, SEO Issues, Noindex, Dead/Parked.
inline constexpr int kFilterCount = 6;

// Counts over a whole result list, whatever the filter and search.
struct resultCounts {
  std::int64_t total = 0, broken = 0, redirects = 0, seoIssues = 0, noindex = 0, deadParked = 0,
               retryable = 0;
  bool operator==(const resultCounts&) const = default;
};

// Adds one record to counts.
void countResult(resultCounts& c, const spider::PageResult& r);

// The counts of a whole list.
resultCounts countResults(const std::vector<spider::PageResult>& results);

// The shared run state and the view state of the results list.
struct runState {
  bool crawlRunning = false;                   // a run task exists
  std::shared_ptr<spider::Engine> curEngine;   // the running task's engine, or null
  spider::CancelFunc curCancel;                // its context's cancel function, or empty
  std::vector<spider::PageResult> allResults;  // records in arrival order
  std::uint64_t resultsGen = 0;                // changes whenever allResults is cleared or replaced
  resultCounts counts;                         // counts over allResults, kept by every change
  spider::Progress lastProgress;               // the latest progress report
  spider::Summary lastSummary;                 // the summary of the last finished run
  std::string runDir;                          // the current run folder, UTF-8; "" before any
  bool uiDirty = false;                        // set by every run change, cleared by the tick
  int filterIdx = 0;                           // selected filter, 0 to kFilterCount - 1
  std::string searchText;                      // trimmed and case-folded search; "" for none
  std::vector<std::size_t> filteredRows;       // indices into allResults shown by the list
  bool rowsStale = true;       // filter or search changed since the rows were built
  std::size_t rowsTested = 0;  // allResults[0, rowsTested) were tested for filteredRows
  std::uint64_t rowsGen = 0;   // the resultsGen filteredRows were built for
};

// The one lock of the shared run state (not re-entrant). Never destroyed, like the
// state itself, so a run task still ending while the process exits finds both intact.
extern std::mutex& uiMu;
// The process's shared run state; hold uiMu.
extern runState& uiState;

// A run's result callback: appends a record to uiState and marks it dirty, under uiMu.
// Safe from any thread; the next timer tick tests it for the list's rows.
void appendResult(spider::PageResult r);

// Appends a record to `s.allResults`, counts it and marks the state dirty; the caller
// holds uiMu.
void appendResultLocked(runState& s, spider::PageResult r);

// A run's progress callback: stores the report in uiState and marks it dirty, under
// uiMu. Safe from any thread.
void storeProgress(spider::Progress p);

// Whether filter `filterIdx` shows `r`; an index outside 0 to 5 shows everything.
bool filterShows(int filterIdx, const spider::PageResult& r);

// Whether a retry may pass for `r`: dead, status 500 or more, or 429.
bool isRetryable(const spider::PageResult& r);

// The search box text as searched for: trimmed of white space and case-folded.
std::string searchTextOf(std::string_view boxText);

// Selects a filter and a search (already trimmed and case-folded); the next refreshRows
// rebuilds. The caller holds uiMu.
void setViewLocked(runState& s, int filterIdx, std::string searchText);

// Brings `s.filteredRows` up to date and gives their number. A row shows a record its
// filter shows and whose searched text, case-folded, contains the search: InputURL,
// FinalURL, Title, the issues joined with blanks and the status code, joined by single
// blanks. While the filter, the search and the result list stay, only records appended
// since the last call are tested; otherwise the rows are rebuilt in one pass, matching
// in place without allocating per record. Takes `mu` itself, in slices of at most
// kRowsPerLock records, so result callbacks wait no longer than one slice.
std::size_t refreshRows(std::mutex& mu, runState& s);

// The most records refreshRows tests in one hold of the lock.
inline constexpr std::size_t kRowsPerLock = 16384;

// What a timer tick shows, copied out of the run state.
struct tickView {
  bool running = false;
  spider::Progress progress;
  spider::Summary summary;
  resultCounts counts;
  std::size_t rows = 0;
};

// A timer tick's work on the run state: when it is dirty, clears that, copies what the
// screen shows and refreshes the rows; nothing when it is not dirty.
std::optional<tickView> takeTickView(std::mutex& mu, runState& s);


// A copy of the record shown at list row `row`, or none for a row outside the
// filtered rows or a stale index; the caller holds uiMu.
std::optional<spider::PageResult> resultAtRowLocked(const runState& s, int row);

// The state of a new audit: running, the given engine and cancel function, no results,
// no rows, zero counts and summary, the "Starting..." progress, dirty. Filter and search stay.
void beginAuditLocked(runState& s, std::shared_ptr<spider::Engine> engine,
                      spider::CancelFunc cancel, std::string runDir);

// The state of a new retry: running with the engine and cancel function, the
// "Retrying failed..." progress, dirty; results, rows, summary and run folder stay.
void beginRetryLocked(runState& s, std::shared_ptr<spider::Engine> engine,
                      spider::CancelFunc cancel);

// The end of a run task in one step: with an outcome that has no error its records and
// summary replace the streamed ones and are counted once; in every case not running, no
// engine, dirty.
void finishRunLocked(runState& s, spider::RunOutcome outcome);

}  // namespace linkloom
