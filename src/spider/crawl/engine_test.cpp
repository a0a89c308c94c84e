#include "spider/crawl/engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apperr/codes.h"
#include "spider/base/context.h"
#include "support/crawl_settings.h"
#include "support/routed_server.h"

namespace spider {
namespace {

using std::chrono::milliseconds;
using testsupport::Answer;
using testsupport::Eventually;
using testsupport::HTMLPage;
using testsupport::QuickCrawl;
using testsupport::RedirectTo;
using testsupport::Route;
using testsupport::RoutedServer;

// Collects the callbacks of one run; safe for the concurrent calls the engine makes.
struct recorder {
  // Guards both vectors. A test that reads them while the run is going has to hold it; once Run
  // has returned its workers have ended, and plain reads are fine.
  std::mutex mu;
  std::vector<PageResult> delivered;
  std::vector<Progress> progress;

  // The callback captures this, so the recorder must outlive the run. The engine keeps only a
  // reference to the function object, which is enough because a temporary argument lives until Run
  // returns.
  ResultCallback onResult() {
    return [this](PageResult r) {
      std::lock_guard lock(mu);
      delivered.push_back(std::move(r));
    };
  }
  ProgressCallback onProgress() {
    return [this](Progress p) {
      std::lock_guard lock(mu);
      progress.push_back(std::move(p));
    };
  }
  // Takes the lock because tests poll it from their own thread while workers are still adding
  // snapshots.
  bool sawStatus(std::string_view status) {
    std::lock_guard lock(mu);
    return std::any_of(progress.begin(), progress.end(),
                       [&](const Progress& p) { return p.Status == status; });
  }
  std::vector<std::string> statuses() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const Progress& p : progress)
      out.push_back(p.Status);
    return out;
  }
};

// The audited URLs of a result list, with their depths, sorted by URL.
std::map<std::string, int64_t> audited(const std::vector<PageResult>& results) {
  // Two records of one URL would collapse into one entry here, so tests that care about repeats
  // also check the list size or the server's hit count.
  std::map<std::string, int64_t> out;
  for (const PageResult& r : results)
    out[r.InputURL] = r.Depth;
  return out;
}

TEST(EngineState, PauseResumeStop) {
  Engine e;
  EXPECT_FALSE(e.IsPaused());
  e.Pause();
  EXPECT_TRUE(e.IsPaused());
  e.Resume();
  EXPECT_FALSE(e.IsPaused());
  e.Pause();
  e.Stop();
  EXPECT_FALSE(e.IsPaused()) << "Stop clears the pause";
  EXPECT_TRUE(e.IsStopped());
  e.Stop();
  EXPECT_TRUE(e.IsStopped());
  // Returns at once instead of blocking: the wait ends when the engine is stopped, and the stop
  // flag then makes the answer false.
  EXPECT_FALSE(e.waitIfPaused(Context()));
}

TEST(EngineState, WaitIfPausedBlocksUntilResumeStopOrCancel) {
  struct row {
    const char* name;
    bool wantGoOn;
  };
  for (const row& r : {row{"resume", true}, row{"stop", false}, row{"cancel", false}}) {
    Engine e;
    auto [ctx, cancel] = WithCancel(Context());
    e.Pause();
    std::atomic<int> result{-1};
    EXPECT_EQ(e.WaitingWorkers(), 0) << r.name;
    std::thread waiter([&, ctx = ctx] { result = e.waitIfPaused(ctx) ? 1 : 0; });
    EXPECT_TRUE(Eventually([&] { return e.WaitingWorkers() == 1; })) << r.name;
    EXPECT_EQ(result, -1) << r.name << ": still waiting while paused";
    if (std::string_view(r.name) == "resume") e.Resume();
    if (std::string_view(r.name) == "stop") e.Stop();
    if (std::string_view(r.name) == "cancel") {
      // Cancelling alone does not wake a paused waiter; the run's watcher does that
      // by calling Stop. A later Resume lets the waiter see the cancellation.
      cancel();
      e.Resume();
    }
    waiter.join();
    EXPECT_EQ(result, r.wantGoOn ? 1 : 0) << r.name;
    EXPECT_EQ(e.WaitingWorkers(), 0) << r.name;
  }
}

TEST(Pacing, DelayFollowsTheCPULimit) {
  struct row {
    int64_t pct;
    int64_t ms;
  };
  // The division is on integers and rounds down: a limit of 10 gives 90 / 5 = 18 ms, 95 gives 5 /
  // 5 = 1 ms, and 96 gives 4 / 5 = 0, so pacing already ends below 100 %.
  for (const row& r :
       {row{80, 4}, row{10, 18}, row{95, 1}, row{96, 0}, row{99, 0}, row{100, 0}, row{50, 10}}) {
    EXPECT_EQ(pacingDelay(r.pct).count(), r.ms) << r.pct << " %";
  }
}

