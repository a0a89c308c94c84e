#include "spider/report/report_data.h"

#include <gtest/gtest.h>

#include "support/generated_run.h"

namespace spider {
namespace {

// "(<15 chars)" and "(>165 chars)" stay because the bracket opens with a sign, not a digit: they
// are limits, not measured values. "(5)" also stays whole, as cutting it would leave no type text
// at all.
TEST(IssueType, DropsTheMeasuredValueOnly) {
  struct Case {
    std::string issue, type;
  } cases[] = {
      {"Redirect chain (3 hops)", "Redirect chain"},
      {"Single redirect (1 hop)", "Single redirect"},
      {"Broken URL (404)", "Broken URL"},
      {"Missing image alt (12)", "Missing image alt"},
      {"SSL expires in 12d", "SSL expires soon"},
      {"Short <title> (<15 chars)", "Short <title> (<15 chars)"},
      {"Long meta description (>165 chars)", "Long meta description (>165 chars)"},
      {"Missing <h1>", "Missing <h1>"},
      {"(5)", "(5)"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IssueType(c.issue), c.type) << c.issue;
}

PageResult withIssues(std::vector<std::string> issues) {
  PageResult r;
  r.Issues = std::move(issues);
  return r;
}

TEST(GroupIssues, MostFrequentFirstAndOncePerPage) {
  const std::vector<PageResult> results = {
      withIssues({"Missing <h1>", "Broken URL (404)"}),
      withIssues({"Broken URL (410)", "Missing image alt (2)"}),
      withIssues({"Broken URL (404)", "Missing <h1>"}),
      withIssues({}),
      withIssues({"Missing image alt (1)"}),
  };
  const std::vector<IssueGroup> groups = GroupIssues(results);
  ASSERT_EQ(groups.size(), 3u);
  // The 404 and 410 texts fall into one type, which gives pages 0, 1 and 2. Page 3 has no issues
  // and so appears in no group.
  EXPECT_EQ(groups[0].Type, "Broken URL");
  EXPECT_EQ(groups[0].Pages, (std::vector<std::size_t>{0, 1, 2}));
  // Ties keep byte order of the type.
  EXPECT_EQ(groups[1].Type, "Missing <h1>");
  EXPECT_EQ(groups[1].Pages, (std::vector<std::size_t>{0, 2}));
  // Both remaining types have two pages; after "Missing " the byte '<' (0x3C) sorts before 'i'
  // (0x69).
  EXPECT_EQ(groups[2].Type, "Missing image alt");
  EXPECT_EQ(groups[2].Pages, (std::vector<std::size_t>{1, 4}));
}

TEST(CollectBrokenTargets, TargetsWithTheirReferrersAndStatus) {
  PageResult gone;
  gone.InputURL = gone.FinalURL = "https://a.test/gone";
  gone.StatusCode = 404;
  PageResult dead;
  dead.InputURL = "https://a.test/dead";
  dead.IsDead = true;
  PageResult p1, p2;
  p1.InputURL = p1.FinalURL = "https://a.test/1";
  p1.StatusCode = 200;
  p1.BrokenOutboundURLs = {"https://a.test/gone", "https://other.test/x"};
  p2.InputURL = "https://a.test/2";
  p2.FinalURL = "https://a.test/2/";
  p2.StatusCode = 200;
  p2.BrokenOutboundURLs = {"https://a.test/gone"};
  const std::vector<BrokenTarget> t = CollectBrokenTargets({gone, dead, p1, p2});
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].URL, "https://a.test/gone");
  EXPECT_EQ(t[0].Status, 404);
  EXPECT_EQ(t[0].LinkedFrom, (std::vector<std::string>{"https://a.test/1", "https://a.test/2/"}));
  EXPECT_EQ(t[1].URL, "https://other.test/x");
  EXPECT_EQ(t[1].Status, 0);
  EXPECT_EQ(t[1].LinkedFrom.size(), 1u);
  EXPECT_EQ(t[2].URL, "https://a.test/dead");
  EXPECT_TRUE(t[2].LinkedFrom.empty());
}

// Adds up all bands, so a page that was skipped or counted twice shows up as a wrong total.
std::int64_t total(const std::vector<Bucket>& b) {
  std::int64_t n = 0;
  for (const Bucket& x : b)
    n += x.Count;
  return n;
}

TEST(Buckets, EveryPageCountedInItsBand) {
  PageResult a, b, c, dead;
  // 99 and 100 ms sit on either side of the first response limit, and depth 14 lies beyond the
  // last single-depth bucket.
  a.HealthScore = 100, a.ResponseMS = 99, a.Depth = 0;
  b.HealthScore = 9, b.ResponseMS = 100, b.Depth = 14;
  c.HealthScore = 55, c.ResponseMS = 7000, c.Depth = 2;
  dead.IsDead = true, dead.HealthScore = 0, dead.ResponseMS = 12000;
  const std::vector<PageResult> run = {a, b, c, dead};
  const auto score = ScoreBuckets(run);
  EXPECT_EQ(score.front().Count, 2);  // 9 and the dead page's 0
  EXPECT_EQ(score[5].Count, 1);
  EXPECT_EQ(score.back().Count, 1);  // 100 falls in 90-100
  const auto response = ResponseBuckets(run);
  EXPECT_EQ(total(response), 3);  // the dead page did not answer
  EXPECT_EQ(response.front().Count, 1);
  EXPECT_EQ(response[1].Count, 1);
  EXPECT_EQ(response.back().Count, 1);
  const auto depth = DepthBuckets(run);
  // Depths 3 to 9 are empty but keep their places, because "10+" after them is filled; only empty
  // buckets at the end are cut.
  ASSERT_EQ(depth.size(), 11u);
  EXPECT_EQ(depth.back().Label, "10+");
  EXPECT_EQ(depth.back().Count, 1);
  // Page a and the dead page, whose Depth is left at its default.
  EXPECT_EQ(depth[0].Count, 2);
  EXPECT_TRUE(CertificateBuckets(run).empty());
}

TEST(CertificateBuckets, OncePerHostAtItsSoonestExpiry) {
  auto page = [](std::string host, std::int64_t days) {
    PageResult r;
    r.Host = std::move(host);
    r.SSLExpiryDays = days;
    return r;
  };
  // a.test and A.test are one host despite the case, so its 40 and 3 days reduce to 3 and the
  // 30-89 band stays empty. With -2 as expired and 120 in the last band, the counts are 1, 1, 0,
  // 0, 1; the kNoSSLExpiry page adds nothing.
  const auto certs = CertificateBuckets({page("a.test", 40), page("A.test", 3), page("b.test", -2),
                                         page("c.test", 120), page("d.test", kNoSSLExpiry)});
  ASSERT_EQ(certs.size(), 5u);
  const std::int64_t want[] = {1, 1, 0, 0, 1};
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ(certs[i].Count, want[i]) << certs[i].Label;
}

TEST(GroupIssues, GeneratedRunCountsMatchThePages) {
  const auto run = testsupport::GeneratedRun(2000);
  std::size_t withIssues = 0;
  for (const PageResult& r : run)
    withIssues += r.Issues.empty() ? 0 : 1;
  const auto groups = GroupIssues(run);
  ASSERT_FALSE(groups.empty());
  for (std::size_t i = 1; i < groups.size(); ++i)
    EXPECT_GE(groups[i - 1].Pages.size(), groups[i].Pages.size());
  // A type cannot have more pages than there are pages with issues; listing a page twice in a
  // group could break this bound.
  for (const IssueGroup& g : groups)
    EXPECT_LE(g.Pages.size(), withIssues) << g.Type;
}

}  // namespace
}  // namespace spider
