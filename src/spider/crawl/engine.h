// The crawl engine: runs one audit from seed URLs to an enriched list of records, and
// re-fetches the failed pages of a finished run. The engine knows nothing of windows;
// its only outputs are the two callbacks and the returned values.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "apperr/error.h"
#include "spider/base/settings.h"
#include "spider/base/types.h"
#include "spider/crawl/summary.h"
#include "spider/net/http.h"
#include "spider/site/sitemap.h"

namespace spider {

class Context;

// A snapshot of a run's counters and status, given to the progress callback by value.
// In a crawl: Queued = tasks waiting, Done = results delivered, Total = URLs accepted
// into the queue, and one counter per Category of the delivered results (ParseCategory:
// an unknown text counts as an SEO issue). In a retry:
// Queued = failed pages not yet re-fetched, Done = re-fetched, Total = failed pages,
// the category counters 0.
struct Progress {
  int64_t Queued = 0;
  int64_t Done = 0;
  int64_t Total = 0;
  int64_t OK = 0;  // of Category "OK", not the 2xx count of Summary.Live
  int64_t Broken = 0;
  int64_t Redirect = 0;
  int64_t SEOIssue = 0;
  int64_t Noindex = 0;
  int64_t Dead = 0;
  int64_t Excluded = 0;  // distinct discovered URLs the include/exclude patterns left out
  int64_t Blocked = 0;   // distinct discovered URLs robots.txt disallowed
  bool Paused = false;
  std::string Status;  // "Crawling", "Analyzing", "Retrying failed" or "Done"
};

// Status texts of Progress.
inline constexpr std::string_view kStatusCrawling = "Crawling";
inline constexpr std::string_view kStatusAnalyzing = "Analyzing";
inline constexpr std::string_view kStatusRetrying = "Retrying failed";
inline constexpr std::string_view kStatusDone = "Done";

// Called with a copy of every delivered record, on worker threads, concurrently.
using ResultCallback = std::function<void(PageResult)>;
// Called with every progress snapshot, on worker threads and on the thread of Run,
// concurrently; reports may arrive slightly out of order.
using ProgressCallback = std::function<void(Progress)>;
// Called on the thread of Run with every sitemap collection the run reads, all of its
// URLs with the sitemap that listed each (also those the run does not crawl), before
// the crawl begins. In Site Crawl the URLs are in the form the crawl uses, without
// the parameters the settings strip.
using SitemapCallback = std::function<void(const SitemapCollection&)>;

// What Run and RetryFailed return: the records, their summary, and the error when the
// run could not be carried out.
struct RunOutcome {
  std::vector<PageResult> Results;
  Summary Totals;
  std::optional<apperr::Error> Error;
  // Things the caller logs, by their Text(), that did not stop the run (a cap reached).
  std::vector<apperr::Error> Notices = {};
};

// The notice of a run whose sitemaps took all kMaxSitemapFilesPerRun files.
apperr::Error SitemapFileLimitNotice();

// The pause and stop state of one run, shared between the caller (any thread may
// pause, resume or stop at any time) and the run's workers. Make a fresh Engine for
// every run and every retry; Run and RetryFailed clear the stop flag when they begin
// and leave the pause flag alone.
class Engine {
 public:
  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Makes every worker wait before taking its next task; fetches under way finish.
  void Pause();
  // Clears the pause and wakes every paused worker.
  void Resume();
  // True while paused.
  bool IsPaused();
  // How many workers wait in the pause now: each has ended its task under way and takes
  // no new one until Resume or Stop.
  int64_t WaitingWorkers();
  // Makes every worker end before its next task and wakes the paused ones; fetches
  // under way run to their end and are delivered. Harmless when repeated or late.
  void Stop();
  // True once Stop was called in the current run.
  bool IsStopped() const { return stopped.load(std::memory_order_acquire); }