TEST(Run, FailsWithoutValidInputOrWithBadProxy) {
  struct row {
    const char* name;
    std::vector<std::string> inputs;
    std::string proxy;
    std::string mode;
    std::string wantError;
  };
  RoutedServer site;
  site.Set("/sitemap.xml", Answer(404));
  site.Set("/empty.xml", Answer(200, "<urlset></urlset>", "application/xml"));
  const std::vector<row> rows = {
      {"no inputs", {}, "", "list", "LL-E103: no valid URLs"},
      {"only rejected inputs",
       {"mailto:a@b.example", "  ", "ftp://x.example/"},
       "",
       "site",
       "LL-E103: no valid URLs"},
      {"invalid proxy", {site.URL("/")}, "::not a url", "list", "LL-E402: invalid proxy URL"},
      {"sitemap without pages",
       {site.URL("/empty.xml")},
       "",
       "sitemap",
       "LL-E403: could not parse sitemap XML or no URLs found"},
      {"sitemap that answers 404",
       {site.URL("/"), site.URL("/empty.xml")},
       "",
       "sitemap",
       "LL-E403: could not parse sitemap XML or no URLs found: " + site.URL("/sitemap.xml") +
           " answered HTTP 404"},
  };
  for (const row& r : rows) {
    Engine e;
    Settings s = QuickCrawl(r.mode);
    s.ProxyURL = r.proxy;
    recorder rec;
    RunOutcome out = e.Run(Context(), r.inputs, rec.onResult(), rec.onProgress(), s);
    ASSERT_TRUE(out.Error) << r.name;
    EXPECT_EQ(out.Error->Text(), r.wantError) << r.name;
    EXPECT_TRUE(out.Results.empty()) << r.name;
    EXPECT_EQ(out.Totals, Summary{}) << r.name;
    EXPECT_TRUE(rec.progress.empty()) << r.name;
  }
  EXPECT_EQ(site.Hits("GET", "/"), 0);
}

// The notice is logged by its text, which keeps the cap's figure in it.
TEST(Run, SitemapLimitNoticeNamesItsCodeAndTheCap) {
  const apperr::Error notice = SitemapFileLimitNotice();
  EXPECT_EQ(notice.Code, apperr::kSitemapFileLimit);
  EXPECT_EQ(notice.Text(),
            "LL-E420: sitemap limit reached: 10000 sitemap files read, further sitemaps were "
            "skipped");
}

// A proxy that cannot be reached fails the run with an error that names it (without
// its user information), instead of a run of dead pages.
TEST(Run, UnreachableProxyFailsTheRunNamingIt) {
  RoutedServer site;
  site.Set("/", Answer(200, HTMLPage("Home", {})));
  std::string closed;  // a loopback port nothing listens on
  {
    RoutedServer gone;
    closed = "127.0.0.1:" + std::to_string(gone.Port());
  }
  for (const char* mode : {"list", "site", "sitemap"}) {
    Engine e;
    Settings s = QuickCrawl(mode);
    s.ProxyURL = "http://user:pw@" + closed;
    recorder rec;
    RunOutcome out = e.Run(Context(), {site.URL("/")}, rec.onResult(), rec.onProgress(), s);
    ASSERT_TRUE(out.Error) << mode;
    EXPECT_EQ(out.Error->Text(), "LL-E404: could not reach the proxy http://" + closed) << mode;
    EXPECT_TRUE(out.Results.empty()) << mode;
    EXPECT_TRUE(rec.delivered.empty()) << mode;
  }
  EXPECT_EQ(site.TotalHits(), 0);
}

