// Crawl scope and access against loopback sites: parameter stripping, include and
// exclude patterns, the site login and custom headers, and the request-rate limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "spider/base/context.h"
#include "spider/crawl/engine.h"
#include "support/crawl_settings.h"
#include "support/recording_site.h"

namespace spider {
namespace {

using testsupport::QuickCrawl;
using testsupport::RecordingSite;
using testsupport::SeenRequest;

constexpr char kUser[] = "stager";
constexpr char kPassword[] = "s3cret-Pa55";
constexpr char kAuthorization[] = "Basic c3RhZ2VyOnMzY3JldC1QYTU1";

std::string links(const std::vector<std::string>& hrefs, const std::string& head = "") {
  std::string body = "<html><head><title>Page</title>" + head + "</head><body><h1>x</h1>";
  for (const std::string& h : hrefs)
    body += "<a href=\"" + h + "\">l</a>";
  return body + "</body></html>";
}

// The page requests a site received: every target but robots.txt, which a Site Crawl
// always asks for.
std::vector<SeenRequest> pageRequests(RecordingSite& site) {
  return site.matching([](const SeenRequest& r) { return r.target != "/robots.txt"; });
}

std::set<std::string> targets(RecordingSite& site) {
  std::set<std::string> out;
  for (const SeenRequest& r : pageRequests(site))
    out.insert(r.target);
  return out;
}

// A shop whose category page links to its sort, colour and tracking variants.
void addShop(RecordingSite& site) {
  site.add("/shop",
           links({"/shop?sort=price", "/shop?color=red", "/shop?utm_source=mail",
                  "/shop?sort=price&color=red&page=2", "/shop/item?utm_campaign=x", "/shop/item"},
                 "<link rel=canonical href=\"/shop?utm_source=feed\">"));
  site.add("/shop/item", links({"/shop?color=blue"}));
}

TEST(CrawlScope, StrippedParametersAreNeverRequested) {
  struct row {
    const char* name;
    std::vector<std::string> strip;
    bool wholeQuery;
    std::set<std::string> want;
  };
  const row rows[] = {
      {"no stripping",
       {},
       false,
       {"/shop", "/shop?sort=price", "/shop?color=red", "/shop?utm_source=mail",
        "/shop?sort=price&color=red&page=2", "/shop/item?utm_campaign=x", "/shop/item",
        "/shop?color=blue"}},
      {"named and wildcard",
       {"sort", "color", "utm_*"},
       false,
       {"/shop", "/shop?page=2", "/shop/item"}},
      {"whole query", {}, true, {"/shop", "/shop/item"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    RecordingSite site;
    addShop(site);
    Settings s = QuickCrawl(kModeSite);
    s.StripParamNames = r.strip;
    s.StripQuery = r.wholeQuery;
    Engine e;
    RunOutcome out = e.Run(Context(), {site.url("/shop")}, nullptr, nullptr, s);
    ASSERT_FALSE(out.Error) << out.Error->Text();
    EXPECT_EQ(targets(site), r.want);
    EXPECT_EQ(pageRequests(site).size(), r.want.size()) << "a URL was requested twice";
    EXPECT_EQ(out.Results.size(), r.want.size());
    if (!r.strip.empty() || r.wholeQuery) {
      auto shop = std::find_if(out.Results.begin(), out.Results.end(), [&](const PageResult& p) {
        return p.InputURL == site.url("/shop");
      });
      ASSERT_NE(shop, out.Results.end());
      EXPECT_EQ(shop->Canonical, site.url("/shop"));
      EXPECT_EQ(shop->CanonicalStatus, "self");
    }
  }
}

TEST(CrawlScope, ExcludedAndNotIncludedPathsAreNeverRequested) {
  struct row {
    const char* name;
    std::vector<std::string> include, exclude;
    std::set<std::string> want;
    int64_t excluded;
  };
  const row rows[] = {
      {"no patterns", {}, {}, {"/private/start", "/blog/a", "/blog/b", "/private/x", "/shop/y"}, 0},
      {"exclude", {}, {"/PRIVATE/"}, {"/private/start", "/blog/a", "/blog/b", "/shop/y"}, 1},
      {"include", {"/blog/"}, {}, {"/private/start", "/blog/a", "/blog/b"}, 2},
      {"include and exclude",
       {"/blog/", "/shop/"},
       {"/b$"},
       {"/private/start", "/blog/a", "/shop/y"},
       2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    RecordingSite site;
    // The seed itself matches the exclude pattern and is crawled all the same; its
    // link back to itself is no excluded URL.
    site.add("/private/start", links({"/blog/a", "/private/x", "/shop/y", "/private/start"}));
    site.add("/blog/a", links({"/blog/b", "/private/x"}));
    site.add("/blog/b", links({}));
    site.add("/private/x", links({}));
    site.add("/shop/y", links({}));
    Settings s = QuickCrawl(kModeSite);
    s.IncludePatterns = r.include;
    s.ExcludePatterns = r.exclude;
    Engine e;
    std::vector<Progress> progress;
    std::mutex mu;
    RunOutcome out = e.Run(
        Context(), {site.url("/private/start")}, nullptr,
        [&](Progress p) {
          std::lock_guard lock(mu);
          progress.push_back(p);
        },
        s);
    ASSERT_FALSE(out.Error) << out.Error->Text();
    EXPECT_EQ(targets(site), r.want);
    EXPECT_EQ(out.Results.size(), r.want.size());
    EXPECT_EQ(out.Totals.Excluded, r.excluded);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().Excluded, r.excluded);
  }
}

// A redirect into a path the crawl may not request ends the walk before the request,
// and the record says why; the target counts like a link the same rule left out.
TEST(CrawlScope, RedirectsIntoExcludedOrDisallowedPathsAreNotFollowed) {
  struct row {
    const char* name;
    std::vector<std::string> exclude;
    bool robots;
    std::string_view statusText;
    int64_t excluded, blocked;
  };
  const row rows[] = {
      {"excluded", {"/private/"}, false, kRedirectExcludedStatusText, 1, 0},
      {"disallowed", {}, true, kRedirectBlockedStatusText, 0, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    RecordingSite site;
    site.add("/", links({"/go-private", "/open"}));
    site.add("/open", links({}));
    site.addRedirect("/go-private", 301, "/private/secret.html");
    site.add("/private/secret.html", links({}));
    site.add("/robots.txt", {200, "User-agent: *\nDisallow: /private/\n", "", "text/plain"});
    Settings s = QuickCrawl(kModeSite);
    s.ExcludePatterns = r.exclude;
    s.RespectRobots = r.robots;
    Engine e;
    RunOutcome out = e.Run(Context(), {site.url("/go-private")}, nullptr, nullptr, s);
    ASSERT_FALSE(out.Error) << out.Error->Text();
    EXPECT_FALSE(targets(site).contains("/private/secret.html"));
    ASSERT_EQ(out.Results.size(), 1u);
    const PageResult& seed = out.Results.front();
    EXPECT_EQ(seed.StatusCode, 301);
    EXPECT_EQ(seed.StatusText, r.statusText);
    EXPECT_EQ(seed.RedirectSummary, "301 -> 301");
    EXPECT_EQ(seed.FinalURL, site.url("/go-private"));
    EXPECT_EQ(out.Totals.Excluded, r.excluded);
    EXPECT_EQ(out.Totals.Blocked, r.blocked);
  }
}

// Links robots.txt disallows are counted once each, like excluded ones.
TEST(CrawlScope, DisallowedLinksAreCounted) {
  RecordingSite site;
  site.add("/", links({"/private/a", "/private/b", "/open", "/private/a"}));
  site.add("/open", links({"/private/b", "/private/c"}));
  site.add("/robots.txt", {200, "User-agent: *\nDisallow: /private/\n", "", "text/plain"});
  Settings s = QuickCrawl(kModeSite);
  s.RespectRobots = true;
  Engine e;
  std::vector<Progress> progress;
  std::mutex mu;
  RunOutcome out = e.Run(
      Context(), {site.url("/")}, nullptr,
      [&](Progress p) {
        std::lock_guard lock(mu);
        progress.push_back(p);
      },
      s);
  ASSERT_FALSE(out.Error) << out.Error->Text();
  EXPECT_EQ(targets(site), (std::set<std::string>{"/", "/open"}));
  EXPECT_EQ(out.Totals.Blocked, 3);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().Blocked, 3);
}

TEST(CrawlScope, SettingsThatCannotBeUsedStopTheRunBeforeAnyRequest) {
  struct row {
    const char* name;
    void (*set)(Settings&);
    const char* code;
    const char* named;
  };
  const row rows[] = {
      {"include", [](Settings& s) { s.IncludePatterns = {"/blog/("}; }, "LL-E130", "/blog/("},
      {"exclude",
       [](Settings& s) {
         s.ExcludePatterns = {"ok", "[z-a]"};
       },
       "LL-E130", "[z-a]"},
      {"header line", [](Settings& s) { s.RequestHeaders = {"X-Token abc"}; }, "LL-E131",
       "Name: value"},
      {"header value", [](Settings& s) { s.RequestHeaders = {"X-Token: a\rb"}; }, "LL-E131",
       "X-Token"},
      {"host header", [](Settings& s) { s.RequestHeaders = {"Host: other.example"}; }, "LL-E131",
       "Host"},
      {"user agent", [](Settings& s) { s.UserAgent = "Bot\r\nX-Injected: 1"; }, "LL-E131",
       "User-Agent"},
      {"user name", [](Settings& s) { s.AuthUser = "a:b"; }, "LL-E131", "user name"},
      {"two log-ins",
       [](Settings& s) {
         s.AuthUser = "a";
         s.AuthPassword = "b";
         s.RequestHeaders = {"Authorization: Bearer t0k"};
       },
       "LL-E131", "Authorization header"},
      {"parameter", [](Settings& s) { s.StripParamNames = {"a=b"}; }, "LL-E132", "a=b"},
      {"proxy", [](Settings& s) { s.ProxyURL = "ftp://user:s3cret@proxy.example"; }, "LL-E402",
       "invalid proxy URL"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    RecordingSite site;
    site.add("/", links({}));
    Settings s = QuickCrawl(kModeSite);
    r.set(s);
    Engine e;
    RunOutcome out = e.Run(Context(), {site.url("/")}, nullptr, nullptr, s);
    ASSERT_TRUE(out.Error);
    EXPECT_TRUE(out.Error->Text().starts_with(std::string(r.code) + ": ")) << out.Error->Text();
    EXPECT_NE(out.Error->Text().find(r.named), std::string::npos) << out.Error->Text();
    EXPECT_EQ(out.Error->Text().find_first_of("\r\n"), std::string::npos) << out.Error->Text();
    EXPECT_EQ(out.Error->Text().find("s3cret"), std::string::npos) << out.Error->Text();
    EXPECT_TRUE(site.log().empty());
    EXPECT_TRUE(out.Results.empty());
  }
}

// A staging site behind a login, with a link and a redirect to another loopback host
// ("localhost" is another site than 127.0.0.1): the credentials and the custom
// header reach the staging site only.
TEST(CrawlScope, LoginAndHeadersGoToTheAuditedSiteOnly) {
  RecordingSite staging, other;
  staging.requireAuthorization(kAuthorization);
  staging.add("/", links({"/about", "/go", other.url("/linked", "localhost")}));
  staging.add("/about", links({}));
  staging.addRedirect("/go", 302, other.url("/landing", "localhost"));
  other.add("/linked", links({}));
  other.add("/landing", links({}));

  struct row {
    const char* name;
    bool login;
    int64_t rootStatus;
  };
  for (const row& r : {row{"without login", false, 401}, row{"with login", true, 200}}) {
    SCOPED_TRACE(r.name);
    Settings s = QuickCrawl(kModeSite);
    s.CheckExternal = true;
    s.RequestHeaders = {"X-Staging-Token: tok-42"};
    if (r.login) {
      s.AuthUser = kUser;
      s.AuthPassword = kPassword;
    }
    Engine e;
    RunOutcome out = e.Run(Context(), {staging.url("/")}, nullptr, nullptr, s);
    ASSERT_FALSE(out.Error) << out.Error->Text();
    ASSERT_FALSE(out.Results.empty());
    EXPECT_EQ(out.Results.front().StatusCode, r.rootStatus);
  }

  for (const SeenRequest& req : staging.log()) {
    EXPECT_EQ(req.header("X-Staging-Token").value_or(""), "tok-42") << req.target;
  }
  std::set<std::string> loggedIn;
  for (const SeenRequest& req : staging.log()) {
    if (req.header("Authorization")) loggedIn.insert(req.target);
  }
  EXPECT_EQ(loggedIn, (std::set<std::string>{"/robots.txt", "/", "/about", "/go"}));

  std::set<std::string> reached;
  for (const SeenRequest& req : other.log()) {
    reached.insert(req.method + " " + req.target);
    EXPECT_FALSE(req.header("Authorization")) << req.target;
    EXPECT_FALSE(req.header("X-Staging-Token")) << req.target;
  }
  EXPECT_TRUE(reached.contains("GET /landing")) << "the redirect was not followed";
  EXPECT_TRUE(reached.contains("HEAD /linked")) << "the external link was not checked";
}

// Another port of the seed's host is the same site to the crawl, which audits its
// pages, but another origin: reached by a link or by a redirect, it never receives
// the log-in or the custom header.
TEST(CrawlScope, LoginAndHeadersKeepToTheSeedsOrigin) {
  RecordingSite staging, otherPort;
  staging.requireAuthorization(kAuthorization);
  staging.add("/", links({"/about", "/go", otherPort.url("/linked")}));
  staging.add("/about", links({}));
  staging.addRedirect("/go", 301, otherPort.url("/landing"));
  otherPort.add("/linked", links({}));
  otherPort.add("/landing", links({}));

  Settings s = QuickCrawl(kModeSite);
  s.RequestHeaders = {"X-Staging-Token: tok-42"};
  s.AuthUser = kUser;
  s.AuthPassword = kPassword;
  Engine e;
  RunOutcome out = e.Run(Context(), {staging.url("/")}, nullptr, nullptr, s);
  ASSERT_FALSE(out.Error) << out.Error->Text();

  std::set<std::string> loggedIn;
  for (const SeenRequest& req : staging.log()) {
    if (req.header("Authorization") && req.header("X-Staging-Token")) loggedIn.insert(req.target);
  }
  EXPECT_EQ(loggedIn, (std::set<std::string>{"/robots.txt", "/", "/about", "/go"}));
  std::set<std::string> reached;
  for (const SeenRequest& req : otherPort.log()) {
    reached.insert(req.method + " " + req.target);
    EXPECT_FALSE(req.header("Authorization")) << req.target;
    EXPECT_FALSE(req.header("X-Staging-Token")) << req.target;
  }
  EXPECT_TRUE(reached.contains("GET /landing")) << "the redirect was not followed";
  EXPECT_TRUE(reached.contains("GET /linked")) << "the same-host link was not crawled";
}

// External checks never carry the site's headers, even to the site's own host.
TEST(CrawlScope, ExternalChecksCarryNoSiteAccess) {
  RecordingSite site;
  site.add("/", links({}));
  Settings s = QuickCrawl(kModeSite);
  s.RequestHeaders = {"X-Staging-Token: tok-42"};
  s.AuthUser = kUser;
  s.AuthPassword = kPassword;
  auto client = NewHTTPClient(s, [](std::string_view) { return true; }, {site.url("/")});
  ASSERT_TRUE(client) << client.error().Text();
  EXPECT_FALSE(isExternalBroken(Context(), **client, site.url("/"), s.UserAgent));
  ASSERT_EQ(site.log().size(), 1u);
  EXPECT_FALSE(site.log()[0].header("Authorization"));
  EXPECT_FALSE(site.log()[0].header("X-Staging-Token"));
}

// The limit holds over all workers together, robots.txt included: the i-th request
// the server receives arrives no sooner than start + i tenths of a second. No request
// is ever sent before its slot, so load cannot break this bound, and it rules out
// bursts of Workers requests.
TEST(CrawlScope, RateLimitSpacesRequestsOverAllWorkers) {
  RecordingSite site;
  std::vector<std::string> pages;
  for (int i = 0; i < 11; ++i)
    pages.push_back("/p" + std::to_string(i));
  site.add("/", links(pages));
  for (const std::string& p : pages)
    site.add(p, links({}));
  Settings s = QuickCrawl(kModeSite);
  s.Workers = 8;
  s.MaxRPS = 10;
  Engine e;
  const auto start = std::chrono::steady_clock::now();
  RunOutcome out = e.Run(Context(), {site.url("/")}, nullptr, nullptr, s);
  ASSERT_FALSE(out.Error) << out.Error->Text();
  std::vector<SeenRequest> log = site.log();
  ASSERT_EQ(log.size(), 13u);  // robots.txt, the root and its eleven links
  std::vector<std::chrono::steady_clock::time_point> at;
  for (const SeenRequest& r : log)
    at.push_back(r.at);
  std::sort(at.begin(), at.end());
  for (std::size_t i = 0; i < at.size(); ++i) {
    EXPECT_GE(at[i] - start, std::chrono::milliseconds(100) * i) << "request " << i << " early";
  }
}

// The wait for a rate-limit slot comes before the request: a page that answers at
// once shows a short response time however long it queued for its slot.
TEST(CrawlScope, RateLimitWaitsAreNoResponseTime) {
  RecordingSite site;
  std::vector<std::string> pages;
  for (int i = 0; i < 8; ++i)
    pages.push_back("/p" + std::to_string(i));
  site.add("/", links(pages));
  for (const std::string& p : pages)
    site.add(p, links({}));
  Settings s = QuickCrawl(kModeSite);
  s.Workers = 8;
  s.MaxRPS = 4;
  Engine e;
  RunOutcome out = e.Run(Context(), {site.url("/")}, nullptr, nullptr, s);
  ASSERT_FALSE(out.Error) << out.Error->Text();
  ASSERT_EQ(out.Results.size(), 9u);
  for (const PageResult& r : out.Results) {
    // The slots are 250 ms apart and the last page's slot comes 2 s after the first.
    EXPECT_LT(r.ResponseMS, 200) << r.InputURL;
  }
}

}  // namespace
}  // namespace spider
