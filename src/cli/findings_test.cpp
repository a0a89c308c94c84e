#include "cli/findings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spider/base/page_class.h"
#include "support/page_classes.h"

namespace cli {
namespace {

using spider::PageCategory;
using spider::PageResult;

const std::string kSite = "https://bakery.example";

PageResult page(const std::string& path, int64_t status, PageCategory cat) {
  PageResult r;
  r.InputURL = kSite + path;
  r.FinalURL = r.InputURL;
  r.StatusCode = status;
  r.Category = std::string(spider::CategoryText(cat));
  return r;
}

// A small audited site: a home page and an about page linking to a missing page, a
// redirect loop, an unreachable host, a parked domain, a redirect, a noindex page and
// a page with an SEO issue; the home page also links to a broken external page.
std::vector<PageResult> site() {
  PageResult home = page("/", 200, PageCategory::kOK);
  home.InternalURLs = {kSite + "/gone", kSite + "/loop", kSite + "/moved", kSite + "/about"};
  home.ExternalURLs = {"https://elsewhere.example/missing", "http://offline.example/"};
  home.BrokenOutboundURLs = {kSite + "/gone", "https://elsewhere.example/missing"};
  PageResult about = page("/about", 200, PageCategory::kSEOIssue);
  about.Issues = {"Missing <h1>", "Title too short"};
  about.InternalURLs = {kSite + "/gone", kSite + "/", kSite + "/gone"};
  PageResult gone = page("/gone", 404, PageCategory::kBroken);
  gone.StatusText = "Not Found";
  PageResult loop = page("/loop", 302, PageCategory::kBroken);
  loop.RedirectLoop = true;
  loop.StatusText = "Redirect Loop";
  loop.RedirectSummary = "302 -> 302 -> LOOP";
  loop.FinalURL = kSite + "/loop-b";
  PageResult dead;
  dead.InputURL = "http://offline.example/";
  dead.IsDead = true;
  dead.ErrorCode = "REFUSED";
  dead.ErrorMsg = "Connection refused";
  dead.Category = std::string(spider::CategoryText(PageCategory::kDeadParked));
  PageResult parked = page("/parked", 200, PageCategory::kDeadParked);
  parked.InputURL = "https://for-sale.example/";
  parked.IsParked = true;
  parked.ParkedReason = "for-sale text";
  PageResult moved = page("/moved", 200, PageCategory::kRedirect);
  moved.RedirectHops = 1;
  moved.RedirectSummary = "301 -> 200";
  PageResult hidden = page("/hidden", 200, PageCategory::kNoindex);
  hidden.IsNoindex = true;
  return {home, about, gone, loop, dead, parked, moved, hidden};
}

std::vector<std::string> urlsOf(const std::vector<Failure>& failures) {
  std::vector<std::string> urls;
  for (const Failure& f : failures)
    urls.push_back(f.URL);
  return urls;
}

TEST(CollectFailures, DefaultListsBrokenDeadAndBrokenLinksWithTheirLinkingPages) {
  // The default options report broken and dead pages but not redirects, SEO issues or noindex, so
  // /about, /moved and /hidden must not appear. The external link comes last because targets that
  // were not audited follow the failing records.
  std::vector<Failure> got = CollectFailures(site(), FailOn{});
  ASSERT_EQ(urlsOf(got), (std::vector<std::string>{
                             kSite + "/gone", kSite + "/loop", "http://offline.example/",
                             "https://for-sale.example/", "https://elsewhere.example/missing"}));
  struct Want {
    int64_t status;
    std::string error, category, statusOrError;
    std::vector<std::string> linkedFrom;
  };
  // Rows run parallel to the URLs asserted above; that assertion stops the test on a mismatch, so
  // the loop below cannot run past the end of this table.
  const Want want[] = {
      {404, "Not Found", "Broken", "404 Not Found", {kSite + "/", kSite + "/about"}},
      {302, "Redirect Loop", "Broken", "302 Redirect Loop", {kSite + "/"}},
      {0, "Connection refused", "Dead/Parked", "Connection refused", {kSite + "/"}},
      {200, "Parked: for-sale text", "Dead/Parked", "200 Parked: for-sale text", {}},
      {0, "Broken outbound link", kBrokenLinkCategory, "Broken outbound link", {kSite + "/"}},
  };
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(got[i].URL);
    EXPECT_EQ(got[i].Status, want[i].status);
    EXPECT_EQ(got[i].Error, want[i].error);
    EXPECT_EQ(got[i].Category, want[i].category);
    EXPECT_EQ(StatusOrError(got[i]), want[i].statusOrError);
    EXPECT_EQ(got[i].LinkedFrom, want[i].linkedFrom);
    EXPECT_EQ(got[i].LinkedFromCount, static_cast<int64_t>(want[i].linkedFrom.size()));
  }
  EXPECT_EQ(got[1].FinalURL, kSite + "/loop-b");
}

TEST(CollectFailures, FailOnChoosesTheFindings) {
  struct Row {
    FailOn failOn;
    std::vector<std::string> urls;
  };
  // The five flags are, in order, broken, dead, redirects, SEO and noindex. After the row with all
  // of them off, each is tried alone. The last row combines two and shows that failures follow the
  // record order and not the kind: /about, an SEO failure, comes before the broken /gone.
  const Row rows[] = {
      {{false, false, false, false, false}, {}},
      {{false, true, false, false, false},
       {"http://offline.example/", "https://for-sale.example/"}},
      {{true, false, false, false, false},
       {kSite + "/gone", kSite + "/loop", "https://elsewhere.example/missing"}},
      {{false, false, true, false, false}, {kSite + "/moved"}},
      {{false, false, false, true, false}, {kSite + "/about"}},
      {{false, false, false, false, true}, {kSite + "/hidden"}},
      {{true, false, false, true, false},
       {kSite + "/about", kSite + "/gone", kSite + "/loop", "https://elsewhere.example/missing"}},
  };
  for (const Row& row : rows) {
    std::vector<Failure> got = CollectFailures(site(), row.failOn);
    EXPECT_EQ(urlsOf(got), row.urls) << row.urls.size();
  }
}

// A page whose first finding is a broken outbound link is listed under its own finding.
TEST(CollectFailures, APageIsListedUnderItsOwnFinding) {
  PageResult home = page("/", 200, PageCategory::kSEOIssue);
  home.Issues = {"Missing <h1>"};
  home.BrokenOutboundURLs = {"https://elsewhere.example/missing"};
  std::vector<Failure> got = CollectFailures({home}, FailOn{true, false, false, true, false});
  ASSERT_EQ(urlsOf(got),
            (std::vector<std::string>{kSite + "/", "https://elsewhere.example/missing"}));
  EXPECT_EQ(got[0].Error, "Missing <h1>");
  EXPECT_EQ(got[1].Error, "Broken outbound link");
}

TEST(FindingsByRecord, EachFindingOnceOnTheRecordThatCarriesIt) {
  FailOn all{true, true, true, true, true};
  std::vector<std::vector<Finding>> got = FindingsByRecord(site(), all);
  // One inner list per record of the site, in the same order. The home page has two broken links
  // but a single finding, because /gone is audited and reports itself in the third list.
  const std::vector<std::vector<std::string>> want = {
      {"broken: Broken link to https://elsewhere.example/missing"},
      {"seo: Missing <h1>", "seo: Title too short"},
      {"broken: HTTP status 404 Not Found"},
      {"broken: Redirect loop: 302 -> 302 -> LOOP"},
      {"dead: Connection refused"},
      {"dead: Parked or for-sale domain: for-sale text"},
      {"redirects: Redirects: 301 -> 200"},
      {"noindex: Kept out of search results (noindex)"},
  };
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    std::vector<std::string> texts;
    for (const Finding& f : got[i])
      texts.push_back(f.Kind + ": " + f.Text);
    EXPECT_EQ(texts, want[i]) << i;
  }
  // The link field separates the two kinds of finding: it names the target for a broken outbound
  // link and is empty for a page's own failure.
  EXPECT_EQ(got[0][0].Link, "https://elsewhere.example/missing");
  EXPECT_TRUE(got[2][0].Link.empty());
}

