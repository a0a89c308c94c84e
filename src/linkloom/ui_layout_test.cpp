/*
 * Pins the layout arithmetic to exact pixels at several DPI values, with no window needed. Most
 * tests are tables of inputs and expected results, chosen around truncation, range ends and
 * wrapping. The expected places depend on each length being scaled and truncated before it is
 * added, so merging lengths before scaling can move a result by a pixel.
 */
#include "linkloom/ui_layout.h"

#include <gtest/gtest.h>

namespace linkloom {
namespace {

TEST(Scaling, TruncatesEachConstantOnItsOwn) {
  struct row {
    int length, dpi, want;
  };
  // 7 at 120 DPI is 8.75 and becomes 8; -5 is -6.25 and becomes -6, toward zero and not down to
  // -7.
  for (const row r : {row{88, 96, 88}, row{88, 144, 132}, row{6, 144, 9}, row{10, 120, 12},
                      row{28, 120, 35}, row{7, 120, 8}, row{1, 110, 1}, row{-5, 120, -6}}) {
    EXPECT_EQ(scaled(r.length, r.dpi), r.want) << r.length << "@" << r.dpi;
  }
}

TEST(Scaling, ScreenValuesOutsideTheRangeKeep96) {
  // Both ends, 96 and 480, are accepted; their neighbours 95 and 481 fall back to 96.
  const std::pair<int, int> rows[] = {{72, 96},   {95, 96},  {96, 96},  {120, 120},
                                      {480, 480}, {481, 96}, {600, 96}, {0, 96}};
  for (const auto& [in, want] : rows)
    EXPECT_EQ(dpiFromScreen(in), want) << in;
}

TEST(WindowFit, CutsAndCentresOnlyWhatDoesNotFit) {
  struct Row {
    uiSize want;
    uiRect work;
    std::optional<uiRect> got;
  };
  // Each side is cut on its own: 1740 fits into 1920 and is centred at (1920 - 1740) / 2 = 90,
  // while 1140 is cut to 1040. On the left monitor x is -1280 + (1280 - 1000) / 2 = -1140.
  const Row rows[] = {
      {{1160, 760}, {0, 0, 1920, 1040}, std::nullopt},
      {{1920, 1040}, {0, 0, 1920, 1040}, std::nullopt},               // exactly the work area
      {{1740, 1140}, {0, 0, 1920, 1040}, uiRect{90, 0, 1740, 1040}},  // 144 DPI on 1080p
      {{2030, 1330}, {0, 40, 1920, 1160}, uiRect{0, 40, 1920, 1160}},
      {{1000, 900}, {-1280, 0, 1280, 800}, uiRect{-1140, 0, 1000, 800}},  // a left monitor
  };
  for (const Row& row : rows)
    EXPECT_EQ(fitIntoWorkArea(row.want, row.work), row.got) << row.want.w << "x" << row.want.h;
}

TEST(TabOrder, RowsFromTheTopLeftToRightWrapping) {
  // Given out of visual order: index 0 is the second row's right, 1 the first row's left.
  const std::vector<uiRect> stops = {
      {300, 50, 80, 20}, {10, 10, 80, 20}, {100, 10, 80, 20}, {10, 50, 80, 20}};
  struct Row {
    int current;
    bool back;
    int want;
  };
  // The visual order of the indexes is 1, 2, 3, 0. With no current stop, forward starts at the
  // first, 1, and backward at the last, 0.
  const Row rows[] = {
      {1, false, 2},  {2, false, 3}, {3, false, 0}, {0, false, 1},  // forward, wrapping
      {1, true, 0},   {0, true, 3},  {3, true, 2},                  // backward, wrapping
      {-1, false, 1}, {-1, true, 0},                                // from no stop
  };
  for (const Row& row : rows)
    EXPECT_EQ(nextTabStop(stops, row.current, row.back), row.want)
        << row.current << (row.back ? " back" : " forward");
  EXPECT_EQ(nextTabStop({}, -1, false), -1);
}

TEST(Scaling, FontHeightIsNinePoints) {
  EXPECT_EQ(fontHeight(96), -12);
  EXPECT_EQ(fontHeight(120), -15);
  EXPECT_EQ(fontHeight(144), -18);
}

TEST(Layout, WindowAndMinimumSizes) {
  EXPECT_EQ(windowSize(96), (uiSize{1160, 760}));
  EXPECT_EQ(minTrackSize(96), (uiSize{920, 620}));
  EXPECT_EQ(windowSize(120), (uiSize{1450, 950}));
  EXPECT_EQ(minTrackSize(120), (uiSize{1150, 775}));
}

TEST(Layout, NavigationBar) {
  struct row {
    int clientW, dpi;
    std::array<uiRect, 5> want;
  };
  // At 120 DPI the step is 110 + 7 = 117, because the gap of 6 truncates from 7.5, giving 12, 129,
  // 246 and 363. The theme button starts at 1434 - 12 - 130 = 1292.
  const row rows[] = {
      {1144,
       96,
       {{{10, 10, 88, 28},
         {104, 10, 88, 28},
         {198, 10, 88, 28},
         {292, 10, 88, 28},
         {1030, 10, 104, 28}}}},
      {1434,
       120,
       {{{12, 12, 110, 35},
         {129, 12, 110, 35},
         {246, 12, 110, 35},
         {363, 12, 110, 35},
         {1292, 12, 130, 35}}}},
      {1000,
       144,
       {{{15, 15, 132, 42},
         {156, 15, 132, 42},
         {297, 15, 132, 42},
         {438, 15, 132, 42},
         {829, 15, 156, 42}}}},
  };
  for (const row& r : rows) {
    const auto got = navRects(r.clientW, r.dpi);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i], r.want[i]) << "button " << i << " at " << r.dpi << " dpi";
    }
  }
  EXPECT_EQ(pageTop(96), 48);
  EXPECT_EQ(pageTop(120), 59);
}

