/*
 * Checks the formats by feeding them awkward records and reading the result back. JSON is parsed
 * again, so a malformed line fails by exception, while XML and Markdown are searched for exact
 * fragments. The second test covers the cut-off of the Markdown failure table.
 */
#include "cli/formats.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace cli {
namespace {

// Text from pages and servers reaches every format: markup characters, control bytes
// and invalid UTF-8 must come out as valid JSON, XML and Markdown.
TEST(Formats, HostileTextStaysValid) {
  spider::PageResult p;
  p.InputURL = "https://shop.example/a|b*c";
  p.FinalURL = p.InputURL;
  p.StatusCode = 200;
  p.Category = "SEO Issue";
  // Combines markup characters, a control byte and a byte that can never occur in UTF-8.
  p.Title = "Fish & \"chips\" <today>\x01\xff";
  // The byte 0xc3 opens a two-byte sequence, but "(" cannot continue it, so the sequence is broken
  // in mid-text.
  p.Issues = {"Missing <h1>", std::string("bad \xc3(", 6)};
  RunReport report;
  report.Totals.Total = 1;
  report.Failures = {{p.InputURL,
                      p.FinalURL,
                      200,
                      "odd \x02 <error> \xfe",
                      "SEO Issue",
                      {"https://shop.example/"},
                      1}};
  std::vector<std::vector<Finding>> findings = {
      {{"seo", "Missing <h1>", ""}, {"seo", p.Issues[1], ""}}};

  nlohmann::json page = nlohmann::json::parse(PageJSONLine(p));
  EXPECT_EQ(page["issues"][0], "Missing <h1>");
  nlohmann::json summary = nlohmann::json::parse(SummaryJSONLine(report));
  EXPECT_EQ(summary["type"], "summary");
  EXPECT_EQ(summary["failures"][0]["linkedFrom"][0], "https://shop.example/");

  const std::string xml = JUnitXML(report, {p}, findings);
  // Line feeds are the only control characters the report itself writes, so another one here would
  // have leaked from the page text.
  for (char c : xml) {
    auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u >= 0x20 || c == '\n') << static_cast<int>(u);
  }
  EXPECT_EQ(xml.find("\xff"), std::string::npos);
  EXPECT_NE(xml.find("<failure message=\"Missing &lt;h1&gt;\" type=\"seo\">"), std::string::npos)
      << xml;
  EXPECT_NE(xml.find("name=\"https://shop.example/a|b*c\" classname=\"linkloom.SEO Issue\""),
            std::string::npos)
      << xml;

  const std::string md = SummaryMarkdown(report);
  EXPECT_NE(md.find("| https://shop.example/a\\|b\\*c | 200 odd \x02 \\<error\\> \xfe |"),
            std::string::npos)
      << md;
}

TEST(Formats, MarkdownCapsTheFailureTable) {
  RunReport report;
  // Five more than the cap. URLs are numbered from 0, so with a cap of 20 the last row listed is
  // 19, and 20 to 24 are only counted.
  for (std::size_t i = 0; i < kMaxListedFailures + 5; ++i)
    report.Failures.push_back(
        {"https://shop.example/" + std::to_string(i), "", 404, "Not Found", "Broken", {}, 0});
  const std::string md = SummaryMarkdown(report);
  EXPECT_NE(md.find("| https://shop.example/19 |"), std::string::npos);
  EXPECT_EQ(md.find("| https://shop.example/20 |"), std::string::npos);
  EXPECT_TRUE(md.ends_with("\nand 5 more \u2014 see broken_links_4xx_5xx.csv\n")) << md;
}

}  // namespace
}  // namespace cli
