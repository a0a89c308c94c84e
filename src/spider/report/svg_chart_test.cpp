/*
 * Tests the chart through its finished SVG text, by searching for fragments and reading bar widths
 * back with a regular expression. The cases cover proportions, escaping with label cutting, and
 * the empty chart.
 */
#include "spider/report/svg_chart.h"

#include <gtest/gtest.h>

#include <regex>

namespace spider {
namespace {

// Returns the widths in drawing order, so index i belongs to the i-th bar passed in. It matches
// rect elements only, leaving the texts out.
std::vector<int> barWidths(const std::string& svg) {
  std::vector<int> out;
  const std::regex width("<rect [^>]*width=\"([0-9]+)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), width); it != std::sregex_iterator();
       ++it)
    out.push_back(std::stoi((*it)[1]));
  return out;
}

TEST(BarChartSVG, BarsProportionalWithTheirNumbers) {
  const std::string svg = BarChartSVG("Status", {{"Live (2xx)", 300, palette::kGreen},
                                                 {"Client Errors (4xx)", 150, palette::kOrange},
                                                 {"Unreachable", 1, palette::kPurple},
                                                 {"Server Errors (5xx)", 0, palette::kVermillion}});
  const std::vector<int> w = barWidths(svg);
  ASSERT_EQ(w.size(), 4u);
  // The widths are 312 for 300 and 156 for 150. The count of 1 would truncate to one unit and is
  // raised to 2.
  EXPECT_EQ(w[1] * 2, w[0]);
  EXPECT_GE(w[2], 2);  // a count of one stays visible
  EXPECT_EQ(w[3], 0);
  for (std::string_view number : {">300</text>", ">150</text>", ">1</text>", ">0</text>"})
    EXPECT_NE(svg.find(number), std::string::npos) << number;
  EXPECT_NE(svg.find("fill=\"#E69F00\""), std::string::npos);
  EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
  EXPECT_TRUE(svg.ends_with("</svg>"));
}

TEST(BarChartSVG, LabelsAreEscapedAndCut) {
  const std::string hostile = "<script>alert(1)</script>";
  const std::string longLabel(60, 'x');
  const std::string svg = BarChartSVG("A \"title\" & <b>", {{hostile, 2}, {longLabel, 1}});
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("<b>"), std::string::npos);
  EXPECT_NE(svg.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  // The closing tag straight after the ellipsis shows that the drawn label ends there, after
  // exactly 38 characters.
  EXPECT_NE(svg.find(std::string(kChartLabelChars, 'x') + "\xE2\x80\xA6</text>"),
            std::string::npos);
  // The tooltip keeps the whole label.
  EXPECT_NE(svg.find("<title>" + longLabel + ": 1</title>"), std::string::npos);
}

TEST(BarChartSVG, NoBarsSaysNoData) {
  const std::string svg = BarChartSVG("Empty", {});
  EXPECT_NE(svg.find("No data"), std::string::npos);
  // The empty chart returns before any rect is written.
  EXPECT_TRUE(barWidths(svg).empty());
}

}  // namespace
}  // namespace spider
