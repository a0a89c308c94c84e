// The desktop UI's lengths and positions: lengths are given at 96 DPI and scaled once
// each by the screen's DPI. Pure arithmetic, so the layout is testable without a window.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace linkloom {

// The UI scale used when the screen reports nothing usable.
inline constexpr int kBaseDPI = 96;

// A rectangle in client pixels.
struct uiRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const uiRect&) const = default;
};

// A width and a height in pixels.
struct uiSize {
  int w = 0, h = 0;
  bool operator==(const uiSize&) const = default;
};

// `length` (given at 96 DPI) at `dpi`: length × dpi ÷ 96, truncated toward zero.
int scaled(int length, int dpi);

// The UI scale for a screen reporting `logPixels`: that value from 96 to 480, else 96.
int dpiFromScreen(int logPixels);

// The UI font's height for CreateFontW: 9 points at `dpi`, negative (character height).
int fontHeight(int dpi);

// The main window's outer size at creation.
uiSize windowSize(int dpi);

// The smallest outer size the main window can be dragged to.
uiSize minTrackSize(int dpi);

// A window of size `want` fitted into a monitor's work area `work`: the same size when
// it fits (none: the system places it), else cut to the work area on each side that is
// too large and centred in it.
std::optional<uiRect> fitIntoWorkArea(uiSize want, uiRect work);

// The next keyboard stop after `current` (an index into `stops`, -1 for none) in visual
// order, backwards with `back`, wrapping around: rows from the top, left to right in a
// row. -1 when there are no stops.
int nextTabStop(const std::vector<uiRect>& stops, int current, bool back);

// Side and top margin of the navigation bar and the pages.
int pageMargin(int dpi);

// Where the pages start: below the navigation bar.
int pageTop(int dpi);

// Whether a client area of `w` × `h` unscaled pixels is large enough to lay out; a
// minimised window (0 × 0) is not.
bool layoutFits(int w, int h);

// Control ids of the navigation bar: the four page buttons, then the theme button.
inline constexpr std::array<int, 5> kNavIds = {101, 102, 103, 104, 105};
inline constexpr int kThemeButtonId = 105;

// Places of the five navigation buttons (ids kNavIds in order) in a client area
// `clientW` wide: the page buttons from the left, the theme button at the right.
std::array<uiRect, 5> navRects(int clientW, int dpi);

// One column of a virtual list.
struct vcol {
  std::string title;   // header text
  int width = 0;       // width at 96 DPI
  bool right = false;  // right-aligned text
  bool fill = false;   // takes the width the other columns leave
};

// The fill column of `cols` for a list `listW` pixels wide: the last column marked
// fill, as (index, width), its width being what the other scaled columns and a
// scrollbar allowance leave, but at least 120 scaled. None when no column fills.
struct fillPlace {
  int index = 0;
  int width = 0;
  bool operator==(const fillPlace&) const = default;
};
std::optional<fillPlace> fillColumn(const std::vector<vcol>& cols, int listW, int dpi);

}  // namespace linkloom