TEST(CollectFailures, LinkingPagesAreCappedButCounted) {
  std::vector<PageResult> results{page("/gone", 404, PageCategory::kBroken)};
  const std::size_t linkers = kMaxLinkedFrom + 50;
  for (std::size_t i = 0; i < linkers; ++i) {
    PageResult p = page("/p" + std::to_string(i), 200, PageCategory::kOK);
    p.InternalURLs = {kSite + "/gone"};
    results.push_back(p);
  }
  std::vector<Failure> got = CollectFailures(results, FailOn{});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].LinkedFrom.size(), kMaxLinkedFrom);
  EXPECT_EQ(got[0].LinkedFromCount, static_cast<int64_t>(linkers));
  EXPECT_EQ(got[0].LinkedFrom.front(), kSite + "/p0");
}

TEST(PlainHTTPAnswers, OnlyHTTPSRecordsThatSaySo) {
  PageResult plain;
  plain.InputURL = "https://127.0.0.1:8080/";
  plain.IsDead = true;
  plain.ErrorCode = "TLS";
  plain.ErrorMsg = "SSL/TLS error: server answered plain HTTP";
  // Each copy changes one condition: this one keeps https but has another error, the next keeps
  // the message but uses http. Neither may be returned.
  PageResult cert = plain;
  cert.InputURL = "https://bad-cert.example/";
  cert.ErrorMsg = "SSL/TLS certificate error";
  PageResult http = plain;
  http.InputURL = "http://127.0.0.1:8081/";
  EXPECT_EQ(PlainHTTPAnswers({plain, cert, http}),
            std::vector<std::string>{"https://127.0.0.1:8080/"});
}

TEST(FindingsByRecord, PageClassRows) {
  const FailOn all{true, true, true, true, true};
  for (const testsupport::pageClassRow& row : testsupport::pageClassRows()) {
    const std::vector<std::vector<Finding>> found = FindingsByRecord({row.record}, all);
    std::vector<std::string> kinds;
    for (const Finding& f : found[0])
      kinds.push_back(f.Kind);
    EXPECT_EQ(kinds, row.failOnKinds) << row.name;
  }
}

}  // namespace
}  // namespace cli
