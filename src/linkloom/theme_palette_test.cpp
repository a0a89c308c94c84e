#include "linkloom/theme_palette.h"

#include <gtest/gtest.h>

#include <string>

namespace linkloom {
namespace {

TEST(Palette, ColoursAreStoredAsBGR) {
  // #B8F000 as 0x00BBGGRR.
  EXPECT_EQ(kLightTheme.accent, 0x0000F0B8u);
  EXPECT_EQ(kDarkTheme.bg, 0x00202020u);
  EXPECT_EQ(kDarkTheme.editBg, kDarkTheme.listBg);
  // The selected row stands out from the rows in both themes; the dark list has no
  // light grid lines.
  for (const themeColors* t : {&kLightTheme, &kDarkTheme})
    EXPECT_NE(t->selBg, t->listBg) << t->name;
  EXPECT_FALSE(kDarkTheme.gridLines);
  EXPECT_EQ(kLightTheme.text, kLightTheme.listText);
}

TEST(Palette, OnlyExactlyDarkIsDark) {
  struct row {
    std::string name;
    std::string_view palette, toggled, caption;
  };
  const row rows[] = {
      {"dark", "dark", "light", "Light Theme"}, {"light", "light", "dark", "Dark Theme"},
      {"Dark", "light", "dark", "Dark Theme"},  {"DARK", "light", "dark", "Dark Theme"},
      {"", "light", "dark", "Dark Theme"},      {"dark ", "light", "dark", "Dark Theme"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(paletteNamed(r.name).name, r.palette) << "'" << r.name << "'";
    EXPECT_EQ(toggledTheme(r.name), r.toggled) << "'" << r.name << "'";
    EXPECT_EQ(themeButtonCaption(r.name), r.caption) << "'" << r.name << "'";
  }
}

}  // namespace
}  // namespace linkloom
