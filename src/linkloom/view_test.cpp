#include "linkloom/view.h"

#include <gtest/gtest.h>

#include "apperr/codes.h"

namespace linkloom {
namespace {

TEST(View, FilterCaptions) {
  // The same count for every index shows that only the name depends on it. 6 and -1 lie just
  // outside the range and give an empty caption.
  const std::pair<int, const char*> rows[] = {{0, "All (7)"},
                                              {1, "Broken (7)"},
                                              {2, "Redirects (7)"},
                                              {3, "SEO Issues (7)"},
                                              {4, "Noindex (7)"},
                                              {5, "Dead/Parked (7)"},
                                              {6, ""},
                                              {-1, ""}};
  for (auto [i, want] : rows)
    EXPECT_EQ(filterCaption(i, 7), want) << i;
}

TEST(View, StatusLines) {
  resultCounts c;
  c.total = 12;
  c.broken = 3;
  c.redirects = 2;
  c.seoIssues = 5;
  c.deadParked = 1;
  spider::Progress p;
  p.Status = "Crawling";
  p.Done = 12;
  p.Total = 40;
  p.Queued = 28;
  EXPECT_EQ(runningStatusLine(p, c),
            "Crawling \u2014 Done: 12 / 40 (Queued: 28) | Broken: 3 | Redirects: 2 | SEO "
            "Issues: 5 | Dead/Parked: 1");
  p.Paused = true;
  EXPECT_EQ(runningStatusLine(p, c).substr(0, 10), "Paused \u2014");
  spider::Summary s;
  s.AvgScore = 87;
  s.Live = 9;
  s.DuplicateTitles = 4;
  s.AvgResponseMS = 153;
  const std::string rest =
      "12 URLs | SEO Health Score: 87/100 | Live 2xx: 9 | Broken: 3 | Redirects: 2 | Dup "
      "Titles: 4 | Avg: 153ms";
  EXPECT_EQ(completedStatusLine(c, s, runEnd::completed), "Completed: " + rest);
  EXPECT_EQ(completedStatusLine(c, s, runEnd::stopped), "Stopped: " + rest);
  EXPECT_EQ(completedStatusLine(c, s, runEnd::limitReached), "Limit reached: " + rest);
  EXPECT_EQ(loadingCaption(45), "Loading 45%");
  EXPECT_EQ(failedStatusLine("LL-E402: The proxy address is not valid."),
            "Audit failed: LL-E402: The proxy address is not valid.");
  EXPECT_EQ(withChangesLine("Completed: 1 URLs", ""), "Completed: 1 URLs");
  EXPECT_EQ(withChangesLine("Completed: 1 URLs", "3 changes since 2026-12-01 09:30 UTC"),
            "Completed: 1 URLs | 3 changes since 2026-12-01 09:30 UTC");
}

TEST(View, CellTexts) {
  spider::PageResult r;
  // The two addresses differ so that column 4 proves the final one is preferred.
  r.InputURL = "http://in/";
  r.FinalURL = "http://final/";
  r.StatusCode = 404;
  r.HealthScore = 40;
  r.Category = "Broken";
  r.RedirectHops = 2;
  r.Title = "Gone";
  r.Issues = {"HTTP 404", "Missing H1"};
  r.ResponseMS = 31;
  // One text per column, in column order; a new column needs an entry here, since the loop runs up
  // to kColumnCount.
  const char* want[] = {"404", "40", "Broken", "2", "http://final/", "Gone", "HTTP 404; Missing H1",
                        "31"};
  for (int col = 0; col < kColumnCount; ++col)
    EXPECT_EQ(cellText(r, col), want[col]) << col;
  EXPECT_EQ(cellText(r, 8), "");
  EXPECT_EQ(cellText(r, -1), "");

  // No final address and no issues are set, so this row takes the other branches: the input
  // address and "OK".
  spider::PageResult d;
  d.InputURL = "http://dead/";
  d.IsDead = true;
  EXPECT_EQ(cellText(d, 0), "ERR");
  EXPECT_EQ(cellText(d, 4), "http://dead/");
  EXPECT_EQ(cellText(d, 6), "OK");
}

TEST(View, DetailLine) {
  spider::PageResult r;
  r.FinalURL = "https://a/";
  r.StatusCode = 200;
  r.H1Count = 1;
  r.H1 = "Welcome";
  r.CanonicalStatus = "self";
  r.InternalLinks = 5;
  r.ExternalLinks = 2;
  r.WordCount = 300;
  struct Row {
    std::string summary;
    std::int64_t ssl;
    std::string want;
  };
  // Only the redirect summary and the expiry days vary; the loop writes them into the shared
  // result. The rows cover the unknown marker, a date ahead and one already past, which keeps its
  // minus sign.
  const Row rows[] = {
      {"", spider::kNoSSLExpiry,
       "https://a/ | Chain: 200 | H1(1): Welcome | Canonical: self | SSL: N/A | Links: 5 int / "
       "2 ext | Words: 300"},
      {"301 -> 200", 42,
       "https://a/ | Chain: 301 -> 200 | H1(1): Welcome | Canonical: self | SSL: 42d | Links: 5 "
       "int / 2 ext | Words: 300"},
      {"", -3,
       "https://a/ | Chain: 200 | H1(1): Welcome | Canonical: self | SSL: -3d | Links: 5 int / "
       "2 ext | Words: 300"},
  };
  for (const Row& row : rows) {
    r.RedirectSummary = row.summary;
    r.SSLExpiryDays = row.ssl;
    EXPECT_EQ(detailLine(r), row.want) << row.ssl;
  }
}

TEST(View, LinkedFromText) {
  struct Row {
    spider::LinkedFromPages from;
    std::string want;
  };
  // The wording changes between one page and several. The last row has a count of 12 but two
  // addresses, as the number comes from Count and not from the list's length.
  const Row rows[] = {
      {{0, {}}, " | Linked from: no crawled page"},
      {{1, {"https://a/x"}}, " | Linked from 1 page: https://a/x"},
      {{12, {"https://a/", "https://a/y"}}, " | Linked from 12 pages, first: https://a/"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(linkedFromText(row.from), row.want) << row.from.Count;
}

TEST(View, ModeMapping) {
  // An empty mode and one in capitals both fall back to 0, the index of "site".
  const std::pair<const char*, int> rows[] = {
      {"site", 0}, {"list", 1}, {"sitemap", 2}, {"", 0}, {"LIST", 0}};
  for (auto [mode, idx] : rows)
    EXPECT_EQ(modeIndex(mode), idx) << mode;
  // Indexes on either side of the valid range give "site" instead of failing.
  const std::pair<long, const char*> back[] = {
      {0, "site"}, {1, "list"}, {2, "sitemap"}, {-1, "site"}, {3, "site"}};
  for (auto [idx, mode] : back)
    EXPECT_EQ(modeOfIndex(idx), mode) << idx;
}

TEST(View, AuditSeedsRefuseBlankAndInvalidInput) {
  struct Row {
    const char* input;
    std::string_view error;
    std::size_t seeds;
  };
  // Blanks and line ends alone count as empty, while text that yields no address gets the other
  // error. The valid row shows that a bare domain and a full address with a port are both taken,
  // and that the last line end adds no seed.
  const Row rows[] = {
      {"", apperr::kEmptyInput, 0},
      {" \r\n\t ", apperr::kEmptyInput, 0},
      {"not a url at all !!", apperr::kNoValidURLs, 0},
      {"example.com\nhttp://127.0.0.1:8080/a\n", "", 2},
  };
  for (const Row& row : rows) {
    auto got = auditSeeds(row.input);
    // A row without an error code is one that must succeed; `seeds` is compared only there.
    if (row.error.empty()) {
      // ASSERT stops the test here on failure, so the result is not dereferenced below when it
      // holds an error.
      ASSERT_TRUE(got) << row.input;
      EXPECT_EQ(got->size(), row.seeds) << row.input;
    } else {
      ASSERT_FALSE(got) << row.input;
      // Compares the whole error, so an unexpected detail text would fail too.
      EXPECT_EQ(got.error(), (apperr::Error{std::string(row.error), ""})) << row.input;
    }
  }
}

}  // namespace
}  // namespace linkloom
