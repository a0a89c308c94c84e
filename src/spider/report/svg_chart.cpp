/*
 * Builds the chart as one string, from the opening tag through one group per bar to the closing
 * tag. The layout is fixed in viewBox units: labels end at x 250, bars start at 258, and the
 * height grows by 24 per row. Labels and the title pass through EscapeHTML, whereas a bar's colour
 * is inserted as given.
 */
#include "spider/report/svg_chart.h"

#include <algorithm>

#include "spider/report/markup.h"

namespace spider {
namespace {

constexpr int kWidth = 640;
constexpr int kLabelWidth = 250;  // labels end here, right-aligned
constexpr int kBarStart = kLabelWidth + 8;
constexpr int kValueRoom = 70;  // room after the longest bar for its number
constexpr int kRowHeight = 24;
constexpr int kBarHeight = 16;

// `label` cut to kChartLabelChars code points.
std::string shortLabel(std::string_view label) {
  std::size_t points = 0;
  for (std::size_t i = 0; i < label.size(); ++i) {
    // UTF-8 continuation bytes do not start a code point, so a cut falls in front of a whole
    // character and cannot split one.
    if ((static_cast<unsigned char>(label[i]) & 0xC0) == 0x80) continue;
    if (++points > kChartLabelChars) return std::string(label.substr(0, i)) + "\xE2\x80\xA6";
  }
  return std::string(label);
}

}  // namespace

std::string BarChartSVG(std::string_view title, const std::vector<ChartBar>& bars) {
  // The "No data" text needs the height of one row even though there are no bars.
  const int rows = std::max<int>(1, static_cast<int>(bars.size()));
  const int height = rows * kRowHeight + 8;
  std::string out = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    std::to_string(kWidth) + " " + std::to_string(height) +
                    "\" role=\"img\" aria-label=\"" + EscapeHTML(title) + "\"><title>" +
                    EscapeHTML(title) + "</title>";
  if (bars.empty()) {
    out += "<text class=\"lbl\" x=\"" + std::to_string(kBarStart) + "\" y=\"20\">No data</text>";
    return out + "</svg>";
  }
  // Starting at 1 keeps the division below defined when every value is zero.
  std::int64_t largest = 1;
  for (const ChartBar& b : bars)
    largest = std::max(largest, b.Value);
  // 640 - 258 - 70 leaves 312 units for the longest bar.
  const int span = kWidth - kBarStart - kValueRoom;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const ChartBar& b = bars[i];
    const int top = 4 + static_cast<int>(i) * kRowHeight;
    const int mid = top + kRowHeight / 2 + 4;
    // With a largest value of 300, a value of 150 gives 150 * 312 / 300 = 156. Negative values are
    // drawn with no length.
    const auto len = static_cast<int>(static_cast<double>(std::max<std::int64_t>(b.Value, 0)) *
                                      span / static_cast<double>(largest));
    // A positive count gets at least 2 units, so a tiny share remains visible next to a large one.
    const int barLen = b.Value > 0 ? std::max(len, 2) : 0;
    out += "<g><title>" + EscapeHTML(b.Label) + ": " + std::to_string(b.Value) + "</title>";
    out += "<text class=\"lbl\" x=\"" + std::to_string(kLabelWidth) + "\" y=\"" +
           std::to_string(mid) + "\" text-anchor=\"end\">" + EscapeHTML(shortLabel(b.Label)) +
           "</text>";
    out += "<rect x=\"" + std::to_string(kBarStart) + "\" y=\"" +
           std::to_string(top + (kRowHeight - kBarHeight) / 2) + "\" width=\"" +
           std::to_string(barLen) + "\" height=\"" + std::to_string(kBarHeight) + "\" fill=\"" +
           std::string(b.Colour) + "\"/>";
    out += "<text class=\"val\" x=\"" + std::to_string(kBarStart + barLen + 6) + "\" y=\"" +
           std::to_string(mid) + "\">" + std::to_string(b.Value) + "</text></g>";
  }
  return out + "</svg>";
}

}  // namespace spider
