// The re-fetch of the failed pages of a finished run.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "spider/audit/fetcher.h"
#include "spider/base/context.h"
#include "spider/base/page_class.h"
#include "spider/crawl/engine.h"
#include "spider/crawl/site_scope.h"
#include "spider/crawl/url_filter.h"
#include "spider/crawl/worker_pool.h"
#include "spider/net/http.h"

namespace spider {

RunOutcome Engine::RetryFailed(const Context& ctx, std::vector<PageResult> results,
                               const ProgressCallback& onProgress, const Settings& settings) {
  Settings s = settings;
  Normalize(s);
  ApplyCPULimit(s);
  clearStop();

  // The site is that of the run's seeds, the records at depth 0.
  std::vector<std::string> seeds;
  for (const PageResult& r : results) {
    if (r.Depth == 0) seeds.push_back(r.InputURL);
  }
  std::shared_ptr<std::unordered_set<std::string>> siteHosts = SiteHostsOf(seeds);
  auto client = NewHTTPClient(s, sameSiteRule(siteHosts), seeds);
  if (!client) {
    Summary totals = ComputeSummary(results, 0);
    return {std::move(results), totals, client.error()};
  }
  auto filter = URLFilter::Make(s.IncludePatterns, s.ExcludePatterns);
  if (!filter) {
    Summary totals = ComputeSummary(results, 0);
    return {std::move(results), totals, filter.error()};
  }

  // In Site Crawl a redirect walk stops before the site's URLs the run would not request.
  robotsCache robots;
  RedirectGate gate;
  if (s.Mode == kModeSite) {
    gate = [&](const std::string& target) {
      return RedirectRefusal(ctx, **client, robots, *siteHosts, *filter, s, target);
    };
  }

  std::vector<std::size_t> failed;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (IsRetryableFailure(results[i])) failed.push_back(i);
  }
  if (failed.empty()) {
    Summary totals = ComputeSummary(results, 0);
    return {std::move(results), totals, std::nullopt};
  }

  const auto start = std::chrono::steady_clock::now();
  const auto total = static_cast<int64_t>(failed.size());
  std::atomic<std::size_t> next{0};
  std::atomic<int64_t> done{0};
  std::mutex resultsMu;

  auto work = [&] {
    for (;;) {
      const std::size_t k = next.fetch_add(1);
      if (k >= failed.size()) return;
      if (!waitIfPaused(ctx)) return;
      const std::size_t i = failed[k];
      std::string url;
      int64_t depth;
      {
        std::lock_guard lock(resultsMu);
        url = results[i].InputURL;
        depth = results[i].Depth;
      }
      PageResult fresh = FetchAndAudit(ctx, **client, url, depth, s, gate);
      {
        std::lock_guard lock(resultsMu);
        results[i] = std::move(fresh);
      }
      const int64_t d = done.fetch_add(1) + 1;
      if (onProgress) {
        Progress p;
        p.Queued = total - d;
        p.Done = d;
        p.Total = total;
        p.Paused = IsPaused();
        p.Status = std::string(kStatusRetrying);
        onProgress(std::move(p));
      }
    }
  };

  const int64_t workers = std::min<int64_t>(s.Workers < 1 ? 1 : s.Workers, total);
  runOnThreads(workers, work);

  EnrichCrossPage(ctx, results, client->get(), s);
  const int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
  Summary totals = ComputeSummary(results, elapsed);
  if (onProgress) {
    Progress p;
    p.Done = total;
    p.Total = total;
    p.Status = std::string(kStatusDone);
    onProgress(std::move(p));
  }
  return {std::move(results), totals, std::nullopt};
}

}  // namespace spider