TEST(Run, BulkListAuditsEachSeedOnceUpToTheLimit) {
  RoutedServer site;
  for (int i = 1; i <= 5; ++i) {
    site.Set("/p" + std::to_string(i), Answer(200, HTMLPage("P" + std::to_string(i), {"/x"})));
  }
  struct row {
    const char* name;
    std::vector<std::string> inputs;
    int64_t maxURLs;
    std::vector<std::string> want;
  };
  const std::vector<row> rows = {
      {"repeats and equal forms count once",
       {site.URL("/p1"), site.URL("/p1"),
        "HTTP://127.0.0.1:" + std::to_string(site.Port()) + "/p1#frag", site.URL("/p2")},
       0,
       {"/p1", "/p2"}},
      {"MaxURLs 3 of five seeds",
       {site.URL("/p1"), site.URL("/p2"), site.URL("/p3"), site.URL("/p4"), site.URL("/p5")},
       3,
       {"/p1", "/p2", "/p3"}},
  };
  for (const row& r : rows) {
    Engine e;
    Settings s = QuickCrawl("list");
    s.MaxURLs = r.maxURLs;
    recorder rec;
    RunOutcome out = e.Run(Context(), r.inputs, rec.onResult(), rec.onProgress(), s);
    ASSERT_FALSE(out.Error) << r.name;
    std::map<std::string, int64_t> want;
    for (const std::string& p : r.want)
      want[site.URL(p)] = 0;
    EXPECT_EQ(audited(out.Results), want) << r.name;
    EXPECT_EQ(out.Results.size(), r.want.size()) << r.name;
    EXPECT_EQ(rec.delivered.size(), r.want.size()) << r.name;
    ASSERT_FALSE(rec.progress.empty());
    const Progress& last = rec.progress.back();
    EXPECT_EQ(last.Status, "Done") << r.name;
    EXPECT_EQ(last.Total, static_cast<int64_t>(r.want.size())) << r.name;
    EXPECT_EQ(last.Done, static_cast<int64_t>(r.want.size())) << r.name;
    EXPECT_EQ(last.OK + last.Broken + last.Redirect + last.SEOIssue + last.Noindex + last.Dead,
              static_cast<int64_t>(r.want.size()))
        << r.name;
    EXPECT_EQ(out.Totals.Total, static_cast<int64_t>(r.want.size())) << r.name;
  }
  EXPECT_EQ(site.Hits("GET", "/x"), 0) << "list mode follows no links";
}

TEST(Run, ProgressReportsInOrderOfPhases) {
  RoutedServer site;
  site.Set("/", Answer(200, HTMLPage("Home", {"/a", "/b"})));
  site.Set("/a", Answer(200, HTMLPage("A", {})));
  site.Set("/b", Answer(404, HTMLPage("Missing", {})));
  Engine e;
  recorder rec;
  RunOutcome out =
      e.Run(Context(), {site.URL("/")}, rec.onResult(), rec.onProgress(), QuickCrawl("site"));
  ASSERT_FALSE(out.Error);
  std::vector<std::string> st = rec.statuses();
  ASSERT_EQ(st.size(), 6u);  // start, three results, Analyzing, Done
  EXPECT_EQ(st.front(), "Crawling");
  EXPECT_EQ(st[st.size() - 2], "Analyzing");
  EXPECT_EQ(st.back(), "Done");
  EXPECT_EQ(rec.progress.front().Done, 0);
  EXPECT_EQ(rec.progress.front().Total, 1);
  EXPECT_EQ(rec.progress.front().Queued, 1);
  const Progress& last = rec.progress.back();
  EXPECT_EQ(last.Done, 3);
  EXPECT_EQ(last.Total, 3);
  EXPECT_EQ(last.Queued, 0);
  EXPECT_EQ(last.OK + last.Broken + last.Redirect + last.SEOIssue + last.Noindex + last.Dead, 3);
  EXPECT_EQ(last.Broken, 1);
  EXPECT_FALSE(last.Paused);
  // The returned records are the enriched ones: the home page links to a 404.
  for (const PageResult& r : out.Results) {
    EXPECT_EQ(r.BrokenOutbound, r.InputURL == site.URL("/") ? 1 : 0) << r.InputURL;
  }
}

TEST(Run, SiteCrawlDepthLimit) {
  RoutedServer site;
  site.Set("/", Answer(200, HTMLPage("Home", {"/a"})));
  site.Set("/a", Answer(200, HTMLPage("A", {"/b"})));
  site.Set("/b", Answer(200, HTMLPage("B", {"/c"})));
  site.Set("/c", Answer(200, HTMLPage("C", {})));
  struct row {
    int64_t maxDepth;
    std::map<std::string, int64_t> want;
  };
  const std::vector<row> rows = {
      {0, {{site.URL("/"), 0}}},
      {1, {{site.URL("/"), 0}, {site.URL("/a"), 1}}},
      {2, {{site.URL("/"), 0}, {site.URL("/a"), 1}, {site.URL("/b"), 2}}},
  };
  for (const row& r : rows) {
    Engine e;
    Settings s = QuickCrawl("site");
    s.MaxDepth = r.maxDepth;
    RunOutcome out = e.Run(Context(), {site.URL("/")}, nullptr, nullptr, s);
    ASSERT_FALSE(out.Error);
    EXPECT_EQ(audited(out.Results), r.want) << "MaxDepth " << r.maxDepth;
  }
}

TEST(Run, SiteCrawlURLLimitCapsAcceptedURLs) {
  RoutedServer site;
  std::vector<std::string> links;
  for (int i = 0; i < 20; ++i) {
    links.push_back("/p" + std::to_string(i));
    site.Set(links.back(), Answer(200, HTMLPage("P", {})));
  }
  site.Set("/", Answer(200, HTMLPage("Home", links)));
  Engine e;
  Settings s = QuickCrawl("site");
  s.MaxURLs = 5;
  recorder rec;
  RunOutcome out = e.Run(Context(), {site.URL("/")}, nullptr, rec.onProgress(), s);
  ASSERT_FALSE(out.Error);
  std::map<std::string, int64_t> want = {{site.URL("/"), 0}};
  for (int i = 0; i < 4; ++i)
    want[site.URL("/p" + std::to_string(i))] = 1;
  EXPECT_EQ(audited(out.Results), want);
  EXPECT_EQ(rec.progress.back().Total, 5);
}

