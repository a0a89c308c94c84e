#include "spider/report/html_report.h"

#include <gtest/gtest.h>

#include <regex>

#include "apperr/codes.h"
#include "spider/base/platform.h"
#include "spider/base/sha256.h"
#include "support/generated_run.h"
#include "support/temp_dir.h"

namespace spider {
namespace {

// The search resumes one byte after each hit, so overlapping hits count too: "aa" occurs twice in
// "aaa".
std::size_t count(const std::string& hay, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
    ++n;
  return n;
}

// Base64 is taken over the raw digest bytes, not over hex text, and the single quotes belong to
// the policy's source syntax.
std::string hashOf(std::string_view text) {
  const auto d = SHA256(text);
  return "'sha256-" + Base64(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())) +
         "'";
}

// The fixed Date keeps that field equal between separate calls, which the write test needs when it
// renders and writes with two ReportInfo values.
ReportInfo info() {
  ReportInfo i = MakeReportInfo({"https://shop.example.test/"}, Settings{});
  i.Date = "2026-12-22 10:00";
  return i;
}

TEST(RenderHTMLReport, PolicyAdmitsOnlyTheInlineStyleAndScript) {
  const auto run = testsupport::GeneratedRun(50);
  const std::string page = RenderHTMLReport(run, ComputeSummary(run, 10), info(), nullptr);
  // The capture runs to the next double quote; the single quotes around 'none' and the hashes do
  // not end it.
  const std::regex csp("<meta http-equiv=\"Content-Security-Policy\" content=\"([^\"]*)\">");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page, m, csp));
  const std::string policy = m[1];
  EXPECT_EQ(policy, "default-src 'none'; style-src " + hashOf(kReportCSS) + "; script-src " +
                        hashOf(kReportJS) + "; img-src data:; base-uri 'none'; form-action 'none'");
  // A browser hashes exactly what stands between the tags, so even one extra line feed there would
  // make it refuse the style or script.
  EXPECT_NE(page.find("<style>" + std::string(kReportCSS) + "</style>"), std::string::npos);
  EXPECT_NE(page.find("<script>" + std::string(kReportJS) + "</script>"), std::string::npos);
  // Nothing names a resource to fetch, except the empty data: icon.
  const std::regex fetch("(src|href|action)\\s*=\\s*\"(?!data:)");
  // The lookahead lets href="data:," pass, while src="x.js" would match and fail the test.
  EXPECT_FALSE(std::regex_search(page, fetch));
  EXPECT_EQ(count(page, "<link "), 1u);
  EXPECT_EQ(count(page, "@import"), 0u);
  EXPECT_EQ(count(page, "url("), 0u);
}

