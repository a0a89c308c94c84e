#include "spider/audit/scoring.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/page_classes.h"

namespace spider {
namespace {

// A clean 200 HTML page: 40-character title, 120-character description, one h1,
// self canonical, no images, no TLS.
PageResult cleanPage() {
  // SSLExpiryDays is left at its default, which has to mean "no certificate" for the base page to
  // stay at 100.
  PageResult r;
  r.InputURL = r.FinalURL = "http://a.example/";
  r.StatusCode = 200;
  r.ContentType = "text/html";
  r.TitleLen = 40;
  r.MetaDescLen = 120;
  r.H1Count = 1;
  // "self" matches none of the canonical findings, so it costs nothing.
  r.CanonicalStatus = "self";
  return r;
}

// One table case: an edit to the clean page and the four outputs expected after scoring. The
// issues are compared in order, so they must be listed in the order the checks run.
struct row {
  const char* name;
  std::function<void(PageResult&)> change;
  std::vector<std::string> issues;
  std::int64_t score;
  std::string severity;
  std::string category;
};

// Builds a new page for each row so that edits cannot leak into the next one. EXPECT rather than
// ASSERT lets the remaining rows run after a mismatch, and the row name in the message tells which
// one failed.
void runRows(const std::vector<row>& rows) {
  for (const row& c : rows) {
    PageResult r = cleanPage();
    c.change(r);
    ScorePage(r);
    EXPECT_EQ(r.Issues, c.issues) << c.name;
    EXPECT_EQ(r.HealthScore, c.score) << c.name;
    EXPECT_EQ(r.Severity, c.severity) << c.name;
    EXPECT_EQ(r.Category, c.category) << c.name;
  }
}

// Covers the penalties one at a time, with values on both sides of each limit: titles of 14, 15,
// 65 and 66, descriptions of 165 and 166, certificates of -1, 0, 29 and 30 days. A changed penalty
// or limit in scoring.cpp has to be matched here.
TEST(ScorePage, EachCheckRow) {
  runRows({
      {"1a loop",
       [](PageResult& r) { r.RedirectLoop = true; },
       {"Redirect loop detected"},
       40,
       "Critical",
       "Broken"},
      {"1a wins over 1b",
       [](PageResult& r) {
         // With both fields set only the loop counts, giving 100 - 60 = 40. If the chain penalty
         // were added as well, the score would be 25.
         r.RedirectLoop = true;
         r.RedirectHops = 3;
       },
       {"Redirect loop detected"},
       40,
       "Critical",
       "Broken"},
      {"1b chain",
       [](PageResult& r) { r.RedirectHops = 2; },
       {"Redirect chain (2 hops)"},
       85,
       "Info",
       "Redirect"},
      {"1c single",
       [](PageResult& r) { r.RedirectHops = 1; },
       {"Single redirect (1 hop)"},
       95,
       "Info",
       "Redirect"},
      {"2a 500",
       [](PageResult& r) { r.StatusCode = 500; },
       {"Server error (500)"},
       40,
       "Critical",
       "Broken"},
      {"2b 400",
       [](PageResult& r) { r.StatusCode = 400; },
       {"Broken URL (400)"},
       50,
       "Error",
       "Broken"},
      {"2b 499",
       [](PageResult& r) { r.StatusCode = 499; },
       {"Broken URL (499)"},
       50,
       "Error",
       "Broken"},
      {"2c 300",
       [](PageResult& r) { r.StatusCode = 300; },
       {"Unresolved redirect (300)"},
       80,
       "Warning",
       "Redirect"},
      {"2c 399",
       [](PageResult& r) { r.StatusCode = 399; },
       {"Unresolved redirect (399)"},
       80,
       "Warning",
       "Redirect"},
      {"3 parked",
       [](PageResult& r) { r.IsParked = true; },
       {"Parked/For-Sale domain"},
       50,
       "Error",
       "Dead/Parked"},
      {"4a no title",
       [](PageResult& r) { r.TitleLen = 0; },
       {"Missing <title>"},
       85,
       "Info",
       "SEO Issue"},
      {"4b title 1",
       [](PageResult& r) { r.TitleLen = 1; },
       {"Short <title> (<15 chars)"},
       95,
       "Info",
       "SEO Issue"},
      {"4b title 14",
       [](PageResult& r) { r.TitleLen = 14; },
       {"Short <title> (<15 chars)"},
       95,
       "Info",
       "SEO Issue"},
      {"title 15 fine", [](PageResult& r) { r.TitleLen = 15; }, {}, 100, "OK", "OK"},
      {"title 65 fine", [](PageResult& r) { r.TitleLen = 65; }, {}, 100, "OK", "OK"},
      {"4c title 66",
       [](PageResult& r) { r.TitleLen = 66; },
       {"Long <title> (>65 chars)"},
       95,
       "Info",
       "SEO Issue"},
      {"5 dup title",
       [](PageResult& r) { r.DuplicateTitle = true; },
       {"Duplicate <title>"},
       90,
       "Info",
       "SEO Issue"},
      {"6a no desc",
       [](PageResult& r) { r.MetaDescLen = 0; },
       {"Missing meta description"},
       92,
       "Info",
       "SEO Issue"},
      {"desc 165 fine", [](PageResult& r) { r.MetaDescLen = 165; }, {}, 100, "OK", "OK"},
      {"6b desc 166",
       [](PageResult& r) { r.MetaDescLen = 166; },
       {"Long meta description (>165 chars)"},
       96,
       "Info",
       "SEO Issue"},
      {"7 dup desc",
       [](PageResult& r) { r.DuplicateMeta = true; },
       {"Duplicate meta description"},
       94,
       "Info",
       "SEO Issue"},
      {"8a no h1", [](PageResult& r) { r.H1Count = 0; }, {"Missing <h1>"}, 90, "Info", "SEO Issue"},
      {"8b 3 h1",
       [](PageResult& r) { r.H1Count = 3; },
       {"Multiple <h1> (3)"},
       96,
       "Info",
       "SEO Issue"},
      {"9a canonical broken",
       [](PageResult& r) { r.CanonicalStatus = "broken"; },
       {"Canonical points to 4xx/5xx"},
       85,
       "Error",
       "SEO Issue"},
      {"9b canonical missing",
       [](PageResult& r) { r.CanonicalStatus = "missing"; },
       {"Missing canonical"},
       95,
       "Info",
       "SEO Issue"},
      {"9c canonical redirect",
       [](PageResult& r) { r.CanonicalStatus = "redirect"; },
       {"Canonical points to redirect"},
       92,
       "Info",
       "SEO Issue"},
      {"9d canonical cross",
       [](PageResult& r) { r.CanonicalStatus = "cross-domain"; },
       {"Cross-domain canonical"},
       92,
       "Info",
       "SEO Issue"},
      {"canonical different-url",
       [](PageResult& r) { r.CanonicalStatus = "different-url"; },
       {},
       100,
       "OK",
       "OK"},
      {"canonical empty", [](PageResult& r) { r.CanonicalStatus = ""; }, {}, 100, "OK", "OK"},
      {"10 alt",
       [](PageResult& r) { r.MissingAltCount = 7; },
       {"Missing image alt (7)"},
       96,
       "Info",
       "SEO Issue"},
      {"11 mixed",
       [](PageResult& r) { r.MixedContent = 2; },
       {"Mixed HTTP content (2)"},
       90,
       "Info",
       "SEO Issue"},
      {"12 broken outbound",
       [](PageResult& r) { r.BrokenOutbound = 4; },
       {"Broken outbound links (4)"},
       88,
       "Error",
       "SEO Issue"},
      {"13 noindex",
       [](PageResult& r) { r.IsNoindex = true; },
       {"Noindex directive"},
       92,
       "Info",
       "Noindex"},
      {"14a expired",
       [](PageResult& r) { r.SSLExpiryDays = -1; },
       {"SSL certificate expired"},
       75,
       "Critical",
       "SEO Issue"},
      {"14b expires today",
       [](PageResult& r) { r.SSLExpiryDays = 0; },
       {"SSL expires in 0d"},
       90,
       "Info",
       "SEO Issue"},
      {"14b 29 days",
       [](PageResult& r) { r.SSLExpiryDays = 29; },
       {"SSL expires in 29d"},
       90,
       "Info",
       "SEO Issue"},
      {"30 days fine", [](PageResult& r) { r.SSLExpiryDays = 30; }, {}, 100, "OK", "OK"},
      {"no certificate", [](PageResult& r) { r.SSLExpiryDays = -9999; }, {}, 100, "OK", "OK"},
  });
}

// On-page faults must stay silent unless the page is HTML with a success status. The rows start
// from a page full of faults, so a check that ran by mistake would show up as an extra issue.
TEST(ScorePage, ContentChecksOnlyForLiveHTMLPages) {
  // A page that would fail every content check.
  auto bare = [](PageResult& r) {
    r.TitleLen = 0;
    r.MetaDescLen = 0;
    r.H1Count = 0;
    r.CanonicalStatus = "missing";
    r.MissingAltCount = 1;
    r.MixedContent = 1;
    r.BrokenOutbound = 1;
  };
  // The edits capture bare by reference, which is fine because runRows calls them before it
  // returns.
  runRows({
      {"image type",
       [&](PageResult& r) {
         bare(r);
         r.ContentType = "image/png";
         // Severity reads this field directly, even where the content checks are skipped, so
         // leaving it at 1 would turn the expected "OK" into "Error".
         r.BrokenOutbound = 0;
       },
       {},
       100,
       "OK",
       "OK"},
      {"empty type is HTML",
       [&](PageResult& r) {
         bare(r);
         r.ContentType = "";
         // Clears the other faults to leave three findings: 100 - 15 - 8 - 10 = 67, which is below
         // 85 and therefore a Warning.
         r.MissingAltCount = r.MixedContent = r.BrokenOutbound = 0;
         r.CanonicalStatus = "";
       },
       {"Missing <title>", "Missing meta description", "Missing <h1>"},
       67,
       "Warning",
       "SEO Issue"},
      {"xhtml type",
       [&](PageResult& r) {
         bare(r);
         // XHTML counts as HTML, so the seven faults add up: 100 - 15 - 8 - 10 - 5 - 4 - 10 - 12 =
         // 36. The broken outbound link makes it an Error rather than a Warning.
         r.ContentType = "application/xhtml+xml";
       },
       {"Missing <title>", "Missing meta description", "Missing <h1>", "Missing canonical",
        "Missing image alt (1)", "Mixed HTTP content (1)", "Broken outbound links (1)"},
       36,
       "Error",
       "SEO Issue"},
      {"404 skips content",
       [&](PageResult& r) {
         bare(r);
         // Only the status penalty applies, 100 - 50 = 50; the seven on-page faults add nothing.
         r.StatusCode = 404;
       },
       {"Broken URL (404)"},
       50,
       "Error",
       "Broken"},
      {"199 skips content",
       [&](PageResult& r) {
         bare(r);
         // 199 is neither a success nor a redirect or error, so it skips the content checks
         // without drawing a status finding and keeps the full 100.
         r.StatusCode = 199;
         r.BrokenOutbound = 0;
       },
       {},
       100,
       "OK",
       "OK"},
  });
}

// Combines fields the way real fetches might, to show which penalties add up and which are
// suppressed.
TEST(ScorePage, WorkedExamples) {
  runRows({
      {"clean page", [](PageResult&) {}, {}, 100, "OK", "OK"},
      {"one 301",
       [](PageResult& r) { r.RedirectHops = 1; },
       {"Single redirect (1 hop)"},
       95,
       "Info",
       "Redirect"},
      {"plain-http 404",
       [](PageResult& r) {
         r.StatusCode = 404;
         // An error page is not judged on its content, so the missing title adds no finding to the
         // 404.
         r.TitleLen = 0;
       },
       {"Broken URL (404)"},
       50,
       "Error",
       "Broken"},
      {"503",
       [](PageResult& r) { r.StatusCode = 503; },
       {"Server error (503)"},
       40,
       "Critical",
       "Broken"},
      {"loop of 301s",
       [](PageResult& r) {
         // The loop hides the two hops, but the unresolved 301 is judged separately: 100 - 60 - 20
         // = 20.
         r.RedirectLoop = true;
         r.RedirectHops = 2;
         r.StatusCode = 301;
       },
       {"Redirect loop detected", "Unresolved redirect (301)"},
       20,
       "Critical",
       "Broken"},
      {"21 hops",
       [](PageResult& r) {
         // The chain penalty is flat, 15 points for 2 hops or for 21, so the score is 100 - 15 -
         // 20 = 65.
         r.RedirectHops = 21;
         r.StatusCode = 301;
       },
       {"Redirect chain (21 hops)", "Unresolved redirect (301)"},
       65,
       "Warning",
       "Redirect"},
      {"image with cert in 12 days",
       [](PageResult& r) {
         r.ContentType = "image/jpeg";
         // An image has no title, description or heading to miss, so these zeros cost nothing. The
         // certificate check still runs and takes 10 points.
         r.TitleLen = r.MetaDescLen = r.H1Count = 0;
         r.SSLExpiryDays = 12;
       },
       {"SSL expires in 12d"},
       90,
       "Info",
       "SEO Issue"},
      {"parked 200",
       [](PageResult& r) {
         r.IsParked = true;
         // A parked page answers 200 with HTML but is kept out of the content checks, so the empty
         // title is not reported.
         r.TitleLen = 0;
       },
       {"Parked/For-Sale domain"},
       50,
       "Error",
       "Dead/Parked"},
      {"never below 0",
       [](PageResult& r) {
         // The penalties total 60 + 60 + 50 + 8 + 25 = 203, so the raw score of -103 must be
         // clamped to 0. The category is "Dead/Parked" because parking is tested before the status
         // and the loop.
         r.RedirectLoop = true;
         r.StatusCode = 503;
         r.IsParked = true;
         r.IsNoindex = true;
         r.SSLExpiryDays = -5;
       },
       {"Redirect loop detected", "Server error (503)", "Parked/For-Sale domain",
        "Noindex directive", "SSL certificate expired"},
       0,
       "Critical",
       "Dead/Parked"},
  });
}

// A dead record skips the check table, so its single issue is the error message itself.
TEST(ScorePage, DeadRecords) {
  PageResult r;
  r.IsDead = true;
  r.ErrorCode = "DNS";
  r.ErrorMsg = "Domain not found (DNS)";
  // A hop and a noindex flag would each add a finding on a live page; here they must leave no
  // trace in the issues or the category.
  r.RedirectHops = 1;
  r.IsNoindex = true;
  ScorePage(r);
  EXPECT_EQ(r.Issues, std::vector<std::string>{"Domain not found (DNS)"});
  EXPECT_EQ(r.HealthScore, 0);
  EXPECT_EQ(r.Severity, "Critical");
  EXPECT_EQ(r.Category, "Dead/Parked");

  // Without a message the issue falls back to a fixed text, so a dead record never has an empty
  // issue list. Scoring the same record again also shows that the old issue is replaced.
  r.ErrorMsg.clear();
  ScorePage(r);
  EXPECT_EQ(r.Issues, std::vector<std::string>{"Unreachable"});
}

// Guards against penalties or issues piling up when a record is scored again after one of its
// fields has changed.
TEST(ScorePage, RescoringReplacesTheFirstRun) {
  PageResult r = cleanPage();
  r.MissingAltCount = 2;
  ScorePage(r);
  // 96, the clean 100 less 4 for missing image alt texts. The penalty does not grow with the count
  // of 2.
  const std::int64_t first = r.HealthScore;
  ScorePage(r);
  EXPECT_EQ(r.HealthScore, first);
  EXPECT_EQ(r.Issues.size(), 1u);

  // Set after the first scoring, as happens when a fault becomes known later. The new score is 96
  // - 10 = 86, a full recalculation rather than a second deduction of the 4 points.
  r.DuplicateTitle = true;
  ScorePage(r);
  EXPECT_EQ(r.HealthScore, first - 10);
  // Order follows the checks, not the time of discovery: the title finding comes before the older
  // image finding.
  EXPECT_EQ(r.Issues, (std::vector<std::string>{"Duplicate <title>", "Missing image alt (2)"}));
}

TEST(ScorePage, ChangesOnlyItsFourOutputs) {
  PageResult r = cleanPage();
  // Stale values in the four outputs must be overwritten, not appended to or used as a starting
  // point. A score begun at -3 could not end at 100.
  r.Issues = {"stale"};
  r.Severity = "stale";
  r.Category = "stale";
  r.HealthScore = -3;
  // A full copy taken before scoring, against which a sample of the input fields is compared
  // afterwards.
  const PageResult before = r;
  ScorePage(r);
  EXPECT_EQ(r.Issues, std::vector<std::string>{});
  EXPECT_EQ(r.HealthScore, 100);
  EXPECT_EQ(r.InputURL, before.InputURL);
  EXPECT_EQ(r.StatusCode, before.StatusCode);
  EXPECT_EQ(r.TitleLen, before.TitleLen);
  EXPECT_EQ(r.CanonicalStatus, before.CanonicalStatus);
  EXPECT_EQ(r.SSLExpiryDays, before.SSLExpiryDays);
}

// Each row makes two rules compete, or sits close to the score limit of 85, to fix which severity
// or category wins.
TEST(ScorePage, SeverityAndCategoryOrder) {
  runRows({
      {"critical beats error: expired cert on a 404",
       [](PageResult& r) {
         // 100 - 50 - 25 = 25. The expired certificate is tested before the 4xx status for
         // severity, while the category looks at the status and stays "Broken".
         r.StatusCode = 404;
         r.SSLExpiryDays = -2;
       },
       {"Broken URL (404)", "SSL certificate expired"},
       25,
       "Critical",
       "Broken"},
      {"broken canonical is an Error, not a Warning",
       [](PageResult& r) {
         // 100 - 15 - 15 = 70 would be a Warning by score alone, but the broken canonical is
         // tested first.
         r.CanonicalStatus = "broken";
         r.TitleLen = 0;
       },
       {"Missing <title>", "Canonical points to 4xx/5xx"},
       70,
       "Error",
       "SEO Issue"},
      {"warning below 85",
       [](PageResult& r) {
         // 100 - 15 - 4 = 81 falls below the limit. The next row stops at exactly 85 and stays
         // Info, because the comparison is strict.
         r.TitleLen = 0;
         r.MetaDescLen = 166;
       },
       {"Missing <title>", "Long meta description (>165 chars)"},
       81,
       "Warning",
       "SEO Issue"},
      {"info at exactly 85",
       [](PageResult& r) { r.TitleLen = 0; },
       {"Missing <title>"},
       85,
       "Info",
       "SEO Issue"},
      {"parked beats broken category",
       [](PageResult& r) {
         // Both penalties apply, 100 - 50 - 50 = 0. Severity is still "Error", since a zero score
         // does not by itself make a page Critical.
         r.IsParked = true;
         r.StatusCode = 404;
       },
       {"Broken URL (404)", "Parked/For-Sale domain"},
       0,
       "Error",
       "Dead/Parked"},
      {"redirect beats noindex",
       [](PageResult& r) {
         // Both findings are kept, 100 - 5 - 8 = 87, but a page has one category and redirects are
         // tested before noindex.
         r.RedirectHops = 1;
         r.IsNoindex = true;
       },
       {"Single redirect (1 hop)", "Noindex directive"},
       87,
       "Info",
       "Redirect"},
  });
}

TEST(ScorePage, PageClassRowsAreScoredRecords) {
  for (const testsupport::pageClassRow& row : testsupport::pageClassRows()) {
    PageResult r = row.record;
    r.Issues = {"stale"};
    r.Severity = r.Category = "stale";
    r.HealthScore = -1;
    ScorePage(r);
    EXPECT_EQ(r.Issues, row.record.Issues) << row.name;
    EXPECT_EQ(r.Severity, row.record.Severity) << row.name;
    EXPECT_EQ(r.Category, row.category) << row.name;
    EXPECT_EQ(r.HealthScore, row.record.HealthScore) << row.name;
    EXPECT_EQ(InvariantViolation(r), "") << row.name;
  }
}

}  // namespace
}  // namespace spider
