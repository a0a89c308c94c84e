// Horizontal bar charts drawn as inline SVG for the HTML report: one labelled bar per
// row with its count printed beside it, in a colour-blind-safe palette.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace spider {

// The Okabe-Ito palette, told apart with any common colour-vision deficiency.
namespace palette {
inline constexpr std::string_view kGreen = "#009E73";
inline constexpr std::string_view kBlue = "#0072B2";
inline constexpr std::string_view kOrange = "#E69F00";
inline constexpr std::string_view kVermillion = "#D55E00";
inline constexpr std::string_view kPurple = "#CC79A7";
inline constexpr std::string_view kSky = "#56B4E9";
inline constexpr std::string_view kGrey = "#8C8C8C";
}  // namespace palette

// One bar: label, count and fill colour (a "#rrggbb" text from the palette).
struct ChartBar {
  std::string Label;
  std::int64_t Value = 0;
  std::string_view Colour = palette::kBlue;
};

// Longest label drawn; longer labels are cut and end in "…" (the full text stays in
// the bar's tooltip).
inline constexpr std::size_t kChartLabelChars = 38;

// An <svg> element (role "img", labelled by `title`) with one row per bar, bar lengths
// proportional to the largest value, each value printed after its bar. Labels and the
// title are HTML-escaped. With no bars it draws the text "No data".
std::string BarChartSVG(std::string_view title, const std::vector<ChartBar>& bars);

}  // namespace spider
