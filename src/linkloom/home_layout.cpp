/*
 * Computes the Home page's rectangles row by row from the top, each row's y following from the one
 * above. Within a row, controls are chained from the left margin through the x of an earlier slot,
 * so slots must be filled in this order. The right-hand ones are measured back from the client
 * width.
 */
#include "linkloom/home_layout.h"

#include <algorithm>

namespace linkloom {

std::array<uiRect, kHomeSlotCount> homePlaces(
    int w, int h, int top, int m, int dpi, const std::array<int, kFilterButtons>& captionWidths) {
  auto s = [dpi](int length) { return scaled(length, dpi); };
  std::array<uiRect, kHomeSlotCount> p{};
  p[kModeLabel] = {m, top + s(4), s(42), s(20)};
  // A combo box's height includes its drop-down list, hence 140 in a row 26 high.
  p[kModeBox] = {m + s(44), top, s(130), s(140)};
  p[kWorkersLabel] = {p[kModeBox].x + s(136), top + s(4), s(56), s(20)};
  p[kWorkersBox] = {p[kWorkersLabel].x + s(58), top, s(56), s(26)};
  p[kLimitLabel] = {p[kWorkersBox].x + s(64), top + s(4), s(104), s(20)};
  p[kLimitBox] = {p[kLimitLabel].x + s(106), top, s(66), s(26)};
  p[kDepthLabel] = {p[kLimitBox].x + s(74), top + s(4), s(44), s(20)};
  p[kDepthBox] = {p[kDepthLabel].x + s(46), top, s(42), s(26)};
  p[kClearButton] = {w - m - s(90), top, s(90), s(26)};
  p[kLoadButton] = {p[kClearButton].x - s(6) - s(84), top, s(84), s(26)};

  const int fullW = w - 2 * m;
  const int y2 = top + s(26) + s(8);
  p[kInputBox] = {m, y2, fullW, s(88)};
  const int y3 = y2 + s(88) + s(8);
  p[kStartButton] = {m, y3, s(96), s(28)};
  p[kPauseButton] = {m + s(102), y3, s(76), s(28)};
  p[kStopButton] = {p[kPauseButton].x + s(82), y3, s(68), s(28)};
  p[kRetryButton] = {p[kStopButton].x + s(74), y3, s(96), s(28)};
  p[kOpenButton] = {p[kRetryButton].x + s(102), y3, s(148), s(28)};
  p[kReportButton] = {p[kOpenButton].x + s(154), y3, s(104), s(28)};
  p[kCopyButton] = {p[kReportButton].x + s(110), y3, s(84), s(28)};
  const int y4 = y3 + s(28) + s(8);
  p[kStatusLine] = {m, y4, fullW, s(20)};

  const int y5 = y4 + s(24);
  // The usual widths, and the gap that follows each button.
  constexpr std::array<int, kFilterButtons> kWidths = {82, 96, 104, 110, 96, 118};
  int x = m;
  for (std::size_t i = 0; i < kFilterButtons; ++i) {
    // Caption widths are already pixels, so only the usual width is scaled.
    const int width = std::max(s(kWidths[i]), captionWidths[i]);
    p[kFilterAll + i] = {x, y5, width, s(25)};
    x += width + s(4);
  }
  p[kSearchBox] = {w - m - s(200), y5, s(200), s(25)};
  p[kSearchLabel] = {p[kSearchBox].x - s(54), y5 + s(4), s(50), s(20)};

  const int y6 = y5 + s(25) + s(8);
  // The list takes the height left above the detail line, but at least 120 scaled. At 96 DPI with
  // h 721 and y6 271 it gets 721 - 271 - 22 - 10 - 4 = 414; with h 300 the sum is -7, so 120
  // applies.
  const int listH = std::max(h - y6 - s(22) - m - s(4), s(120));
  p[kResultsList] = {m, y6, fullW, listH};
  p[kDetailLine] = {m, y6 + listH + s(6), fullW, s(22)};
  return p;
}

}  // namespace linkloom
