// The two colour themes of the desktop UI and the theme button's wording. Pure tables;
// the brushes made from them live in ui_theme.
#pragma once

#include <cstdint>
#include <string_view>

namespace linkloom {

// One theme. Colours are Win32 COLORREF values laid out 0x00BBGGRR.
struct themeColors {
  std::string_view name;   // "light" or "dark"
  std::uint32_t bg;        // window, static controls and buttons
  std::uint32_t editBg;    // edit controls and list boxes
  std::uint32_t text;      // text of every control that asks through WM_CTLCOLOR*
  std::uint32_t dimText;   // secondary text
  std::uint32_t accent;    // highlight colour
  std::uint32_t listBg;    // list view background, rows and item text background
  std::uint32_t listText;  // list view item text
  std::uint32_t selBg;     // the selected list row, with or without the focus
  std::uint32_t selText;   // its text
  std::uint32_t buttonBg;  // push buttons drawn by the program (dark theme)
  std::uint32_t border;    // their frame
  bool gridLines;          // whether the list draws grid lines
  bool operator==(const themeColors&) const = default;
};

inline constexpr themeColors kLightTheme = {
    "light",    0x00F3F3F3, 0x00FFFFFF, 0x001A1A1A, 0x00555555, 0x0000F0B8, 0x00FFFFFF,
    0x001A1A1A, 0x00D77800, 0x00FFFFFF, 0x00FDFDFD, 0x00ADADAD, true};
inline constexpr themeColors kDarkTheme = {
    "dark",     0x00202020, 0x001A1A1A, 0x00F0F0F0, 0x00AAAAAA, 0x0000F0B8, 0x001A1A1A,
    0x00F0F0F0, 0x00A05A1E, 0x00FFFFFF, 0x00333333, 0x00555555, false};

// The palette for a theme name: "dark" (exactly) gives the dark one, anything else the
// light one.
const themeColors& paletteNamed(std::string_view name);

// The theme the button switches to from `current`: "light" from exactly "dark", else "dark".
std::string_view toggledTheme(std::string_view current);

// The theme button's caption while `current` is active: it offers the other theme.
std::string_view themeButtonCaption(std::string_view current);

}  // namespace linkloom
