#include "cli/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli {
namespace {

TEST(FitToWidth, CutsToOneLessThanTheWidthCountingCharacters) {
  const std::string dash = "\u2014";
  struct Row {
    std::string line;
    int columns;
    std::string want;
  };
  // The sample has 18 characters, so 19 columns is the narrowest known width that keeps it whole;
  // at 11 the dash itself gives way to the ellipsis.
  const Row rows[] = {
      {"Crawling " + dash + " Done: 3", 0, "Crawling " + dash + " Done: 3"},
      {"Crawling " + dash + " Done: 3", 200, "Crawling " + dash + " Done: 3"},
      {"Crawling " + dash + " Done: 3", 19, "Crawling " + dash + " Done: 3"},
      {"Crawling " + dash + " Done: 3", 18, "Crawling " + dash + " Done:\u2026"},
      {"Crawling " + dash + " Done: 3", 12, "Crawling " + dash + "\u2026"},
      {"Crawling " + dash + " Done: 3", 11, "Crawling \u2026"},
      {"abc", 1, "\u2026"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(FitToWidth(r.line, r.columns), r.want) << r.line << " at " << r.columns;
}

TEST(SkippedLinesNote, NamesTheLinesUpToTheCap) {
  EXPECT_EQ(SkippedLinesNote({}), "");
  EXPECT_EQ(SkippedLinesNote({7}), "1 line skipped: not a URL \u2014 line 7");
  EXPECT_EQ(SkippedLinesNote({4, 9}), "2 lines skipped: not a URL \u2014 line 4, line 9");
  std::vector<std::size_t> many;
  for (std::size_t i = 1; i <= kMaxListedSkippedLines + 3; ++i)
    many.push_back(i);
  std::string note = SkippedLinesNote(many);
  EXPECT_EQ(note.rfind("23 lines skipped: not a URL \u2014 line 1, line 2, ", 0), 0u) << note;
  EXPECT_TRUE(note.ends_with(", line 20 and 3 more")) << note;
}

// Counts of URLs read "1 URL" and "N URLs", and a stopped run's totals say so first.
TEST(SummaryText, CountsInTheSingularAndSaysStopped) {
  RunReport r;
  r.Totals.Total = 1;
  r.Totals.ElapsedMS = 40;
  r.Totals.Excluded = 1;
  std::string text = SummaryText(r);
  EXPECT_EQ(text.rfind("Audited 1 URL in 40 ms\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nExcluded by the include/exclude patterns: 1 URL\n"), std::string::npos)
      << text;
  r.Stopped = true;
  r.Totals.Total = 7;
  text = SummaryText(r);
  EXPECT_EQ(text.rfind("Stopped: audited 7 URLs in 40 ms\n", 0), 0u) << text;
  EXPECT_EQ(StoppedNote(1), "Stopped: reports cover the 1 URL audited");
  EXPECT_EQ(StoppedNote(0), "Stopped: reports cover the 0 URLs audited");
}

TEST(PlainHTTPNote, SuggestsTheSameAddressOverHTTP) {
  EXPECT_EQ(PlainHTTPNote("https://127.0.0.1:8080/shop?x=1"),
            "The server of https://127.0.0.1:8080/shop?x=1 answered plain HTTP, not TLS: audit "
            "http://127.0.0.1:8080/shop?x=1 instead");
}

}  // namespace
}  // namespace cli
