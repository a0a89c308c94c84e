#include "linkloom/misc_layout.h"

#include <gtest/gtest.h>

namespace linkloom {
namespace {

TEST(MiscLayout, SettingsPlacesAt96DPI) {
  const auto p = settingsPlaces(1144, 48, 10, 96);
  struct Row {
    std::size_t index;
    uiRect want;
  };
  const Row rows[] = {
      {0, {10, 55, 310, 20}},
      {1, {330, 52, 70, 24}},
      {3, {330, 84, 70, 24}},
      {12, {10, 247, 310, 20}},
      {13, {330, 244, 70, 24}},
      {14, {10, 276, 360, 22}},
      {15, {10, 304, 360, 22}},
      {16, {10, 332, 400, 22}},
      {17, {10, 369, 270, 20}},
      {18, {290, 366, 420, 24}},
      {20, {290, 398, 420, 24}},
      // The lists beside the number rows, the strip-query box, then login and rate.
      {21, {420, 52, 714, 18}},
      {22, {420, 70, 714, 44}},
      {27, {420, 256, 714, 18}},
      {28, {420, 274, 714, 44}},
      {29, {420, 324, 714, 22}},
      {30, {10, 433, 90, 20}},
      {31, {105, 430, 150, 24}},
      {33, {350, 430, 150, 24}},
      {34, {515, 433, 250, 20}},
      {35, {770, 430, 70, 24}},
      {36, {10, 465, 270, 20}},
      {37, {290, 462, 420, 24}},
      {38, {10, 502, 130, 28}},
      {39, {154, 507, 974, 20}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(p[row.index], row.want) << "control " << row.index;
}

TEST(MiscLayout, SettingsScaleEachLengthAt144DPI) {
  const auto p = settingsPlaces(1716, 72, 15, 144);
  EXPECT_EQ(p[1], (uiRect{495, 78, 105, 36}));
  EXPECT_EQ(p[18].w, 630);
  EXPECT_EQ(p[22], (uiRect{15 + 615, 78 + 27, 1716 - 15 - 630, 66}));
  EXPECT_EQ(p[37], (uiRect{15 + 420, 693, 630, 36}));
  EXPECT_EQ(p[38], (uiRect{15, 753, 195, 42}));
  EXPECT_EQ(p[39], (uiRect{231, 760, 1716 - 30 - 225, 30}));
}

// At the smallest window the page allows, at 96, 120 and 144 DPI, every control lies
// inside the client area, the list column clears the number rows on its left and ends
// above the text rows below it, and the CA file line lies between the login line and the
// Save button.
TEST(MiscLayout, SettingsFitTheMinimumWindow) {
  for (int dpi : {96, 120, 144}) {
    SCOPED_TRACE(dpi);
    const uiSize outer = minTrackSize(dpi);
    // The client area inside a sizing frame and a caption.
    const int w = outer.w - scaled(16, dpi), h = outer.h - scaled(39, dpi);
    const auto p = settingsPlaces(w, pageTop(dpi), pageMargin(dpi), dpi);
    for (std::size_t i = 0; i < p.size(); ++i) {
      EXPECT_LE(p[i].x + p[i].w, w) << "control " << i;
      EXPECT_LE(p[i].y + p[i].h, h) << "control " << i;
      EXPECT_GT(p[i].w, 0) << "control " << i;
    }
    const std::size_t firstList =
        2 * kSettingsNumberRows + kSettingsCheckRows + 2 * kSettingsTextRows;
    const std::size_t textRow = 2 * kSettingsNumberRows + kSettingsCheckRows;
    EXPECT_GT(p[firstList].x, p[1].x + p[1].w);
    EXPECT_GT(p[firstList].x, p[textRow - 1].x + p[textRow - 1].w);
    EXPECT_LE(p[firstList + 2 * kSettingsListRows].y + p[firstList + 2 * kSettingsListRows].h,
              p[textRow + 1].y);
    const std::size_t caBox = kSettingsCtrlCount - 3;
    EXPECT_GE(p[caBox].y, p[caBox - 2].y + p[caBox - 2].h);
    EXPECT_GE(p[caBox + 1].y, p[caBox].y + p[caBox].h);
  }
}

TEST(MiscLayout, LogsAndAboutPlaces) {
  // Gaps of 8 part the controls: 10 + 96 + 8 = 114 across and 48 + 28 + 8 = 84 down, leaving the
  // log view 721 - 84 - 10 = 627 high.
  const auto logs = logsPlaces(1144, 721, 48, 10, 96);
  EXPECT_EQ(logs[0], (uiRect{10, 48, 96, 28}));
  EXPECT_EQ(logs[1], (uiRect{114, 48, 136, 28}));
  EXPECT_EQ(logs[2], (uiRect{10, 84, 1124, 627}));
  EXPECT_EQ(aboutPlace(1144, 48, 10, 96), (uiRect{10, 56, 1124, 180}));
  EXPECT_EQ(aboutPlace(1716, 72, 15, 144), (uiRect{15, 84, 1686, 270}));
}

TEST(MiscText, AboutTextAndLineJoins) {
  EXPECT_EQ(aboutText("Name", "1.2"),
            "Name v1.2\r\n"
            "Native Windows 64-bit Technical SEO, Broken-Link, Redirect-Chain, Sitemap & SSL "
            "Crawler\r\n\r\n"
            "Published by Marrowby - https://www.marrowby.com/linkloom\r\n"
            "Multi-instance ready \xE2\x80\xA2 Unlimited workers \xE2\x80\xA2 Tiny RAM footprint "
            "\xE2\x80\xA2 Pure HTTPS/DNS\r\n");
  struct Row {
    std::vector<std::string> lines;
    std::string want;
  };
  // An empty entry keeps the separators on both its sides, hence two line ends in a row.
  const Row rows[] = {{{}, ""}, {{"a"}, "a"}, {{"a", "", "b"}, "a\r\n\r\nb"}};
  for (const Row& row : rows)
    EXPECT_EQ(joinCRLF(row.lines), row.want) << row.want;
}

}  // namespace
}  // namespace linkloom
