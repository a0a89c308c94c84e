#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spider/base/context.h"
#include "spider/base/cpugate.h"
#include "spider/crawl/engine.h"
#include "spider/net/http.h"
#include "support/page_records.h"
#include "support/routed_server.h"

namespace spider {
namespace {

using testsupport::page;

PageResult titled(const std::string& url, int64_t status, const std::string& title,
                  const std::string& desc = "") {
  PageResult r = page(url, status);
  r.Title = title;
  r.MetaDesc = desc;
  return r;
}

// A dead page whose connection was refused.
PageResult dead(const std::string& url) {
  PageResult r = testsupport::dead(url);
  r.ErrorCode = "REFUSED";
  r.ErrorMsg = "Connection refused";
  return r;
}

// Keeps the list's order, so comparing the result checks the order of the links as well as which
// ones are present.
std::vector<std::string> texts(const URLList& l) {
  std::vector<std::string> out;
  for (const URLRef& u : l)
    out.push_back(u.str());
  return out;
}

Settings noExternal() {
  Settings s;
  s.CheckExternal = false;
  return s;
}

// Titles are compared trimmed and lower-cased, and only records with a success status that are not
// parked are counted. In the 404 row the shared title is therefore counted once, which leaves even
// the live page unflagged. The last row uses status 204 to show that success is not limited to
// 200.
TEST(EnrichCrossPage, DuplicateTitlesAmongLivePagesOnly) {
  struct row {
    const char* name;
    std::vector<PageResult> pages;
    std::vector<bool> want;
  };
  PageResult parked = titled("https://a.example/p", 200, "Same");
  parked.IsParked = true;
  const std::vector<row> rows = {
      {"case and white space differ",
       {titled("https://a.example/1", 200, "  Hello World "),
        titled("https://a.example/2", 200, "hello world")},
       {true, true}},
      {"a 404 page does not take part",
       {titled("https://a.example/1", 200, "Same"), titled("https://a.example/2", 404, "Same")},
       {false, false}},
      {"a parked page does not take part",
       {titled("https://a.example/1", 200, "Same"), parked},
       {false, false}},
      {"empty titles never match",
       {titled("https://a.example/1", 200, ""), titled("https://a.example/2", 200, "  ")},
       {false, false}},
      {"non-ASCII letter case",
       {titled("https://a.example/1", 200, "ÉTÉ"), titled("https://a.example/2", 204, "été"),
        titled("https://a.example/3", 200, "Other")},
       {true, true, false}},
  };
  for (const row& r : rows) {
    std::vector<PageResult> results = r.pages;
    results[0].DuplicateTitle = !r.want[0];  // stale flags are cleared
    EnrichCrossPage(Context(), results, nullptr, noExternal());
    for (std::size_t i = 0; i < results.size(); ++i) {
      EXPECT_EQ(results[i].DuplicateTitle, r.want[i]) << r.name << ", page " << i;
      EXPECT_FALSE(results[i].DuplicateMeta) << r.name << ", page " << i;
      // The helpers leave Category unset, so a value here shows that scoring also ran for the 404
      // and parked records.
      EXPECT_FALSE(results[i].Category.empty()) << "every record is scored again";
    }
  }
}

// Pages 3 and 4 share a description, but page 4 answered 500 and is not counted, so the count for
// "other words" stays at 1 and neither page is flagged. The titles all differ, which shows that
// the two flags are worked out separately.
TEST(EnrichCrossPage, DuplicateDescriptions) {
  std::vector<PageResult> results = {
      titled("https://a.example/1", 200, "One", "Shared words"),
      titled("https://a.example/2", 200, "Two", " shared WORDS"),
      titled("https://a.example/3", 200, "Three", "Other words"),
      titled("https://a.example/4", 500, "Four", "Other words"),
  };
  EnrichCrossPage(Context(), results, nullptr, noExternal());
  const std::vector<bool> want = {true, true, false, false};
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].DuplicateMeta, want[i]) << "page " << i;
    EXPECT_FALSE(results[i].DuplicateTitle) << "page " << i;
  }
}

