/*
 * Picks the palette, the opposite theme and the button caption by comparing the theme name, case
 * included, with "dark".
 */
#include "linkloom/theme_palette.h"

namespace linkloom {

const themeColors& paletteNamed(std::string_view name) {
  return name == "dark" ? kDarkTheme : kLightTheme;
}

std::string_view toggledTheme(std::string_view current) {
  return current == "dark" ? "light" : "dark";
}

std::string_view themeButtonCaption(std::string_view current) {
  return current == "dark" ? "Light Theme" : "Dark Theme";
}

}  // namespace linkloom
