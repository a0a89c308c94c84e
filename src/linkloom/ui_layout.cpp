/*
 * Computes window sizes, navigation bar places, keyboard order and the fill column's width from
 * plain numbers. Lengths written at 96 DPI go through scaled one at a time, and the results are
 * then added, so places that must line up have to add the same scaled parts. Nothing is stored
 * between calls.
 */
#include "linkloom/ui_layout.h"

#include <algorithm>

namespace linkloom {

int scaled(int length, int dpi) {
  // Multiplying first keeps the fraction until the end: 7 at 120 DPI is 840 / 96 = 8.
  return length * dpi / kBaseDPI;
}

int dpiFromScreen(int logPixels) {
  return logPixels >= 96 && logPixels <= 480 ? logPixels : kBaseDPI;
}

int fontHeight(int dpi) {
  // A point is 1/72 inch, so 120 DPI gives -(1080 / 72) = -15.
  return -(9 * dpi / 72);
}

uiSize windowSize(int dpi) {
  return {scaled(1160, dpi), scaled(760, dpi)};
}

uiSize minTrackSize(int dpi) {
  return {scaled(920, dpi), scaled(620, dpi)};
}

std::optional<uiRect> fitIntoWorkArea(uiSize want, uiRect work) {
  if (want.w <= work.w && want.h <= work.h) return std::nullopt;
  const int w = std::min(want.w, work.w);
  const int h = std::min(want.h, work.h);
  return uiRect{work.x + (work.w - w) / 2, work.y + (work.h - h) / 2, w, h};
}

int nextTabStop(const std::vector<uiRect>& stops, int current, bool back) {
  if (stops.empty()) return -1;
  std::vector<int> order(stops.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<int>(i);
  // Sorts indexes, not rectangles, so the result still refers to the caller's list; stops at the
  // same place keep their given order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const uiRect& ra = stops[static_cast<std::size_t>(a)];
    const uiRect& rb = stops[static_cast<std::size_t>(b)];
    return ra.y != rb.y ? ra.y < rb.y : ra.x < rb.x;
  });
  const auto at = std::find(order.begin(), order.end(), current);
  const int n = static_cast<int>(order.size());
  if (at == order.end()) return back ? order.back() : order.front();
  const int pos = static_cast<int>(at - order.begin());
  // Stepping back adds n - 1 so the remainder never goes negative: from 0 of 4 it gives 3.
  return order[static_cast<std::size_t>((pos + (back ? n - 1 : 1)) % n)];
}

int pageMargin(int dpi) {
  return scaled(10, dpi);
}

int pageTop(int dpi) {
  // Bar height plus a margin above and below, each scaled alone as in navRects: 35 + 12 + 12 = 59
  // at 120 DPI, where scaling 48 at once gives 60.
  return scaled(28, dpi) + scaled(10, dpi) + scaled(10, dpi);
}

bool layoutFits(int w, int h) {
  return w >= 200 && h >= 200;
}

std::array<uiRect, 5> navRects(int clientW, int dpi) {
  const int margin = pageMargin(dpi);
  const int barH = scaled(28, dpi);
  const int buttonW = scaled(88, dpi);
  const int step = buttonW + scaled(6, dpi);
  std::array<uiRect, 5> out;
  int x = margin;
  for (int i = 0; i < 4; ++i) {
    out[i] = {x, margin, buttonW, barH};
    x += step;
  }
  const int themeW = scaled(104, dpi);
  out[4] = {clientW - margin - themeW, margin, themeW, barH};
  return out;
}

std::optional<fillPlace> fillColumn(const std::vector<vcol>& cols, int listW, int dpi) {
  int fixed = 0;
  std::optional<int> fill;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (cols[i].fill) {
      // A later fill column overrides an earlier one, whose width is then not counted in fixed
      // either.
      fill = static_cast<int>(i);
    } else {
      fixed += scaled(cols[i].width, dpi);
    }
  }
  if (!fill) return std::nullopt;
  const int width = listW - fixed - scaled(26, dpi);
  const int least = scaled(120, dpi);
  return fillPlace{*fill, width < least ? least : width};
}

}  // namespace linkloom