// Records that end at the same URL are one page: a redirect and its target share the
// title and description without being duplicates, while a third page with the same
// title is a duplicate of that one page.
TEST(EnrichCrossPage, RecordsEndingAtOneURLAreOnePage) {
  PageResult moved = titled("https://a.example/sub", 200, "Sub", "About sub");
  moved.FinalURL = "https://a.example/sub/";
  moved.RedirectHops = 1;
  std::vector<PageResult> results = {moved,
                                     titled("https://a.example/sub/", 200, "Sub", "About sub")};
  EnrichCrossPage(Context(), results, nullptr, noExternal());
  for (const PageResult& r : results) {
    EXPECT_FALSE(r.DuplicateTitle) << r.InputURL;
    EXPECT_FALSE(r.DuplicateMeta) << r.InputURL;
  }
  results.push_back(titled("https://a.example/other", 200, "Sub", "Other words"));
  EnrichCrossPage(Context(), results, nullptr, noExternal());
  for (const PageResult& r : results) {
    EXPECT_TRUE(r.DuplicateTitle) << r.InputURL;
    EXPECT_FALSE(r.DuplicateMeta) << r.InputURL;
  }
}

// Crawled: "/sub" redirects to "/sub/", and both are linked. The two records are one
// page, so neither is a duplicate nor loses score for it.
TEST(EnrichCrossPage, ACrawledRedirectIsNotADuplicateOfItsTarget) {
  testsupport::RoutedServer site;
  site.Set("/", testsupport::Answer(200, testsupport::HTMLPage("Home", {"/sub", "/sub/"})));
  site.Set("/sub", testsupport::RedirectTo(301, "/sub/"));
  site.Set("/sub/", testsupport::Answer(200, testsupport::HTMLPage("Sub", {"/"})));
  Settings s = noExternal();
  s.Mode = "site";
  s.AutoSitemap = false;
  s.RespectRobots = false;
  Engine e;
  RunOutcome out = e.Run(Context(), {site.URL("/")}, nullptr, nullptr, s);
  ASSERT_FALSE(out.Error);
  ASSERT_EQ(out.Results.size(), 3u);
  EXPECT_EQ(out.Totals.DuplicateTitles, 0);
  for (const PageResult& r : out.Results) {
    EXPECT_FALSE(r.DuplicateTitle) << r.InputURL;
    EXPECT_EQ(std::find(r.Issues.begin(), r.Issues.end(), "Duplicate <title>"), r.Issues.end())
        << r.InputURL;
  }
}

// CanonicalStatus is only ever changed to broken or redirect, and only when the canonical URL is
// found among the run's records. A live or unknown target therefore leaves the earlier value
// alone, and "self" is skipped before any lookup, even though /gone answered 410.
TEST(EnrichCrossPage, CanonicalToBrokenOrRedirectingResults) {
  struct row {
    const char* name;
    std::string canonical;
    std::string statusBefore;
    std::string want;
  };
  const std::vector<row> rows = {
      {"answered 410", "https://a.example/gone", "different-url", "broken"},
      {"final status 302", "https://a.example/moved", "different-url", "redirect"},
      {"dead", "https://a.example/dead", "cross-domain", "broken"},
      {"reached through a redirect to a 404", "https://a.example/final404", "different-url",
       "broken"},
      {"live", "https://a.example/live", "different-url", "different-url"},
      {"never crawled", "https://a.example/unknown", "different-url", "different-url"},
      {"self is kept", "https://a.example/gone", "self", "self"},
      {"an earlier verdict is not reset", "https://a.example/live", "broken", "broken"},
  };
  for (const row& r : rows) {
    // This record is indexed under both /start and /final404 with status 404. The canonical names
    // the second, so the row depends on FinalURL being indexed too.
    PageResult redirected = page("https://a.example/start", 404);
    redirected.FinalURL = "https://a.example/final404";
    // Built anew for each row because enrichment changes the records. The subject goes last so
    // that back() finds it.
    std::vector<PageResult> results = {
        page("https://a.example/gone", 410), page("https://a.example/moved", 302),
        dead("https://a.example/dead"), redirected, page("https://a.example/live", 200)};
    PageResult subject = page("https://a.example/subject", 200);
    subject.Canonical = r.canonical;
    subject.CanonicalStatus = r.statusBefore;
    results.push_back(subject);
    EnrichCrossPage(Context(), results, nullptr, noExternal());
    EXPECT_EQ(results.back().CanonicalStatus, r.want) << r.name;
  }
}