// Under a URL limit the audited set is that of a breadth-first walk by one worker
// (by depth, then by link order within a page), whatever the worker count and however
// the pages' answer times order their ends: here the first section page answers last.
TEST(Run, URLLimitAuditsTheSameSetOnEveryRun) {
  RoutedServer site;
  std::vector<std::string> sections;
  for (int i = 0; i < 6; ++i) {
    const std::string section = "/s" + std::to_string(i);
    sections.push_back(section);
    std::vector<std::string> pages;
    for (int j = 0; j < 6; ++j) {
      pages.push_back(section + "/p" + std::to_string(j));
      site.Set(pages.back(), Answer(200, HTMLPage("P", {})));
    }
    Route r = Answer(200, HTMLPage("S", pages));
    r.delayMs = (5 - i) * 15;
    site.Set(section, r);
  }
  site.Set("/", Answer(200, HTMLPage("Home", sections)));
  std::map<std::string, int64_t> want = {{site.URL("/"), 0}};
  for (const std::string& section : sections)
    want[site.URL(section)] = 1;
  for (int j = 0; j < 6; ++j)
    want[site.URL("/s0/p" + std::to_string(j))] = 2;
  for (int j = 0; j < 3; ++j)
    want[site.URL("/s1/p" + std::to_string(j))] = 2;
  for (int64_t workers : {1, 8, 8, 8}) {
    Engine e;
    Settings s = QuickCrawl("site");
    s.Workers = workers;
    s.MaxURLs = 16;
    RunOutcome out = e.Run(Context(), {site.URL("/")}, nullptr, nullptr, s);
    ASSERT_FALSE(out.Error);
    EXPECT_EQ(audited(out.Results), want) << workers << " workers";
  }
}

// A URL's depth is its shortest link distance from a seed, even when a longer path
// reaches it first: /a answers only once /c was requested (or after a second), so a
// crawl that queues links as fetches end finds /c through /b and /d at depth 3. At its
// true depth 2, under a depth limit of 3, its link to /e is followed too.
TEST(Run, DepthIsTheShortestLinkDistance) {
  RoutedServer site;
  site.Set("/", Answer(200, HTMLPage("Home", {"/a", "/b"})));
  Route slow = Answer(200, HTMLPage("A", {"/c"}));
  slow.waitForPath = "/c";
  site.Set("/a", slow);
  site.Set("/b", Answer(200, HTMLPage("B", {"/d"})));
  site.Set("/d", Answer(200, HTMLPage("D", {"/c"})));
  site.Set("/c", Answer(200, HTMLPage("C", {"/e"})));
  site.Set("/e", Answer(200, HTMLPage("E", {})));
  Engine e;
  Settings s = QuickCrawl("site");
  s.MaxDepth = 3;
  RunOutcome out = e.Run(Context(), {site.URL("/")}, nullptr, nullptr, s);
  ASSERT_FALSE(out.Error);
  EXPECT_EQ(audited(out.Results), (std::map<std::string, int64_t>{{site.URL("/"), 0},
                                                                  {site.URL("/a"), 1},
                                                                  {site.URL("/b"), 1},
                                                                  {site.URL("/c"), 2},
                                                                  {site.URL("/d"), 2},
                                                                  {site.URL("/e"), 3}}));
}

TEST(Run, WwwHostIsTheSameSiteButSubdomainsAreNot) {
  RoutedServer site;
  const std::string home = site.URL("/", "localhost");
  site.Set("/", Answer(200, HTMLPage("Home", {site.URL("/w", "www.localhost"),
                                              site.URL("/s", "sub.localhost"), "/local"})));
  site.Set("/w", Answer(200, HTMLPage("W", {})));
  site.Set("/s", Answer(200, HTMLPage("S", {})));
  site.Set("/local", Answer(200, HTMLPage("L", {})));
  Engine e;
  RunOutcome out = e.Run(Context(), {home}, nullptr, nullptr, QuickCrawl("site"));
  ASSERT_FALSE(out.Error);
  EXPECT_EQ(
      audited(out.Results),
      (std::map<std::string, int64_t>{
          {home, 0}, {site.URL("/w", "www.localhost"), 1}, {site.URL("/local", "localhost"), 1}}));
  EXPECT_EQ(site.Hits("GET", "/s"), 0);
}

