#include "spider/crawl/engine.h"

#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "apperr/codes.h"
#include "spider/audit/fetcher.h"
#include "spider/base/context.h"
#include "spider/base/cpugate.h"
#include "spider/base/page_class.h"
#include "spider/crawl/crawl_queue.h"
#include "spider/crawl/run_check.h"
#include "spider/crawl/site_scope.h"
#include "spider/crawl/url_filter.h"
#include "spider/crawl/worker_pool.h"
#include "spider/net/http.h"
#include "spider/site/robots.h"
#include "spider/site/sitemap.h"
#include "spider/url/normalize.h"
#include "spider/url/param_strip.h"
#include "spider/url/site_host.h"

namespace spider {
namespace {

using Clock = std::chrono::steady_clock;

int64_t elapsedMS(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The sitemap limit of one fetch: MaxURLs, 0 for no limit.
int sitemapLimit(int64_t maxURLs) {
  constexpr int64_t kIntMax = std::numeric_limits<int>::max();
  return static_cast<int>(maxURLs > kIntMax ? kIntMax : maxURLs);
}

// Distinct discovered URLs that a scope rule (the include/exclude patterns, robots.txt)
// left out. Holds hashes, not texts, and stops growing at kMaxCounted; seeds never
// count.
class leftOutCount {
 public:
  static constexpr std::size_t kMaxCounted = 1 << 20;

  explicit leftOutCount(const std::vector<std::string>& seeds) {
    for (const std::string& seed : seeds)
      seeds_.insert(hash(seed));
  }

  void Add(std::string_view url) {
    const std::size_t h = hash(url);
    std::lock_guard lock(mu_);
    if (seeds_.contains(h) || seen_.size() >= kMaxCounted) return;
    seen_.insert(h);
  }

  int64_t Count() {
    std::lock_guard lock(mu_);
    return static_cast<int64_t>(seen_.size());
  }

 private:
  static std::size_t hash(std::string_view url) { return std::hash<std::string_view>{}(url); }
  std::unordered_set<std::size_t> seeds_;
  std::mutex mu_;
  std::unordered_set<std::size_t> seen_;  // under mu_
};

// The state of one crawl run, shared by its workers.
class crawlRun {
 public:
  crawlRun(Engine& engine, const Context& ctx, HTTPClient& client, const Settings& settings,
           const ResultCallback& onResult, const ProgressCallback& onProgress, robotsCache& robots,
           std::size_t seedCount, std::shared_ptr<const std::unordered_set<std::string>> siteHosts,
           const URLFilter& filter, leftOutCount& excluded, leftOutCount& blocked)
      : engine_(engine),
        ctx_(ctx),
        client_(client),
        settings_(settings),
        onResult_(onResult),
        onProgress_(onProgress),
        siteMode_(settings.Mode == kModeSite),
        siteHosts_(std::move(siteHosts)),
        filter_(filter),
        excluded_(excluded),
        blocked_(blocked),
        robots_(robots),
        queue_(settings.MaxURLs, seedCount),
        pacing_(pacingDelay(settings.CPULimitPct)) {
    if (siteMode_) gate_ = [this](const std::string& target) { return gateRedirect(target); };
  }

  crawlQueue& queue() { return queue_; }
  std::vector<PageResult>& results() { return results_; }

  // Runs `count` workers and returns when all of them have ended.
  void runWorkers(int64_t count) {
    runOnThreads(count, [this] { work(); });
  }

  // The wake-up task: records that the context ended and wakes every idle worker.
  void contextEnded() {
    cancelled_.store(true);
    queue_.wakeAll();
  }

  void emitProgress(std::string_view status) {
    if (!onProgress_) return;
    crawlQueue::counts c = queue_.snapshot();
    Progress p;
    p.Queued = c.queued;
    p.Total = c.total;
    p.Done = done_.load();
    p.OK = delivered(PageCategory::kOK);
    p.Broken = delivered(PageCategory::kBroken);
    p.Redirect = delivered(PageCategory::kRedirect);
    p.SEOIssue = delivered(PageCategory::kSEOIssue);
    p.Noindex = delivered(PageCategory::kNoindex);
    p.Dead = delivered(PageCategory::kDeadParked);
    p.Excluded = excluded_.Count();
    p.Blocked = blocked_.Count();
    p.Paused = engine_.IsPaused();
    p.Status = std::string(status);
    onProgress_(std::move(p));
  }

 private:
  // Read under the queue lock, so it must not ask the context (which has a lock of
  // its own): the wake-up task records the cancellation in cancelled_ instead.
  bool halted() const { return engine_.IsStopped() || cancelled_.load(); }

  void work() {
    const std::function<bool()> isHalted = [this] { return halted(); };
    for (;;) {
      if (!engine_.waitIfPaused(ctx_)) return;
      std::optional<crawlTask> task = queue_.take(isHalted);
      if (!task) return;
      queue_.finish(*task, process(*task));
      if (pacing_.count() > 0 && ctx_.Sleep(pacing_) != ContextError::kNone) return;
    }
  }

  // Robots rules apply to discovered links only; seeds and sitemap URLs are never
  // skipped.
  bool robotsAllow(const crawlTask& task) {
    if (!siteMode_ || !settings_.RespectRobots || task.depth < 1) return true;
    return robotsAllowURL(task.url);
  }

  bool robotsAllowURL(const std::string& url) {
    return RobotsAllowURL(ctx_, client_, robots_, url, settings_.UserAgent);
  }

  // Stops a redirect walk before a target of the audited site that the crawl would not
  // request as a link: one the patterns leave out or robots.txt disallows.
  std::string_view gateRedirect(const std::string& target) {
    const std::string_view why =
        RedirectRefusal(ctx_, client_, robots_, *siteHosts_, filter_, settings_, target);
    if (why == kRedirectExcludedStatusText) excluded_.Add(target);
    if (why == kRedirectBlockedStatusText) blocked_.Add(target);
    return why;
  }

  // The links of `r` to follow, in page order: its same-site links that the patterns
  // admit, when the page is a live one above the depth limit in Site Crawl.
  std::vector<URLRef> linksToFollow(const PageResult& r, int64_t depth) {
    std::vector<URLRef> sameSite;
    if (!siteMode_ || depth >= settings_.MaxDepth) return sameSite;
    if (!IsLivePage(r)) return sameSite;
    {
      CpuPermit permit;
      sameSite.reserve(r.InternalURLs.size());
      // Links to one host come in runs: the key is made once per run.
      std::optional<std::string_view> lastPart;
      bool lastOnSite = false;
      for (const URLRef& link : r.InternalURLs) {
        const std::string_view part = siteHostPart(link.view());
        if (part != lastPart) {
          lastOnSite = siteHosts_->contains(siteHostKey(link.view()));
          lastPart = part;
        }
        if (!lastOnSite) continue;
        if (!filter_.Admits(link.view())) {
          excluded_.Add(link.view());
          continue;
        }
        sameSite.push_back(link);
      }
    }
    return sameSite;
  }

  // The delivered-results counter of a category.
  std::atomic<int64_t>& counterOf(PageCategory c) {
    return byCategory_[static_cast<std::size_t>(c)];
  }
  int64_t delivered(PageCategory c) { return counterOf(c).load(); }

  // Fetches and delivers one task; returns the links to follow from it.
  std::vector<URLRef> process(const crawlTask& task) {
    if (!robotsAllow(task)) {
      blocked_.Add(task.url);
      return {};
    }
    PageResult r = FetchAndAudit(ctx_, client_, task.url, task.depth, settings_, gate_);
    // Without its proxy the run cannot reach any page: it ends, failed.
    if (r.IsDead && client_.ProxyFailure()) {
      engine_.Stop();
      return {};
    }
    // A fetch aborted by a stop is not a finding about the page.
    if (r.ErrorCode == errcode::kCanceled && (halted() || ctx_.Done())) return {};
    std::vector<URLRef> links = linksToFollow(r, task.depth);
    std::atomic<int64_t>& byCategory = counterOf(ParseCategory(r.Category));
    {
      std::lock_guard lock(resultsMu_);
      if (onResult_) {
        results_.push_back(r);
      } else {
        results_.push_back(std::move(r));
      }
    }
    done_.fetch_add(1);
    byCategory.fetch_add(1);
    if (onResult_) onResult_(std::move(r));
    emitProgress(kStatusCrawling);
    return links;
  }

  Engine& engine_;
  const Context& ctx_;
  HTTPClient& client_;
  const Settings& settings_;
  const ResultCallback& onResult_;
  const ProgressCallback& onProgress_;
  const bool siteMode_;
  const std::shared_ptr<const std::unordered_set<std::string>> siteHosts_;
  const URLFilter& filter_;
  leftOutCount& excluded_;
  leftOutCount& blocked_;
  robotsCache& robots_;
  crawlQueue queue_;
  const std::chrono::milliseconds pacing_;
  RedirectGate gate_;  // Site Crawl only

  std::mutex resultsMu_;
  std::vector<PageResult> results_;

  std::atomic<bool> cancelled_{false};
  std::atomic<int64_t> done_{0};
  std::array<std::atomic<int64_t>, kPageCategoryCount> byCategory_{};
};

// The seeds of Sitemap Audit mode: the page URLs of every seed's sitemap, once each.
// A seed that is a site root stands for its "/sitemap.xml". `failure` receives the
// first sitemap's error.
std::vector<std::string> sitemapSeeds(Engine& engine, const Context& ctx, HTTPClient& client,
                                      const Settings& s, SitemapFileBudget& files,
                                      const std::vector<std::string>& seeds,
                                      const SitemapCallback& onSitemap,
                                      std::optional<apperr::Error>& failure) {
  std::vector<std::string> collected;
  std::unordered_set<std::string> seen;
  for (const std::string& seed : seeds) {
    if (ctx.Done() || engine.IsStopped()) break;
    std::string address = seed;
    if (std::optional<URL> u = ParseURL(seed); u && (u->path.empty() || u->path == "/")) {
      address = Origin(*u) + "/sitemap.xml";
    }
    SitemapCollection got = FetchSitemapRecursive(ctx, client, address, s.UserAgent,
                                                  sitemapLimit(s.MaxURLs), {s.Workers, files});
    if (onSitemap) onSitemap(got);
    if (got.Error && !failure) failure = std::move(got.Error);
    for (std::string& url : got.URLs) {
      if (seen.insert(url).second) collected.push_back(std::move(url));
    }
  }
  return collected;
}

// The extra seeds of Site Crawl mode: each seed's robots.txt is fetched (filling the
// cache), and with AutoSitemap the same-site URLs of its sitemaps are collected.
// They are discovered URLs: their parameters are stripped and the include/exclude
// patterns apply to them.
std::vector<std::string> siteSeeds(Engine& engine, const Context& ctx, HTTPClient& client,
                                   const Settings& s, robotsCache& robots, SitemapFileBudget& files,
                                   const std::unordered_set<std::string>& siteHosts,
                                   const URLFilter& filter, leftOutCount& excluded,
                                   const std::vector<std::string>& seeds,
                                   const SitemapCallback& onSitemap) {
  std::vector<std::string> extra;
  for (const std::string& seed : seeds) {
    if (ctx.Done() || engine.IsStopped()) break;
    auto rules = robots.GetOrFetch(ctx, client, seed, s.UserAgent);
    if (!s.AutoSitemap) continue;
    std::vector<std::string> maps = rules->Sitemaps;
    if (maps.empty()) {
      std::optional<URL> u = ParseURL(seed);
      if (!u) continue;
      maps.push_back(Origin(*u) + "/sitemap.xml");
    }
    for (const std::string& map : maps) {
      SitemapCollection got = FetchSitemapRecursive(ctx, client, map, s.UserAgent,
                                                    sitemapLimit(s.MaxURLs), {s.Workers, files});
      for (std::string& url : got.URLs)
        url = StripParams(url, s.StripParamNames, s.StripQuery);
      if (onSitemap) onSitemap(got);
      for (std::string& url : got.URLs) {
        if (!siteHosts.contains(siteHostKey(url))) continue;
        if (filter.Admits(url)) {
          extra.push_back(std::move(url));
        } else {
          excluded.Add(url);
        }
      }
    }
  }
  return extra;
}

}  // namespace

SiteRule sameSiteRule(std::shared_ptr<const std::unordered_set<std::string>> siteHosts) {
  return [hosts = std::move(siteHosts)](std::string_view url) {
    return hosts->contains(siteHostKey(url));
  };
}

std::chrono::milliseconds pacingDelay(int64_t cpuLimitPct) {
  if (cpuLimitPct >= 100) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds((100 - cpuLimitPct) / 5);
}

void Engine::Pause() {
  std::lock_guard lock(mu);
  paused = true;
}

void Engine::Resume() {
  {
    std::lock_guard lock(mu);
    paused = false;
  }
  cond.notify_all();
}

bool Engine::IsPaused() {
  std::lock_guard lock(mu);
  return paused;
}

int64_t Engine::WaitingWorkers() {
  std::lock_guard lock(mu);
  return waiting;
}

void Engine::Stop() {
  stopped.store(true, std::memory_order_release);
  {
    std::lock_guard lock(mu);
    paused = false;
  }
  cond.notify_all();
}

bool Engine::waitIfPaused(const Context& ctx) {
  // The context has a lock of its own, so it is asked only while mu is not held. A
  // cancellation does not wake this wait; the run's watcher turns it into Stop.
  if (ctx.Done()) return false;
  {
    std::unique_lock lock(mu);
    ++waiting;
    cond.wait(lock, [&] { return !paused || IsStopped(); });
    --waiting;
  }
  return !IsStopped() && !ctx.Done();
}

RunOutcome Engine::Run(const Context& ctx, const std::vector<std::string>& inputs,
                       const ResultCallback& onResult, const ProgressCallback& onProgress,
                       const Settings& settings, const SitemapCallback& onSitemap) {
  Settings s = settings;
  Normalize(s);
  if (auto checked = CheckRunSettings(s); !checked) return {{}, Summary{}, checked.error()};
  auto filter = URLFilter::Make(s.IncludePatterns, s.ExcludePatterns);
  if (!filter) return {{}, Summary{}, filter.error()};
  ApplyCPULimit(s);
  clearStop();

  std::vector<std::string> seeds;
  {
    std::unordered_set<std::string> seen;
    for (const std::string& in : inputs) {
      std::optional<std::string> n = NormalizeURL(in);
      if (n && seen.insert(*n).second) seeds.push_back(std::move(*n));
    }
  }
  std::shared_ptr<std::unordered_set<std::string>> siteHosts = SiteHostsOf(seeds);

  auto client = NewHTTPClient(s, sameSiteRule(siteHosts), seeds);
  if (!client) return {{}, Summary{}, client.error()};

  // The context watcher: a cancelled context stops the run like Stop. It is removed on
  // every way out of Run.
  DoneRegistration watcher = ctx.OnDone([this] { Stop(); });

  const Clock::time_point start = Clock::now();
  if (seeds.empty()) {
    return {{}, Summary{}, apperr::Error{std::string(apperr::kNoValidURLs), "no valid URLs"}};
  }

  leftOutCount excluded(seeds), blocked(seeds);
  robotsCache robots;
  SitemapFileBudget sitemapFiles;
  if (s.Mode == kModeSitemap) {
    std::optional<apperr::Error> failure;
    seeds = sitemapSeeds(*this, ctx, **client, s, sitemapFiles, seeds, onSitemap, failure);
    if (auto down = (*client)->ProxyFailure()) return {{}, Summary{}, *down};
    if (seeds.empty()) {
      std::string why = "could not parse sitemap XML or no URLs found";
      if (failure && !failure->Detail.empty()) why += ": " + failure->Detail;
      return {{}, Summary{}, apperr::Error{std::string(apperr::kSitemapXML), why}};
    }
  } else if (s.Mode == kModeSite) {
    std::vector<std::string> extra = siteSeeds(*this, ctx, **client, s, robots, sitemapFiles,
                                               *siteHosts, *filter, excluded, seeds, onSitemap);
    for (std::string& url : extra)
      seeds.push_back(std::move(url));
  }

  // Seeding asked the site for robots.txt or sitemaps, through the proxy if one is set.
  if (auto down = (*client)->ProxyFailure()) return {{}, Summary{}, *down};

  crawlRun run(*this, ctx, **client, s, onResult, onProgress, robots, seeds.size(),
               std::move(siteHosts), *filter, excluded, blocked);
  for (const std::string& seed : seeds) {
    if (run.queue().limitReached()) break;
    run.queue().enqueue(seed, 0);
  }
  run.emitProgress(kStatusCrawling);

  // The wake-up task: on cancellation every idle worker re-checks the stop state.
  DoneRegistration wakeUp = ctx.OnDone([&run] { run.contextEnded(); });

  // Outside Site Crawl the queue already holds every task; in it, the URL budget
  // bounds them.
  const int64_t tasks = s.Mode == kModeSite ? s.MaxURLs : run.queue().snapshot().total;
  run.runWorkers(workersFor(s.Workers, tasks));
  wakeUp.Reset();

  if (auto down = (*client)->ProxyFailure()) return {{}, Summary{}, *down};

  run.emitProgress(kStatusAnalyzing);
  std::vector<PageResult> results = std::move(run.results());
  EnrichCrossPage(ctx, results, client->get(), s);
  Summary totals = ComputeSummary(results, elapsedMS(start));
  totals.Excluded = excluded.Count();
  totals.Blocked = blocked.Count();
  run.emitProgress(kStatusDone);
  RunOutcome out{std::move(results), totals, std::nullopt, {}};
  if (sitemapFiles.Reached()) out.Notices.push_back(SitemapFileLimitNotice());
  return out;
}

apperr::Error SitemapFileLimitNotice() {
  return apperr::Error{std::string(apperr::kSitemapFileLimit),
                       "sitemap limit reached: " + std::to_string(kMaxSitemapFilesPerRun) +
                           " sitemap files read, further sitemaps were skipped"};
}

}  // namespace spider