TEST(EnrichCrossPage, BrokenInternalLinksInLinkOrder) {
  PageResult redirectedTo404 = page("https://a.example/old", 404);
  redirectedTo404.FinalURL = "https://a.example/new404";
  PageResult redirectedToLive = page("https://a.example/moved", 200);
  redirectedToLive.FinalURL = "https://a.example/target";
  std::vector<PageResult> results = {page("https://a.example/404", 404), redirectedTo404,
                                     redirectedToLive, dead("https://a.example/dead"),
                                     page("https://a.example/500", 500)};
  PageResult subject = page("https://a.example/", 200);
  subject.InternalURLs = {"https://a.example/dead",  "https://a.example/404",
                          "https://a.example/moved", "https://a.example/old",
                          "https://a.example/never", "https://a.example/500"};
  subject.ExternalURLs = {"https://other.example/x"};
  subject.BrokenOutbound = 7;
  subject.BrokenOutboundURLs = {"stale"};
  results.push_back(subject);
  EnrichCrossPage(Context(), results, nullptr, noExternal());
  const PageResult& got = results.back();
  EXPECT_EQ(texts(got.BrokenOutboundURLs),
            (std::vector<std::string>{"https://a.example/dead", "https://a.example/404",
                                      "https://a.example/old", "https://a.example/500"}));
  EXPECT_EQ(got.BrokenOutbound, 4);
}

// A run large enough to be completed on several threads: every record gets its own
// findings, whatever thread completes it and whatever the processor cap.
TEST(EnrichCrossPage, LargeRunsUnderAnyProcessorCap) {
  // With batches of 64, 1000 records make 16 batches, the last holding 40 records. The thread
  // count is the smaller of 16 and the gate's limit.
  for (int cap : {1, 4}) {
    SCOPED_TRACE(cap);
    CpuGate& gate = CpuGate::Process();
    // The gate is shared by the whole process, so its limit is put back before the assertions
    // below: a failing ASSERT leaves the test at once and would skip a later restore.
    const int before = gate.Limit();
    gate.Resize(cap);
    std::vector<PageResult> results;
    for (int i = 0; i < 1000; ++i) {
      const std::string url = "https://a.example/p" + std::to_string(i);
      // Records 2k and 2k+1 get the same title, but each record whose number ends in 9 is an
      // untitled 404. Records 0 and 1 share "Title 0", while record 8 is alone with "Title 4".
      PageResult r =
          i % 10 == 9 ? page(url, 404) : titled(url, 200, "Title " + std::to_string(i / 2));
      // Each record links to itself and to the one nine further on, wrapping at 1000. Record 0
      // links to broken record 9, and record 9 links to itself and to live record 18, so both
      // count one broken link; record 1 counts none.
      r.InternalURLs = {url, "https://a.example/p" + std::to_string((i + 9) % 1000)};
      results.push_back(std::move(r));
    }
    EnrichCrossPage(Context(), results, nullptr, noExternal());
    gate.Resize(before);
    for (int i = 0; i < 1000; ++i) {
      const PageResult& r = results[static_cast<std::size_t>(i)];
      // i / 2 * 2 is the even member of the pair, so for i = 8 or 9 the pair is 8 and 9, and 9
      // makes it false.
      const bool pairLive = (i / 2 * 2) % 10 != 9 && (i / 2 * 2 + 1) % 10 != 9;
      ASSERT_EQ(r.DuplicateTitle, r.StatusCode == 200 && pairLive) << i;
      const bool selfBroken = i % 10 == 9;
      const bool nextBroken = (i + 9) % 1000 % 10 == 9;
      ASSERT_EQ(r.BrokenOutbound, int64_t{selfBroken} + int64_t{nextBroken}) << i;
    }
  }
}

class ExternalChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    site.Set("/head405", testsupport::HeadGet(405, 200));
    site.Set("/head501-get404", testsupport::HeadGet(501, 404));
    site.Set("/forbidden", testsupport::Answer(403));
    site.Set("/moved", testsupport::RedirectTo(301, "/gone"));
    site.Set("/ok", testsupport::Answer(200));
    site.Set("/error", testsupport::Answer(503));
    auto c = NewHTTPClient(settings());
    ASSERT_TRUE(c) << c.error().Text();
    client = std::move(*c);
  }

  Settings settings() {
    Settings s;
    s.CheckExternal = true;
    s.Workers = 4;
    s.TimeoutSec = 5;
    Normalize(s);
    return s;
  }

  // A closed port on loopback: nothing listens there once the site is gone.
  std::string closedPortURL() {
    testsupport::RoutedServer gone;
    return gone.URL("/x");
  }

  testsupport::RoutedServer site;
  std::unique_ptr<HTTPClient> client;
};

// A GET follows only when HEAD is answered with 405 or 501, and its status then decides; 403 and
// 503 count as broken straight away. /moved passes because 301 is not an error status. /missing
// has no route set.
TEST_F(ExternalChecks, HeadThenGetVerdicts) {
  struct row {
    std::string path;
    bool broken;
    int gets;
  };
  const std::vector<row> rows = {
      {"/head405", false, 1},  {"/head501-get404", true, 1},
      {"/forbidden", true, 0}, {"/moved", false, 0},
      {"/ok", false, 0},       {"/error", true, 0},
      {"/missing", true, 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(isExternalBroken(Context(), *client, site.URL(r.path), "TestAgent/1"), r.broken)
        << r.path;
    EXPECT_EQ(site.Hits("HEAD", r.path), 1) << r.path;
    EXPECT_EQ(site.Hits("GET", r.path), r.gets) << r.path;
  }
  // No HTTP status is obtained in these two cases; a failed fetch counts as broken.
  EXPECT_TRUE(isExternalBroken(Context(), *client, closedPortURL(), "TestAgent/1"));
  EXPECT_TRUE(isExternalBroken(Context(), *client, "not a url", "TestAgent/1"));
}

TEST_F(ExternalChecks, EachDistinctURLIsCheckedOnceAndCountedOnEveryPage) {
  std::vector<PageResult> results;
  for (int i = 0; i < 50; ++i) {
    PageResult r = page("https://a.example/" + std::to_string(i), i % 2 ? 200 : 404);
    r.ExternalURLs = {site.URL("/forbidden"), site.URL("/ok")};
    results.push_back(r);
  }
  EnrichCrossPage(Context(), results, client.get(), settings());
  EXPECT_EQ(site.Hits("/forbidden"), 1);
  EXPECT_EQ(site.Hits("/ok"), 1);
  for (const PageResult& r : results) {
    EXPECT_EQ(texts(r.BrokenOutboundURLs), std::vector<std::string>{site.URL("/forbidden")})
        << r.InputURL;
    EXPECT_EQ(r.BrokenOutbound, 1) << r.InputURL;
  }
}

TEST_F(ExternalChecks, OffWithoutClientOrSettingOrAfterCancel) {
  auto [cancelled, cancel] = WithCancel(Context());
  cancel();
  struct row {
    const char* name;
    bool check;
    bool withClient;
    Context ctx;
  };
  const std::vector<row> rows = {{"setting off", false, true, Context()},
                                 {"no client", true, false, Context()},
                                 {"stopped run", true, true, cancelled}};
  for (const row& r : rows) {
    std::vector<PageResult> results = {titled("https://a.example/1", 200, "Dup"),
                                       titled("https://a.example/2", 200, "Dup"),
                                       page("https://a.example/404", 404)};
    results[0].ExternalURLs = {site.URL("/forbidden")};
    results[0].InternalURLs = {"https://a.example/404"};
    Settings s = settings();
    s.CheckExternal = r.check;
    EnrichCrossPage(r.ctx, results, r.withClient ? client.get() : nullptr, s);
    EXPECT_EQ(site.Hits("/forbidden"), 0) << r.name;
    EXPECT_TRUE(results[0].DuplicateTitle) << r.name;
    EXPECT_TRUE(results[1].DuplicateTitle) << r.name;
    EXPECT_EQ(texts(results[0].BrokenOutboundURLs),
              std::vector<std::string>{"https://a.example/404"})
        << r.name;
  }
}

}  // namespace
}  // namespace spider