TEST(Layout, MinimisedWindowIsNotLaidOut) {
  EXPECT_FALSE(layoutFits(0, 0));
  // One side below 200 is enough to refuse, whatever the other is.
  EXPECT_FALSE(layoutFits(199, 500));
  EXPECT_FALSE(layoutFits(500, 199));
  EXPECT_TRUE(layoutFits(200, 200));
}

TEST(FillColumn, TakesTheRestButAtLeast120) {
  // The 300 of the fill column is ignored; only 80 and 60 are subtracted.
  const std::vector<vcol> cols = {{"URL", 300, false, true}, {"Status", 80, true}, {"Score", 60}};
  struct row {
    int listW, dpi;
    fillPlace want;
  };
  // A 200 pixel list leaves 200 - 140 - 26 = 34, so the minimum of 120 applies. At 120 DPI the
  // allowance of 26 truncates to 32 and the minimum grows to 150, which also covers a negative
  // rest.
  for (const row r : {row{900, 96, {0, 900 - 140 - 26}}, row{200, 96, {0, 120}},
                      row{900, 120, {0, 900 - 100 - 75 - 32}}, row{100, 120, {0, 150}}}) {
    EXPECT_EQ(fillColumn(cols, r.listW, r.dpi), r.want) << r.listW << "@" << r.dpi;
  }
  // The last fill column, B, wins, and the 50 of A is not subtracted: 500 - 30 - 26 = 444.
  const std::vector<vcol> twoFills = {{"A", 50, false, true}, {"B", 70, false, true}, {"C", 30}};
  EXPECT_EQ(fillColumn(twoFills, 500, 96), (fillPlace{1, 500 - 30 - 26}));
  EXPECT_EQ(fillColumn({{"A", 50}}, 500, 96), std::nullopt);
}

}  // namespace
}  // namespace linkloom
