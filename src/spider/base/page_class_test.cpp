#include "spider/base/page_class.h"

#include <gtest/gtest.h>

#include "support/page_classes.h"

namespace spider {
namespace {

// Each place that selects pages calls one of these tests; the rows show where they part.
TEST(PageClass, TestsOfEachRow) {
  for (const testsupport::pageClassRow& row : testsupport::pageClassRows()) {
    const PageResult& r = row.record;
    EXPECT_EQ(IsBroken(r), row.filters.broken) << row.name;
    EXPECT_EQ(IsRedirected(r), row.filters.redirects) << row.name;
    EXPECT_EQ(HasFindings(r), row.filters.seoIssues) << row.name;
    EXPECT_EQ(IsDeadOrParked(r), row.filters.deadParked) << row.name;
    EXPECT_EQ(IsLive(r), row.totals.live == 1) << row.name;
    EXPECT_EQ(HasRedirectChain(r), row.csv.redirects) << row.name;
    EXPECT_EQ(CategoryText(ClassifyCategory(r)), row.category) << row.name;
    EXPECT_EQ(SeverityText(ClassifySeverity(r)), r.Severity) << row.name;
    EXPECT_EQ(ParseCategory(row.category), ClassifyCategory(r)) << row.name;
  }
}

TEST(PageClass, LivePagesAndHTMLPages) {
  struct Row {
    const char* name;
    std::int64_t status;
    const char* contentType;
    bool parked;
    bool livePage, liveHTML;
  };
  const Row rows[] = {
      {"html 200", 200, "text/html", false, true, true},
      {"no type 204", 204, "", false, true, true},
      {"xhtml 299", 299, "application/xhtml+xml", false, true, true},
      {"pdf 200", 200, "application/pdf", false, true, false},
      {"parked 200", 200, "text/html", true, false, false},
      {"html 199", 199, "text/html", false, false, false},
      {"html 300", 300, "text/html", false, false, false},
      {"no answer", 0, "", false, false, false},
  };
  for (const Row& row : rows) {
    PageResult r;
    r.StatusCode = row.status;
    r.ContentType = row.contentType;
    r.IsParked = row.parked;
    EXPECT_EQ(IsLivePage(r), row.livePage) << row.name;
    EXPECT_EQ(IsLiveHTMLPage(r), row.liveHTML) << row.name;
  }
}

TEST(PageClass, SeverityRules) {
  struct Row {
    const char* name;
    void (*change)(PageResult&);
    PageSeverity want;
  };
  const Row rows[] = {
      {"no issues", [](PageResult&) {}, PageSeverity::kOK},
      {"issues, score 85", [](PageResult& r) { r.Issues = {"x"}; }, PageSeverity::kInfo},
      {"issues, score 84",
       [](PageResult& r) {
         r.Issues = {"x"};
         r.HealthScore = 84;
       },
       PageSeverity::kWarning},
      {"certificate expired", [](PageResult& r) { r.SSLExpiryDays = -1; }, PageSeverity::kCritical},
      {"no certificate", [](PageResult& r) { r.SSLExpiryDays = kNoSSLExpiry; }, PageSeverity::kOK},
      {"canonical broken",
       [](PageResult& r) { r.CanonicalStatus = std::string(canonical::kBroken); },
       PageSeverity::kError},
      {"broken links", [](PageResult& r) { r.BrokenOutbound = 2; }, PageSeverity::kError},
      {"429", [](PageResult& r) { r.StatusCode = 429; }, PageSeverity::kError},
      {"600", [](PageResult& r) { r.StatusCode = 600; }, PageSeverity::kCritical},
      {"dead", [](PageResult& r) { r.IsDead = true; }, PageSeverity::kCritical},
  };
  for (const Row& row : rows) {
    PageResult r;
    r.StatusCode = 200;
    r.HealthScore = 85;
    row.change(r);
    EXPECT_EQ(ClassifySeverity(r), row.want) << row.name;
  }
}

TEST(PageClass, TextsRoundTripAndUnknownTextIsAnSEOIssue) {
  for (PageCategory c : {PageCategory::kDeadParked, PageCategory::kBroken, PageCategory::kRedirect,
                         PageCategory::kNoindex, PageCategory::kSEOIssue, PageCategory::kOK})
    EXPECT_EQ(ParseCategory(CategoryText(c)), c) << CategoryText(c);
  EXPECT_EQ(ParseCategory(""), PageCategory::kSEOIssue);
  EXPECT_EQ(ParseCategory("ok"), PageCategory::kSEOIssue);
  EXPECT_EQ(SeverityText(PageSeverity::kCritical), "Critical");
  EXPECT_EQ(SeverityText(PageSeverity::kOK), "OK");
}

}  // namespace
}  // namespace spider
