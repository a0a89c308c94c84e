// The run state the Home page shows, shared between the UI thread and a run's tasks.
// Everything in `runState` is read and written only while holding `uiMu`. Portable: no
// window is touched here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "spider/base/context.h"
#include "spider/base/types.h"
#include "spider/crawl/engine.h"
#include "spider/crawl/summary.h"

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

// How the last run that could be carried out ended.
enum class runEnd { completed, stopped, limitReached };

// The shared run state.
struct runState {
  bool crawlRunning = false;                   // a run task exists
  std::shared_ptr<spider::Engine> curEngine;   // the running task's engine, or null
  spider::CancelFunc curCancel;                // its context's cancel function, or empty
  std::vector<spider::PageResult> allResults;  // records in arrival order
  std::uint64_t resultsGen = 0;                // changes whenever allResults is cleared or replaced
  resultCounts counts;                         // counts over allResults, kept by every change
  spider::Progress lastProgress;               // the latest progress report
  spider::Summary lastSummary;                 // the summary of the last finished run
  runEnd lastEnd = runEnd::completed;          // how the last finished run ended
  std::string lastError;                       // the error of the last finished run; "" for none
  std::string runDir;                          // the current run folder, UTF-8; "" before any
  std::string reportPath;                      // its report.html, UTF-8; "" until written
  std::string reportSite;                      // what the run audited, as its report names it
  std::string changesLine;                     // "N changes since ..." of the last audit, or ""
  bool uiDirty = false;                        // set by every run change, cleared by the tick
};

// The one lock of the shared run state (not re-entrant). Never destroyed, like the
// state itself, so a run task still ending while the process exits finds both intact.
extern std::mutex& uiMu;
// The process's shared run state; hold uiMu.
extern runState& uiState;

// A run's result callback: appends a record to uiState and marks it dirty, under uiMu.
// Safe from any thread; the next timer tick takes it into the list.
void appendResult(spider::PageResult r);

// Appends a record to `s.allResults`, counts it and marks the state dirty; the caller
// holds uiMu.
void appendResultLocked(runState& s, spider::PageResult r);

// A run's progress callback: stores the report in uiState and marks it dirty, under
// uiMu. Safe from any thread.
void storeProgress(spider::Progress p);

// Stores a progress report in `s` and marks it dirty, its pause flag taken from the
// running engine (a report made just before a Pause or Resume would undo what the
// window shows at once); the caller holds uiMu.
void storeProgressLocked(runState& s, spider::Progress p);

// Whether filter `filterIdx` shows `r`; an index outside 0 to 5 shows everything.
bool filterShows(int filterIdx, const spider::PageResult& r);

// The state of a new audit: running, the given engine and cancel function, no results,
// zero counts and summary, a completed end, no error, the "Starting..." progress, dirty.
void beginAuditLocked(runState& s, std::shared_ptr<spider::Engine> engine,
                      spider::CancelFunc cancel, std::string runDir);

// The state of a new retry: running with the engine and cancel function, the
// "Retrying failed..." progress, no error, dirty; results, summary and run folder stay.
void beginRetryLocked(runState& s, std::shared_ptr<spider::Engine> engine,
                      spider::CancelFunc cancel);

// The end of a run task in one step: with an outcome that has no error its records and
// summary replace the streamed ones and are counted once, otherwise the error is kept;
// in every case not running, no engine, dirty.
void finishRunLocked(runState& s, spider::RunOutcome outcome);

}  // namespace linkloom