TEST(Run, LinksAreFollowedOnlyFromSuccessfulPages) {
  RoutedServer site;
  struct row {
    const char* name;
    Route page;
    bool followed;
  };
  const std::vector<row> rows = {
      {"200", Answer(200, HTMLPage("T", {"/next"})), true},
      {"200 with nofollow",
       Answer(200, HTMLPage("T", {"/next"}, "", "<meta name=\"robots\" content=\"nofollow\">")),
       true},
      {"404 with links", Answer(404, HTMLPage("T", {"/next"})), false},
      {"500 with links", Answer(500, HTMLPage("T", {"/next"})), false},
      {"redirect to a 200 page", RedirectTo(301, "/landing"), true},
      {"redirect walk ending on a redirect", RedirectTo(302, "/loop"), false},
      {"parked page", Answer(200, HTMLPage("Buy this domain", {"/next"})), false},
  };
  site.Set("/landing", Answer(200, HTMLPage("Landing", {"/next"})));
  site.Set("/loop", RedirectTo(302, "/start"));
  site.Set("/next", Answer(200, HTMLPage("Next", {})));
  for (const row& r : rows) {
    site.Set("/start", r.page);
    const int before = site.Hits("GET", "/next");
    Engine e;
    RunOutcome out = e.Run(Context(), {site.URL("/start")}, nullptr, nullptr, QuickCrawl("site"));
    ASSERT_FALSE(out.Error) << r.name;
    EXPECT_EQ(site.Hits("GET", "/next") - before, r.followed ? 1 : 0) << r.name;
    // Records come in delivery order: a followed link may be delivered before its page.
    EXPECT_TRUE(std::ranges::any_of(out.Results, [&](const PageResult& p) {
      return p.InputURL == site.URL("/start");
    })) << r.name;
  }
}

TEST(Run, SeedRedirectedToAnotherHostYieldsNoLinks) {
  RoutedServer site;
  site.Set("/", RedirectTo(301, site.URL("/landing", "sub.localhost")));
  site.Set("/landing", Answer(200, HTMLPage("Landing", {"/deeper"})));
  site.Set("/deeper", Answer(200, HTMLPage("Deeper", {})));
  Engine e;
  RunOutcome out =
      e.Run(Context(), {site.URL("/", "localhost")}, nullptr, nullptr, QuickCrawl("site"));
  ASSERT_FALSE(out.Error);
  ASSERT_EQ(out.Results.size(), 1u);
  EXPECT_EQ(out.Results[0].FinalURL, site.URL("/landing", "sub.localhost"));
  EXPECT_EQ(site.Hits("GET", "/deeper"), 0);
}

TEST(Run, RobotsRulesSkipDiscoveredURLsButNeverSeeds) {
  RoutedServer site;
  site.Set("/robots.txt", Answer(200, "User-agent: *\nDisallow: /private\n", "text/plain"));
  site.Set("/private/seed", Answer(200, HTMLPage("Seed", {"/private/x", "/open"})));
  site.Set("/private/x", Answer(200, HTMLPage("X", {})));
  site.Set("/open", Answer(200, HTMLPage("Open", {})));
  struct row {
    bool respect;
    std::set<std::string> want;
  };
  const std::vector<row> rows = {
      {true, {"/private/seed", "/open"}},
      {false, {"/private/seed", "/open", "/private/x"}},
  };
  for (const row& r : rows) {
    Engine e;
    Settings s = QuickCrawl("site");
    s.RespectRobots = r.respect;
    recorder rec;
    RunOutcome out =
        e.Run(Context(), {site.URL("/private/seed")}, rec.onResult(), rec.onProgress(), s);
    ASSERT_FALSE(out.Error);
    std::set<std::string> got;
    for (const PageResult& p : out.Results)
      got.insert(p.InputURL);
    std::set<std::string> want;
    for (const std::string& p : r.want)
      want.insert(site.URL(p));
    EXPECT_EQ(got, want) << "RespectRobots " << r.respect;
    EXPECT_EQ(rec.delivered.size(), r.want.size());
    EXPECT_EQ(rec.progress.back().Total, 3) << "a skipped URL still counts as accepted";
    EXPECT_EQ(rec.progress.back().Done, static_cast<int64_t>(r.want.size()));
  }
  EXPECT_EQ(site.Hits("GET", "/robots.txt"), 2) << "once per run";
}

