/*
 * Pins the Home page's layout to exact pixels at two scales, so a changed gap or width shows up as
 * the slot that moved. The cases cover the usual window, a window too low for the list, 144 DPI
 * and wide filter captions.
 */
#include "linkloom/home_layout.h"

#include <gtest/gtest.h>

namespace linkloom {
namespace {

// No caption widths are passed, so they default to zero and the filter buttons keep their usual
// widths.
TEST(HomeLayout, PlacesAt96DPI) {
  const auto p = homePlaces(1144, 721, pageTop(96), pageMargin(96), 96);
  struct Row {
    homeSlot slot;
    uiRect want;
  };
  const Row rows[] = {
      {kModeLabel, {10, 52, 42, 20}},       {kModeBox, {54, 48, 130, 140}},
      {kWorkersLabel, {190, 52, 56, 20}},   {kWorkersBox, {248, 48, 56, 26}},
      {kLimitLabel, {312, 52, 104, 20}},    {kLimitBox, {418, 48, 66, 26}},
      {kDepthLabel, {492, 52, 44, 20}},     {kDepthBox, {538, 48, 42, 26}},
      {kClearButton, {1044, 48, 90, 26}},   {kLoadButton, {954, 48, 84, 26}},
      {kInputBox, {10, 82, 1124, 88}},      {kStartButton, {10, 178, 96, 28}},
      {kPauseButton, {112, 178, 76, 28}},   {kStopButton, {194, 178, 68, 28}},
      {kRetryButton, {268, 178, 96, 28}},   {kOpenButton, {370, 178, 148, 28}},
      {kReportButton, {524, 178, 104, 28}}, {kCopyButton, {634, 178, 84, 28}},
      {kStatusLine, {10, 214, 1124, 20}},   {kFilterAll, {10, 238, 82, 25}},
      {kFilterBroken, {96, 238, 96, 25}},   {kFilterRedirects, {196, 238, 104, 25}},
      {kFilterSEO, {304, 238, 110, 25}},    {kFilterNoindex, {418, 238, 96, 25}},
      {kFilterDead, {518, 238, 118, 25}},   {kSearchBox, {934, 238, 200, 25}},
      {kSearchLabel, {880, 242, 50, 20}},   {kResultsList, {10, 271, 1124, 414}},
      {kDetailLine, {10, 691, 1124, 22}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(p[row.slot], row.want) << "slot " << row.slot;
}

TEST(HomeLayout, ListKeepsMinimumHeightAndScalesAt144DPI) {
  const auto low = homePlaces(900, 300, pageTop(96), pageMargin(96), 96);
  EXPECT_EQ(low[kResultsList].h, 120);
  // List top 271, minimum height 120 and gap 6 give 397, which is below the 300 pixel client area:
  // the minimum wins over keeping the detail line visible.
  EXPECT_EQ(low[kDetailLine].y, 271 + 120 + 6);
  const auto big = homePlaces(1716, 1082, pageTop(144), pageMargin(144), 144);
  // At 144 DPI lengths grow by half: the top is 72 + 39 + 12 = 123 and the width 1716 - 2 * 15 =
  // 1686.
  EXPECT_EQ(big[kInputBox], (uiRect{15, 123, 1686, 132}));
  // Margin 15, then 44 and 136 scaled one by one to 66 and 204.
  EXPECT_EQ(big[kWorkersLabel].x, 15 + 66 + 204);
  EXPECT_EQ(big[kClearButton].x, 1716 - 15 - 135);
}

TEST(HomeLayout, FilterButtonsWidenForTheirCaptions) {
  // Narrower captions keep the usual widths; a wider one widens its button and moves
  // the later ones right by the difference.
  const auto p = homePlaces(1144, 721, pageTop(96), pageMargin(96), 96, {50, 0, 0, 150, 0, 0});
  struct Row {
    homeSlot slot;
    uiRect want;
  };
  // The fourth caption needs 150 instead of 110, so the next two buttons move by 40, from 418 to
  // 458 and from 518 to 558. The search box is placed from the right edge and stays put.
  const Row rows[] = {
      {kFilterAll, {10, 238, 82, 25}},         {kFilterBroken, {96, 238, 96, 25}},
      {kFilterRedirects, {196, 238, 104, 25}}, {kFilterSEO, {304, 238, 150, 25}},
      {kFilterNoindex, {458, 238, 96, 25}},    {kFilterDead, {558, 238, 118, 25}},
      {kSearchBox, {934, 238, 200, 25}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(p[row.slot], row.want) << "slot " << row.slot;
}

}  // namespace
}  // namespace linkloom
