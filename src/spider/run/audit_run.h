// One audit as both front ends run it: the crawl with its database written beside it,
// a retry of the failed pages when asked, then the files of the run folder; and the
// retry of a finished run's failed pages into its folder. The front ends bring the
// engine (which they pause and stop), their callbacks and what they print or show.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "spider/base/settings.h"
#include "spider/base/types.h"
#include "spider/crawl/engine.h"
#include "spider/report/html_report.h"
#include "spider/run/run_db.h"

namespace spider {

class Context;

// What a front end hears of a run. Every member may be empty.
struct AuditHooks {
  ResultCallback OnRecord;      // a copy of every delivered record, on worker threads
  ProgressCallback OnProgress;  // every progress snapshot, as Engine::Run gives them
  // On the run's thread, before each crawl step starts (the crawl, then the retry), with
  // the engine that step runs on: the one a stop or pause must reach from then on.
  std::function<void(Engine&)> OnEngine;
  // On the run's thread once the crawling is over, before any file is written; after it
  // no engine is running.
  std::function<void()> OnCrawlEnd;
};

// One new audit.
struct AuditPlan {
  std::vector<std::string> Seeds;  // as ParseInputURLs gave them
  Settings Used;
  std::filesystem::path RunDir;                      // the new, empty run folder (CreateRunDir)
  std::filesystem::path ResultsBase;                 // where the earlier runs are, for changes.txt
  std::optional<std::filesystem::path> CompareWith;  // the run changes.txt compares with
                                                     // instead of the latest earlier one
  bool RetryFailed = false;  // re-fetch the failed pages once the crawl is over
};

// The retry of a finished run's failed pages.
struct RetryPlan {
  std::vector<PageResult> Previous;  // the finished run's records
  Settings Used;
  std::filesystem::path RunDir;  // its folder, whose files are rewritten; empty: none
  std::string Site;              // what report.html names as audited
};

// What writing a finished crawl's files gave.
struct RunFiles {
  // The files that could not be written, each shown as its code, its catalogue text and
  // the detail ("LL-E106: Could not save the export file. (...)"): the ten reports or
  // report.html, then audit.xlsx.
  std::vector<apperr::Error> WriteErrors;
  RunDbOutcome Db;                   // the database's end, when there was one
  std::filesystem::path ReportPage;  // report.html when written, else empty
};

// How a run ended.
struct AuditEnd {
  // The records, totals and notices. With Error the crawl (or its retry) could not be
  // carried out: a new run then leaves no folder behind.
  RunOutcome Outcome;
  bool Stopped = false;  // a stop (or the cancellation of the context) ended the crawling early
  bool LimitReached = false;  // not stopped, and the URL limit kept URLs out (URLLimitReached)
  RunFiles Files;             // empty when Outcome.Error is set
};

// Runs the audit `plan` asks for on `crawl` (fresh, kept alive by the caller): crawls with
// the crawl database recording every record, retries the failed pages on a fresh engine
// when asked and the crawl was not stopped, then writes the files (WriteRunFiles).
// `ctx` is the run's context, whose cancellation the engine treats as Stop.
AuditEnd RunAudit(const Context& ctx, Engine& crawl, const AuditPlan& plan,
                  const AuditHooks& hooks);

// Re-fetches the failed pages of `plan.Previous` on `engine` and, when that could be
// done and the run has a folder, rewrites its files (report.html without history) and
// brings its crawl database up to the new records; a database that cannot be updated
// is one of Files.Db.Errors. OnRecord is not called.
AuditEnd RetryAudit(const Context& ctx, Engine& engine, RetryPlan plan, const AuditHooks& hooks);

// The files of a finished crawl in `runDir`, written side by side: the ten reports,
// audit.xlsx and the end of `db` (may be null), then report.html with what the database
// found once the database and the ten reports are done. A failure of the ten reports
// leaves out report.html. Every failure is a value; nothing here removes what was
// written.
RunFiles WriteRunFiles(const std::filesystem::path& runDir, const RunOutcome& run, bool stopped,
                       const ReportInfo& info, RunDatabase* db);

}  // namespace spider