  // Runs one audit of `inputs` (normally the output of ParseInputURLs) with a
  // normalised copy of `settings` in its crawl mode, delivering every record to
  // `onResult` and counter changes to `onProgress` (both may be empty). Cancelling
  // `ctx` stops the run like Stop and also aborts the fetches under way. Returns the
  // delivered records after cross-page enrichment, in delivery order, with their
  // Summary; a stopped run returns what was delivered until then. `onSitemap` (may be
  // empty) sees the sitemaps read for seeding. In Site Crawl the
  // discovered links and sitemap URLs lose the StripParamNames parameters (or their
  // query) and are queued only when the include/exclude patterns admit them; the
  // others are counted in Summary.Excluded and never fetched, like those robots.txt
  // disallows (Summary.Blocked). A redirect walk stops before a target of the site that
  // either rule refuses. Seeds are taken as they are. Fails, with no records and a zero Summary,
  // before any request when CheckRunSettings refuses the settings, on an unusable proxy setting
  // (the client's error), when no input is a valid URL, and in Sitemap Audit mode when the sitemaps
  // yield no URL.
  RunOutcome Run(const Context& ctx, const std::vector<std::string>& inputs,
                 const ResultCallback& onResult, const ProgressCallback& onProgress,
                 const Settings& settings, const SitemapCallback& onSitemap = nullptr);

  // Re-fetches the pages of a finished run that failed in a way that may be passing
  // (IsRetryableFailure of page_class.h), replacing each record in place, then enriches and
  // summarises the whole list again. No link following or pacing; in Site Crawl a redirect walk
  // stops, as in Run, before a URL of the site the patterns or robots.txt refuse. Cancelling `ctx`
  // aborts the fetches under way but does not wake paused workers: call Stop first.
  // Fails only when the HTTP client cannot be made or a URL pattern does not compile; the
  // list then comes back unchanged with its Summary at elapsed time 0.
  RunOutcome RetryFailed(const Context& ctx, std::vector<PageResult> results,
                         const ProgressCallback& onProgress, const Settings& settings);

  // Engine-internal: blocks while paused until Resume or Stop. True when the work may
  // go on, false when stopped or `ctx` has ended. A context that ends during the wait
  // does not wake it (a run's watcher turns the cancellation into Stop).
  bool waitIfPaused(const Context& ctx);

 private:
  void clearStop() { stopped.store(false, std::memory_order_release); }

  std::mutex mu;
  bool paused = false;
  int64_t waiting = 0;  // under mu
  std::condition_variable cond;
  std::atomic<bool> stopped{false};
};

// The rule by which a run's client tells the audited site's URLs: those whose
// siteHostKey is one of `siteHosts` (the keys of the seeds).
SiteRule sameSiteRule(std::shared_ptr<const std::unordered_set<std::string>> siteHosts);

// Engine-internal: the pause each crawl worker takes after each task, (100 - CPU
// limit) / 5 ms below a limit of 100 %, none at 100 %.
std::chrono::milliseconds pacingDelay(int64_t cpuLimitPct);

// Completes the findings that need all records, in place: duplicate titles and
// descriptions among live pages, canonical links to broken or redirecting results,
// and each page's broken links (internal ones from the results, external ones checked
// over the network when settings.CheckExternal is on and `client` is given, each
// distinct URL once, at most settings.Workers at a time). Every record is scored again.
// A cancelled context skips or cuts short the external checks only.
void EnrichCrossPage(const Context& ctx, std::vector<PageResult>& results, HTTPClient* client,
                     const Settings& settings);

// True when an external link counts as broken: HEAD (GET when HEAD answers 405 or
// 501) answers 400 or more, or the request cannot be made or fails. Redirects are not
// followed and count as not broken. The requests are OffSite: they never carry the
// audited site's headers or credentials.
bool isExternalBroken(const Context& ctx, HTTPClient& client, const std::string& url,
                      std::string_view userAgent);

}  // namespace spider