TEST(RenderHTMLReport, HostileTextsNeverBecomeMarkup) {
  const std::string hostile[] = {
      "</script><script>alert(1)</script>",
      "<!--<script>",
      "\"><img src=x onerror=alert(2)>",
      "</title><style>body{display:none}</style>",
  };
  auto run = testsupport::GeneratedRun(30);
  for (std::size_t i = 0; i < std::size(hostile); ++i) {
    run[i].Title = hostile[i];
    run[i].DuplicateTitle = true;
    run[i].FinalURL = "https://shop.example.test/" + hostile[i];
    run[i].Issues.push_back(hostile[i]);
    run[i].BrokenOutboundURLs.push_back("https://x.test/" + hostile[i]);
  }
  const ReportInfo withHostileSite = [&] {
    ReportInfo i = info();
    i.Site = hostile[0];
    i.RunSettings.UserAgent = hostile[2];
    return i;
  }();
  const std::string page = RenderHTMLReport(run, ComputeSummary(run, 1), withHostileSite, nullptr);
  for (const std::string& h : hostile)
    EXPECT_EQ(page.find(h), std::string::npos) << h;
  EXPECT_EQ(count(page, "<script"), 2u);
  EXPECT_EQ(count(page, "</script"), 2u);
  EXPECT_EQ(count(page, "<style"), 1u);
  EXPECT_EQ(count(page, "<img"), 0u);
  EXPECT_EQ(count(page, "<!--"), 0u);
  EXPECT_NE(page.find("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("\\u003c/script\\u003e\\u003cscript\\u003ealert(1)"), std::string::npos);
}

TEST(RenderHTMLReport, SectionsFollowWhatIsKnown) {
  struct Case {
    const char* name;
    std::vector<PageResult> run;
    const CrawlHistory* history;
    std::vector<std::string> present, absent;
  };
  CrawlHistory history;
  // Each Known flag is set beside its list. Without a history the page has "orphans":null, which
  // keeps "not known" apart from an empty list.
  history.OrphansKnown = true;
  history.Orphans = {"https://shop.example.test/lonely"};
  history.ChangesKnown = true;
  history.Changes = {{"https://shop.example.test/page/1", "status", "200", "404"}};
  history.LinksKnown = true;
  history.LinkedFrom = {{testsupport::GeneratedURL(7), {"https://shop.example.test/old-menu"}}};
  // An empty run must still render, with a score of 0 and no certificate chart. The cases hold
  // only a pointer to history, so it has to outlive them.
  const Case cases[] = {
      {"empty run",
       {},
       nullptr,
       {"No data", "\"pages\":[]", "\"orphans\":null", "Not known: orphan pages",
        "Not known: no earlier audit", ">0 / 100</b>"},
       {"Certificates by days"}},
      {"generated run",
       testsupport::GeneratedRun(200),
       nullptr,
       {"Certificates by days to expiry", "Link depth distribution", "Pages per issue type",
        "\"changes\":null"},
       {"No data"}},
      {"with history",
       testsupport::GeneratedRun(200),
       &history,
       {"\"orphans\":[\"https://shop.example.test/lonely\"]",
        "\"changes\":[[\"https://shop.example.test/page/1\",\"status\",\"200\",\"404\"]]",
        "\"https://shop.example.test/old-menu\""},
       {"Not known"}},
  };
  for (const Case& c : cases) {
    const std::string page = RenderHTMLReport(c.run, ComputeSummary(c.run, 0), info(), c.history);
    for (const std::string& p : c.present)
      EXPECT_NE(page.find(p), std::string::npos) << c.name << ": " << p;
    for (const std::string& a : c.absent)
      EXPECT_EQ(page.find(a), std::string::npos) << c.name << ": " << a;
  }
}

TEST(RenderHTMLReport, SettingsLineShowsTheScope) {
  const auto run = testsupport::GeneratedRun(10);
  Summary summary = ComputeSummary(run, 10);
  summary.Excluded = 7;
  summary.Blocked = 3;
  Settings s;
  s.IncludePatterns = {"/shop/", "/blog/"};
  s.ExcludePatterns = {"/private/"};
  s.StripParamNames = {"utm_source", "sid"};
  s.MaxRPS = 2;
  const std::string page =
      RenderHTMLReport(run, summary, MakeReportInfo({"https://shop.example.test/"}, s), nullptr);
  const std::string dot = " \xC2\xB7 ";
  EXPECT_NE(page.find(dot + "include /shop/, /blog/" + dot + "exclude /private/" + dot +
                      "parameters stripped utm_source, sid" + dot + "rate limit 2 requests/s" +
                      dot + "Excluded 7" + dot + "Blocked by robots.txt 3</p>"),
            std::string::npos);
  s = Settings{};
  s.StripQuery = true;
  const std::string plain = RenderHTMLReport(
      run, ComputeSummary(run, 10), MakeReportInfo({"https://shop.example.test/"}, s), nullptr);
  EXPECT_NE(plain.find(dot + "query strings stripped" + dot + "rate limit none" + dot +
                       "Excluded 0" + dot + "Blocked by robots.txt 0</p>"),
            std::string::npos);
  EXPECT_EQ(plain.find(dot + "include "), std::string::npos);
}

TEST(RenderHTMLReport, ListModeHasNoDepthChart) {
  const auto run = testsupport::GeneratedRun(20);
  ReportInfo list = info();
  // Only the mode differs from the default settings, under which the generated run above does show
  // this chart title.
  list.RunSettings.Mode = std::string(kModeList);
  const std::string page = RenderHTMLReport(run, ComputeSummary(run, 0), list, nullptr);
  EXPECT_EQ(page.find("Link depth distribution"), std::string::npos);
  EXPECT_NE(page.find("Bulk List"), std::string::npos);
}

// The file is written in pieces as the page is made; they join up to the page itself,
// and a folder that cannot take the file gives the report's error.
TEST(WriteHTMLReport, FileHoldsThePageAsRendered) {
  const auto run = testsupport::GeneratedRun(20000);
  const Summary summary = ComputeSummary(run, 10);
  const std::string page = RenderHTMLReport(run, summary, info(), nullptr);
  // Stops the test if the page is not above 3 MiB (3,145,728 bytes), so the comparison below
  // covers a large output.
  ASSERT_GT(page.size(), 3u << 20);
  testsupport::TempDir dir("html-report-pieces");
  ASSERT_TRUE(WriteHTMLReport(dir.path() / "report.html", run, summary, info(), nullptr));
  auto written = ReadWholeFile(dir.path() / "report.html", page.size() + 1);
  ASSERT_TRUE(written);
  // A plain boolean check keeps a failure from printing both multi-megabyte strings.
  EXPECT_TRUE(*written == page);
  // The "missing" folder is never created, and the writer is expected to fail instead of creating
  // it.
  auto refused =
      WriteHTMLReport(dir.path() / "missing" / "report.html", run, summary, info(), nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Code, apperr::kSaveHTMLReport);
}

}  // namespace
}  // namespace spider