TEST(Run, SiteCrawlAddsSameSiteSitemapURLsAsSeeds) {
  RoutedServer site;
  const std::string sm = site.URL("/maps/sitemap.xml");
  site.Set("/robots.txt", Answer(200, "Sitemap: " + sm + "\n", "text/plain"));
  site.Set("/maps/sitemap.xml",
           Answer(200,
                  "<urlset><url><loc>" + site.URL("/from-map") + "</loc></url><url><loc>" +
                      site.URL("/other", "sub.localhost") + "</loc></url></urlset>",
                  "application/xml"));
  site.Set("/", Answer(200, HTMLPage("Home", {})));
  site.Set("/from-map", Answer(200, HTMLPage("Mapped", {})));
  site.Set("/other", Answer(200, HTMLPage("Other", {})));
  struct row {
    bool autoSitemap;
    std::map<std::string, int64_t> want;
  };
  const std::vector<row> rows = {
      {true, {{site.URL("/"), 0}, {site.URL("/from-map"), 0}}},
      {false, {{site.URL("/"), 0}}},
  };
  for (const row& r : rows) {
    Engine e;
    Settings s = QuickCrawl("site");
    s.AutoSitemap = r.autoSitemap;
    s.MaxDepth = 0;
    RunOutcome out = e.Run(Context(), {site.URL("/")}, nullptr, nullptr, s);
    ASSERT_FALSE(out.Error);
    EXPECT_EQ(audited(out.Results), r.want) << "AutoSitemap " << r.autoSitemap;
  }
  EXPECT_EQ(site.Hits("GET", "/other"), 0);
  EXPECT_EQ(site.Hits("GET", "/robots.txt"), 2) << "fetched for every seed either way";
}

TEST(Run, SitemapAuditAuditsTheListedPages) {
  RoutedServer site;
  site.Set("/sitemap.xml", Answer(200,
                                  "<urlset><url><loc>" + site.URL("/a") + "</loc></url><url><loc>" +
                                      site.URL("/b") + "</loc></url></urlset>",
                                  "application/xml"));
  site.Set("/second.xml", Answer(200, site.URL("/b") + "\n" + site.URL("/c") + "\n", "text/plain"));
  for (const char* p : {"/a", "/b", "/c"})
    site.Set(p, Answer(200, HTMLPage(p, {"/zzz"})));
  Engine e;
  RunOutcome out = e.Run(Context(), {site.URL("/"), site.URL("/second.xml")}, nullptr, nullptr,
                         QuickCrawl("sitemap"));
  ASSERT_FALSE(out.Error);
  EXPECT_EQ(audited(out.Results),
            (std::map<std::string, int64_t>{
                {site.URL("/a"), 0}, {site.URL("/b"), 0}, {site.URL("/c"), 0}}));
  EXPECT_EQ(site.Hits("GET", "/b"), 1);
  EXPECT_EQ(site.Hits("GET", "/zzz"), 0);
}

// Peak number of pages fetched at the same time, with every page held until `release`.
TEST(Run, WorkerCountPerMode) {
  struct row {
    const char* name;
    std::string mode;
    int64_t workers;
    int pages;
    int wantPeak;
  };
  const std::vector<row> rows = {
      {"list of 2 with 8 workers", "list", 8, 2, 2},
      {"list of 12 with 3 workers", "list", 3, 12, 3},
      {"site from 1 seed with 8 workers", "site", 8, 12, 8},
  };
  for (const row& r : rows) {
    RoutedServer site;
    std::vector<std::string> links, seeds;
    for (int i = 0; i < r.pages; ++i) {
      links.push_back("/p" + std::to_string(i));
      seeds.push_back(site.URL(links.back()));
      Route held = Answer(200, HTMLPage("P", {}));
      held.hang = true;
      site.Set(links.back(), held);
    }
    site.Set("/", Answer(200, HTMLPage("Home", links)));
    Engine e;
    Settings s = QuickCrawl(r.mode);
    s.Workers = r.workers;
    RunOutcome out;
    std::thread run([&] {
      out = e.Run(Context(), r.mode == "site" ? std::vector<std::string>{site.URL("/")} : seeds,
                  nullptr, nullptr, s);
    });
    EXPECT_TRUE(Eventually([&] { return site.Holding() == r.wantPeak; })) << r.name;
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(site.Holding(), r.wantPeak) << r.name;
    site.Release();
    run.join();
    EXPECT_EQ(static_cast<int>(out.Results.size()), r.pages + (r.mode == "site" ? 1 : 0)) << r.name;
  }
}

TEST(Run, AHugeWorkerCountCrawlsOnABoundedPool) {
  struct row {
    const char* name;
    std::string mode;
    int64_t maxURLs;
    std::size_t want;
  };
  const row rows[] = {
      {"site, no URL limit", "site", 0, 7},
      {"site, URL limit 3", "site", 3, 3},
      {"list", "list", 0, 6},
  };
  for (const row& r : rows) {
    RoutedServer site;
    std::vector<std::string> links, seeds;
    for (int i = 0; i < 6; ++i) {
      links.push_back("/p" + std::to_string(i));
      seeds.push_back(site.URL(links.back()));
      site.Set(links.back(), Answer(200, HTMLPage("P", {})));
    }
    site.Set("/", Answer(200, HTMLPage("Home", links)));
    Engine e;
    Settings s = QuickCrawl(r.mode);
    s.Workers = 99999999999;
    s.MaxURLs = r.maxURLs;
    RunOutcome out =
        e.Run(Context(), r.mode == "site" ? std::vector<std::string>{site.URL("/")} : seeds,
              nullptr, nullptr, s);
    ASSERT_FALSE(out.Error) << r.name << ": " << out.Error->Text();
    EXPECT_EQ(out.Results.size(), r.want) << r.name;
  }
}

