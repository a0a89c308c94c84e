// The crawl database of one audit as the audit run (audit_run) drives it: opened before
// the crawl, fed from the engine's result and sitemap callbacks, finished after the ten
// reports together with orphan_pages.txt and changes.txt. Nothing here can fail the run: every
// problem comes back as an error to log beside the outcome.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "spider/base/types.h"
#include "spider/crawl/engine.h"
#include "spider/crawl/summary.h"
#include "spider/report/report_data.h"
#include "spider/store/changes.h"
#include "spider/store/crawl_db.h"

namespace spider {

// What finishing the database produced.
struct RunDbOutcome {
  std::vector<apperr::Error> Errors;       // to log, in the order they arose
  std::optional<RunChanges> Changes;       // set when an earlier run was compared
  std::optional<std::string> ChangesLine;  // ChangesLine(*Changes) when set
  CrawlHistory History;                    // the orphans and changes, for report.html
};

class RunDatabase {
 public:
  // Starts the writer of `runDir`/crawl.sqlite for a run of `info`; when the file cannot
  // be made the run goes on without it and the error is the first of Finish's errors.
  // changes.txt compares with `compareWith` when given, else with the latest earlier
  // run of the same site and mode under `resultsBase`.
  RunDatabase(const std::filesystem::path& runDir, RunInfo info,
              const std::filesystem::path& resultsBase,
              std::optional<std::filesystem::path> compareWith);

  // The result callback's part: hands `r` to the writer. Any thread.
  void Add(PageResult r);
  // A sitemap callback for Engine::Run that records every listed URL.
  SitemapCallback SitemapRecorder();

  // For a run that failed: stops the writer and removes the database files it made,
  // so that the failed run leaves nothing behind in its folder.
  void Discard();

  // When the crawl is over: starts bringing the rows up to the final `results` on the
  // writer's thread, while the caller writes the ten reports. `results` must stay as
  // they are until Finish returns. Call once, before Finish.
  void Complete(const std::vector<PageResult>& results, const Summary& totals, bool stopped);
  // Waits for that, then writes orphan_pages.txt (Site Crawl with sitemaps on) and
  // changes.txt (no file without an earlier run to compare with). Call once.
  RunDbOutcome Finish();

 private:
  std::filesystem::path runDir_;
  RunInfo info_;
  std::filesystem::path resultsBase_;
  std::optional<std::filesystem::path> compareWith_;
  std::unique_ptr<CrawlDbWriter> writer_;  // null once finished
  bool stopped_ = false;
};

}  // namespace spider
