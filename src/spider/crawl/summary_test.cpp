#include "spider/crawl/summary.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/page_classes.h"

namespace spider {
namespace {

PageResult page(std::int64_t status) {
  PageResult r;
  r.StatusCode = status;
  r.ContentType = "text/html";
  r.TitleLen = 20;
  r.H1Count = 1;
  return r;
}

TEST(ComputeSummary, EmptyListKeepsElapsed) {
  Summary want;
  want.ElapsedMS = 1234;
  EXPECT_EQ(ComputeSummary({}, 1234), want);
}

TEST(ComputeSummary, CountsPerRecord) {
  struct row {
    const char* name;
    std::function<void(PageResult&)> change;
    std::function<void(Summary&)> want;  // changes from a one-result summary of a 200
  };
  const std::vector<row> rows = {
      {"plain 200", [](PageResult&) {}, [](Summary&) {}},
      {"redirect then 200", [](PageResult& r) { r.RedirectHops = 1; },
       [](Summary& s) { s.Redirects = 1; }},
      {"unresolved 301", [](PageResult& r) { r.StatusCode = 301; },
       [](Summary& s) {
         s.Live = 0;
         s.Redirects = 1;
       }},
      {"404", [](PageResult& r) { r.StatusCode = 404; },
       [](Summary& s) {
         s.Live = 0;
         s.ClientErrors = 1;
       }},
      {"503", [](PageResult& r) { r.StatusCode = 503; },
       [](Summary& s) {
         s.Live = 0;
         s.ServerErrors = 1;
       }},
      {"dead",
       [](PageResult& r) {
         r.StatusCode = 0;
         r.IsDead = true;
         r.ResponseMS = 40;
         r.HealthScore = 0;
       },
       [](Summary& s) {
         s.Live = 0;
         s.Unreachable = 1;
         s.DeadOrParked = 1;
         s.AvgResponseMS = 40;
         s.AvgScore = 0;
       }},
      {"parked without title",
       [](PageResult& r) {
         r.IsParked = true;
         r.TitleLen = 0;
       },
       [](Summary& s) { s.DeadOrParked = 1; }},
      {"pdf without title",
       [](PageResult& r) {
         r.ContentType = "application/pdf";
         r.TitleLen = 0;
         r.H1Count = 0;
       },
       [](Summary&) {}},
      {"no content type, no title",
       [](PageResult& r) {
         r.ContentType = "";
         r.TitleLen = 0;
       },
       [](Summary& s) { s.MissingTitle = 1; }},
      {"missing h1", [](PageResult& r) { r.H1Count = 0; }, [](Summary& s) { s.MissingH1 = 1; }},
      {"404 without title",
       [](PageResult& r) {
         r.StatusCode = 404;
         r.TitleLen = 0;
       },
       [](Summary& s) {
         s.Live = 0;
         s.ClientErrors = 1;
       }},
      {"duplicates, noindex, issues",
       [](PageResult& r) {
         r.DuplicateTitle = r.DuplicateMeta = r.IsNoindex = true;
         r.Issues = {"x"};
       },
       [](Summary& s) { s.DuplicateTitles = s.DuplicateMetas = s.Noindex = s.WithIssues = 1; }},
      {"broken outbound sums links", [](PageResult& r) { r.BrokenOutbound = 5; },
       [](Summary& s) { s.BrokenOutbound = 5; }},
      {"cert 29 days", [](PageResult& r) { r.SSLExpiryDays = 29; },
       [](Summary& s) { s.SSLExpiringSoon = 1; }},
      {"cert expired", [](PageResult& r) { r.SSLExpiryDays = -3; },
       [](Summary& s) { s.SSLExpiringSoon = 1; }},
      {"cert 30 days", [](PageResult& r) { r.SSLExpiryDays = 30; }, [](Summary&) {}},
      {"no cert", [](PageResult& r) { r.SSLExpiryDays = -9999; }, [](Summary&) {}},
  };
  for (const row& c : rows) {
    PageResult r = page(200);
    r.ResponseMS = 10;
    r.HealthScore = 90;
    c.change(r);
    Summary want;
    want.Total = 1;
    want.Live = 1;
    want.AvgResponseMS = 10;
    want.AvgScore = 90;
    want.ElapsedMS = 7;
    c.want(want);
    EXPECT_EQ(ComputeSummary({r}, 7), want) << c.name;
  }
}

TEST(ComputeSummary, AveragesTruncate) {
  PageResult a = page(200), b = page(200);
  a.ResponseMS = 100;
  b.ResponseMS = 101;
  a.HealthScore = 99;
  b.HealthScore = 100;
  const Summary s = ComputeSummary({a, b}, 0);
  EXPECT_EQ(s.AvgResponseMS, 100);
  EXPECT_EQ(s.AvgScore, 99);
  EXPECT_EQ(s.Total, 2);
}

TEST(ComputeSummary, PageClassRows) {
  for (const testsupport::pageClassRow& row : testsupport::pageClassRows()) {
    const Summary s = ComputeSummary({row.record}, 0);
    EXPECT_EQ(s.Live, row.totals.live) << row.name;
    EXPECT_EQ(s.Redirects, row.totals.redirects) << row.name;
    EXPECT_EQ(s.ClientErrors, row.totals.clientErrors) << row.name;
    EXPECT_EQ(s.ServerErrors, row.totals.serverErrors) << row.name;
    EXPECT_EQ(s.DeadOrParked, row.totals.deadOrParked) << row.name;
    EXPECT_EQ(s.WithIssues, row.totals.withIssues) << row.name;
    EXPECT_EQ(s.Noindex, row.filters.noindex ? 1 : 0) << row.name;
  }
}

}  // namespace
}  // namespace spider