TEST(Run, PacingSpacesTheTasksOfAWorker) {
  RoutedServer site;
  std::vector<std::string> seeds;
  for (int i = 0; i < 6; ++i) {
    site.Set("/p" + std::to_string(i), Answer(200, "x", "text/plain"));
    seeds.push_back(site.URL("/p" + std::to_string(i)));
  }
  Engine e;
  Settings s = QuickCrawl("list");
  s.Workers = 1;
  s.CPULimitPct = 10;  // 18 ms after every task
  const auto start = std::chrono::steady_clock::now();
  RunOutcome out = e.Run(Context(), seeds, nullptr, nullptr, s);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(out.Results.size(), 6u);
  EXPECT_GE(took, milliseconds(6 * 18)) << "a lower bound: each task is followed by 18 ms";
}

TEST(Run, PauseHoldsNewFetchesUntilResume) {
  RoutedServer site;
  site.Set("/", Answer(200, HTMLPage("Home", {"/a", "/b"})));
  site.Set("/a", Answer(200, HTMLPage("A", {})));
  site.Set("/b", Answer(200, HTMLPage("B", {})));
  Engine e;
  e.Pause();
  recorder rec;
  RunOutcome out;
  std::thread run([&] {
    out = e.Run(Context(), {site.URL("/")}, rec.onResult(), rec.onProgress(), QuickCrawl("site"));
  });
  // All four workers come to the pause without a request.
  EXPECT_TRUE(Eventually([&] { return e.WaitingWorkers() == 4; }));
  EXPECT_EQ(site.Hits("GET", "/"), 0) << "no fetch while paused";
  {
    std::lock_guard lock(rec.mu);
    EXPECT_TRUE(!rec.progress.empty() && rec.progress.front().Paused);
  }
  e.Resume();
  run.join();
  EXPECT_EQ(out.Results.size(), 3u);
  EXPECT_EQ(rec.statuses().back(), "Done");
}

TEST(Run, StopWhilePausedEndsWithoutFurtherFetches) {
  RoutedServer site;
  site.Set("/a", Answer(200, HTMLPage("A", {})));
  site.Set("/b", Answer(200, HTMLPage("B", {})));
  Engine e;
  e.Pause();
  recorder rec;
  RunOutcome out;
  std::thread run([&] {
    out = e.Run(Context(), {site.URL("/a"), site.URL("/b")}, rec.onResult(), rec.onProgress(),
                QuickCrawl("list"));
  });
  ASSERT_TRUE(Eventually([&] { return rec.sawStatus("Crawling"); }));
  e.Stop();
  run.join();
  EXPECT_FALSE(out.Error);
  EXPECT_TRUE(out.Results.empty());
  EXPECT_EQ(site.Hits("GET", "/a") + site.Hits("GET", "/b"), 0);
  EXPECT_EQ(rec.statuses(), (std::vector<std::string>{"Crawling", "Analyzing", "Done"}));
}

TEST(Run, StopDeliversFetchesUnderWayAndTakesNoMore) {
  RoutedServer site;
  std::vector<std::string> seeds;
  for (int i = 0; i < 10; ++i) {
    Route held = Answer(200, HTMLPage("Same title", {}));
    held.hang = true;
    site.Set("/p" + std::to_string(i), held);
    seeds.push_back(site.URL("/p" + std::to_string(i)));
  }
  Engine e;
  Settings s = QuickCrawl("list");
  s.Workers = 2;
  RunOutcome out;
  std::thread run([&] { out = e.Run(Context(), seeds, nullptr, nullptr, s); });
  ASSERT_TRUE(Eventually([&] { return site.Holding() == 2; }));
  e.Stop();
  site.Release();
  run.join();
  ASSERT_EQ(out.Results.size(), 2u) << "the two fetches under way are delivered";
  EXPECT_EQ(site.Log().size(), 2u);
  // A stopped run is still enriched.
  EXPECT_TRUE(out.Results[0].DuplicateTitle);
  EXPECT_TRUE(out.Results[1].DuplicateTitle);
  EXPECT_EQ(out.Totals.Total, 2);
}

