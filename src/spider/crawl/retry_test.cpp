#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "spider/base/context.h"
#include "spider/crawl/engine.h"
#include "support/routed_server.h"

namespace spider {
namespace {

using testsupport::Answer;
using testsupport::Eventually;
using testsupport::HTMLPage;
using testsupport::Route;
using testsupport::RoutedServer;

Settings retrySettings(int64_t workers = 8) {
  Settings s;
  s.Workers = workers;
  s.Retries = 0;
  s.TimeoutSec = 5;
  s.CheckExternal = false;
  return s;
}

// A record as an earlier run left it.
PageResult earlier(const std::string& url, int64_t status, bool isDead = false) {
  PageResult r;
  r.InputURL = url;
  r.FinalURL = url;
  r.StatusCode = status;
  r.Depth = 2;
  r.IsDead = isDead;
  if (isDead) r.ErrorCode = "REFUSED";
  r.Title = "old";
  return r;
}

struct progressLog {
  std::mutex mu;
  std::vector<Progress> all;
  ProgressCallback callback() {
    return [this](Progress p) {
      std::lock_guard lock(mu);
      all.push_back(std::move(p));
    };
  }
  std::size_t size() {
    std::lock_guard lock(mu);
    return all.size();
  }
};

TEST(RetryFailed, NothingToRetryReturnsAtOnce) {
  RoutedServer site;
  std::vector<PageResult> results = {earlier(site.URL("/a"), 200), earlier(site.URL("/b"), 404),
                                     earlier(site.URL("/c"), 301)};
  Engine e;
  progressLog log;
  RunOutcome out = e.RetryFailed(Context(), results, log.callback(), retrySettings());
  EXPECT_FALSE(out.Error);
  EXPECT_EQ(log.size(), 0u);
  EXPECT_EQ(out.Totals.ElapsedMS, 0);
  EXPECT_EQ(out.Totals.Total, 3);
  ASSERT_EQ(out.Results.size(), 3u);
  EXPECT_EQ(out.Results[1].Title, "old");
  EXPECT_TRUE(site.Log().empty());
}

TEST(RetryFailed, RefetchesDeadServerErrorAndTooManyRequestsInPlace) {
  RoutedServer site;
  struct row {
    std::string path;
    int64_t status;
    bool isDead;
    bool retried;
  };
  const std::vector<row> rows = {
      {"/ok", 200, false, false},     {"/missing", 404, false, false},
      {"/down", 0, true, true},       {"/busy", 503, false, true},
      {"/limited", 429, false, true}, {"/broken", 500, false, true},
      {"/teapot", 418, false, false},
  };
  std::vector<PageResult> results;
  for (const row& r : rows) {
    site.Set(r.path, Answer(200, HTMLPage("Fresh " + r.path, {})));
    results.push_back(earlier(site.URL(r.path), r.status, r.isDead));
  }
  Engine e;
  progressLog log;
  RunOutcome out = e.RetryFailed(Context(), results, log.callback(), retrySettings());
  EXPECT_FALSE(out.Error);
  ASSERT_EQ(out.Results.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const row& r = rows[i];
    const PageResult& got = out.Results[i];
    EXPECT_EQ(got.InputURL, site.URL(r.path)) << r.path << ": stays at its position";
    EXPECT_EQ(site.Hits("GET", r.path), r.retried ? 1 : 0) << r.path;
    EXPECT_EQ(got.StatusCode, r.retried ? 200 : r.status) << r.path;
    EXPECT_EQ(got.Title, r.retried ? "Fresh " + r.path : "old") << r.path;
    EXPECT_EQ(got.Depth, 2) << r.path;
  }
  ASSERT_EQ(log.all.size(), 5u);  // four re-fetches, then Done
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(log.all[k].Status, "Retrying failed");
    EXPECT_EQ(log.all[k].Total, 4);
    EXPECT_EQ(log.all[k].Queued + log.all[k].Done, 4);
    EXPECT_EQ(log.all[k].OK, 0);
  }
  EXPECT_EQ(log.all.back().Status, "Done");
  EXPECT_EQ(log.all.back().Done, 4);
  EXPECT_EQ(log.all.back().Total, 4);
  EXPECT_EQ(log.all.back().Queued, 0);
  EXPECT_EQ(out.Totals.Total, 7);
  EXPECT_EQ(out.Totals.ServerErrors, 0);
}

TEST(RetryFailed, StartsOneWorkerPerFailedPageUpToWorkers) {
  RoutedServer site;
  std::vector<PageResult> results;
  for (int i = 0; i < 3; ++i) {
    Route held = Answer(200, HTMLPage("P", {}));
    held.hang = true;
    site.Set("/p" + std::to_string(i), held);
    results.push_back(earlier(site.URL("/p" + std::to_string(i)), 503));
  }
  results.push_back(earlier(site.URL("/fine"), 200));
  Engine e;
  RunOutcome out;
  std::thread retry([&] { out = e.RetryFailed(Context(), results, nullptr, retrySettings(8)); });
  EXPECT_TRUE(Eventually([&] { return site.Holding() == 3; }));
  site.Release();
  retry.join();
  EXPECT_EQ(out.Results[0].StatusCode, 200);
}

TEST(RetryFailed, StopWhilePausedKeepsTheOldRecordsAndStillSummarises) {
  RoutedServer site;
  std::vector<PageResult> results;
  for (int i = 0; i < 4; ++i) {
    site.Set("/p" + std::to_string(i), Answer(200, HTMLPage("Same", {})));
    PageResult r = earlier(site.URL("/p" + std::to_string(i)), 502);
    results.push_back(r);
  }
  results.push_back(earlier(site.URL("/live1"), 200));
  results.push_back(earlier(site.URL("/live2"), 200));
  Engine e;
  e.Pause();
  progressLog log;
  RunOutcome out;
  std::thread retry(
      [&] { out = e.RetryFailed(Context(), results, log.callback(), retrySettings(2)); });
  // Both workers come to the pause without a request; a Stop before the retry has
  // begun would be cleared by it.
  EXPECT_TRUE(Eventually([&] { return e.WaitingWorkers() == 2; }));
  EXPECT_TRUE(site.Log().empty()) << "paused workers fetch nothing";
  e.Stop();
  retry.join();
  EXPECT_FALSE(out.Error);
  ASSERT_EQ(out.Results.size(), 6u);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(out.Results[i].StatusCode, 502) << i;
  // Enrichment ran over the whole list: the two live pages share the title "old".
  EXPECT_TRUE(out.Results[4].DuplicateTitle);
  EXPECT_EQ(out.Totals.Total, 6);
  ASSERT_EQ(log.all.size(), 1u);
  EXPECT_EQ(log.all[0].Status, "Done");
}

TEST(RetryFailed, BadProxyReturnsTheListUnchanged) {
  std::vector<PageResult> results = {earlier("https://a.example/", 503)};
  Engine e;
  Settings s = retrySettings();
  s.ProxyURL = "::bad";
  RunOutcome out = e.RetryFailed(Context(), results, nullptr, s);
  ASSERT_TRUE(out.Error);
  EXPECT_EQ(out.Error->Text(), "LL-E402: invalid proxy URL");
  ASSERT_EQ(out.Results.size(), 1u);
  EXPECT_EQ(out.Results[0].StatusCode, 503);
  EXPECT_EQ(out.Totals.Total, 1);
  EXPECT_EQ(out.Totals.ElapsedMS, 0);
}

// A retried page of Site Crawl that now redirects into a path the patterns leave out or
// robots.txt disallows ends on the redirect, as in the run, and the target is never asked for.
TEST(RetryFailed, RedirectsIntoExcludedOrDisallowedPathsAreNotFollowed) {
  struct row {
    const char* name;
    std::vector<std::string> exclude;
    bool robots;
    std::string_view statusText;
  };
  const row rows[] = {
      {"excluded", {"/private/"}, false, kRedirectExcludedStatusText},
      {"disallowed", {}, true, kRedirectBlockedStatusText},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    RoutedServer site;
    site.Set("/robots.txt", Answer(200, "User-agent: *\nDisallow: /private/\n", "text/plain"));
    site.Set("/go-private", Answer(503));
    site.Set("/private/secret.html", Answer(200, HTMLPage("Secret", {})));
    Settings s = retrySettings();
    s.Mode = std::string(kModeSite);
    s.ExcludePatterns = r.exclude;
    s.RespectRobots = r.robots;
    Engine e;
    RunOutcome first = e.Run(Context(), {site.URL("/go-private")}, nullptr, nullptr, s);
    ASSERT_FALSE(first.Error) << first.Error->Text();
    ASSERT_EQ(first.Results.size(), 1u);
    ASSERT_EQ(first.Results.front().StatusCode, 503);

    site.Set("/go-private", testsupport::RedirectTo(301, "/private/secret.html"));
    RunOutcome out = e.RetryFailed(Context(), first.Results, nullptr, s);
    ASSERT_FALSE(out.Error) << out.Error->Text();
    ASSERT_EQ(out.Results.size(), 1u);
    const PageResult& page = out.Results.front();
    EXPECT_EQ(page.StatusCode, 301);
    EXPECT_EQ(page.StatusText, r.statusText);
    EXPECT_EQ(page.FinalURL, site.URL("/go-private"));
    EXPECT_EQ(site.Hits("/go-private"), 2);
    EXPECT_EQ(site.Hits("/private/secret.html"), 0);
  }
}

}  // namespace
}  // namespace spider