TEST(Run, CancelAbortsFetchesUnderWayAndDiscardsThem) {
  RoutedServer site;
  site.Set("/fast", Answer(200, HTMLPage("Fast", {})));
  Route held = Answer(200, HTMLPage("Slow", {}));
  held.hang = true;
  site.Set("/slow1", held);
  site.Set("/slow2", held);
  Engine e;
  auto [ctx, cancel] = WithCancel(Context());
  recorder rec;
  RunOutcome out;
  std::thread run([&, ctx = ctx] {
    out = e.Run(ctx, {site.URL("/fast"), site.URL("/slow1"), site.URL("/slow2")}, rec.onResult(),
                rec.onProgress(), QuickCrawl("list"));
  });
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(rec.mu);
    return site.Holding() == 2 && rec.delivered.size() == 1;
  }));
  e.Stop();
  cancel();
  run.join();
  EXPECT_FALSE(out.Error);
  ASSERT_EQ(out.Results.size(), 1u);
  EXPECT_EQ(out.Results[0].InputURL, site.URL("/fast"));
  EXPECT_EQ(rec.delivered.size(), 1u);
  EXPECT_EQ(rec.statuses().back(), "Done");
}

TEST(Run, StopDuringSitemapSeeding) {
  struct row {
    const char* name;
    bool cancel;  // also cancel the context, aborting the held sitemap fetch
    bool wantError;
  };
  for (const row& r : {row{"stop and cancel", true, true}, row{"stop only", false, false}}) {
    RoutedServer site;
    Route map = Answer(200, "<urlset><url><loc>" + site.URL("/a") + "</loc></url></urlset>",
                       "application/xml");
    map.hang = true;
    site.Set("/one.xml", map);
    site.Set("/two.xml", Answer(200, site.URL("/b") + "\n", "text/plain"));
    site.Set("/a", Answer(200, HTMLPage("A", {})));
    Engine e;
    auto [ctx, cancel] = WithCancel(Context());
    recorder rec;
    RunOutcome out;
    std::thread run([&, ctx = ctx] {
      out = e.Run(ctx, {site.URL("/one.xml"), site.URL("/two.xml")}, rec.onResult(),
                  rec.onProgress(), QuickCrawl("sitemap"));
    });
    ASSERT_TRUE(Eventually([&] { return site.Holding() == 1; })) << r.name;
    e.Stop();
    if (r.cancel) {
      cancel();
    } else {
      site.Release();
    }
    run.join();
    EXPECT_EQ(site.Hits("GET", "/two.xml"), 0) << r.name << ": seeding stops early";
    EXPECT_EQ(site.Hits("GET", "/a"), 0) << r.name << ": no page is fetched after a stop";
    EXPECT_TRUE(out.Results.empty()) << r.name;
    if (r.wantError) {
      ASSERT_TRUE(out.Error) << r.name;
      EXPECT_EQ(out.Error->Text(),
                "LL-E403: could not parse sitemap XML or no URLs found: context canceled");
    } else {
      EXPECT_FALSE(out.Error) << r.name;
      EXPECT_EQ(rec.statuses(), (std::vector<std::string>{"Crawling", "Analyzing", "Done"}));
    }
  }
}

// Busy-waits for d: sleeps are far coarser than this on some systems.
void spinFor(std::chrono::microseconds d) {
  // The wait lasts at least d and may run longer on a busy machine, since yield lets the crawl's
  // threads go first.
  const auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
}

TEST(Run, RapidPauseResumeStopNeverDeadlocks) {
  RoutedServer site;
  constexpr int kPages = 2000;
  for (int i = 0; i < kPages; ++i) {
    std::vector<std::string> links;
    for (int k = 1; k <= 5; ++k)
      links.push_back("/p" + std::to_string((i * 7 + k) % kPages));
    site.Set("/p" + std::to_string(i), Answer(200, HTMLPage("P" + std::to_string(i), links)));
  }
  int cycles = 0;
  for (int runNo = 0; cycles < 1000; ++runNo) {
    Engine e;
    auto [ctx, cancel] = WithCancel(Context());
    Settings s = QuickCrawl("site");
    s.Workers = 8;
    s.MaxDepth = 50;
    std::atomic<bool> finished{false};
    RunOutcome out;
    std::thread run([&, ctx = ctx] {
      out = e.Run(
          ctx, {site.URL("/p0")}, [](PageResult) {}, [](Progress) {}, s);
      finished = true;
    });
    // 250 cycles per run while it crawls, then stop (every other run also cancels).
    for (int k = 0; k < 250 && cycles < 1000; ++k, ++cycles) {
      e.Pause();
      if (k % 2 == 0) spinFor(std::chrono::microseconds(100));
      e.IsPaused();
      e.Resume();
      spinFor(std::chrono::microseconds(50));
    }
    e.Pause();
    e.Stop();
    if (runNo % 2 == 1) cancel();
    e.Resume();
    run.join();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(out.Error);
    EXPECT_LE(out.Results.size(), static_cast<std::size_t>(kPages));
  }
}

}  // namespace
}  // namespace spider
