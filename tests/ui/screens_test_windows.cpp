// The main window as a person sees it: a large run's list with a filter and a search,
// maximised, in both themes and at two scales, kept as screenshots (shots/*.bmp next to
// the test executable); the repaint after maximising; the keyboard's Tab order; the
// first window on a screen too small for its scale.
#include <windows.h>

#include <gtest/gtest.h>

#include <commctrl.h>

#include <mutex>
#include <string>
#include <vector>

#include "linkloom/app.h"
#include "linkloom/home.h"
#include "linkloom/mainwin.h"
#include "linkloom/pages.h"
#include "linkloom/run_state.h"
#include "linkloom/ui_layout.h"
#include "linkloom/ui_theme.h"
#include "linkloom/winapi.h"
#include "ui_harness.h"

namespace {

using namespace linkloom;
using uitest::pumpUntil;

HWND ctrl(int id) {
  return GetDlgItem(mainHwnd, id);
}

// A finished run of `n` results, as the final list of a run hands them over: a third
// without issues, one in ten broken, one in ten titled in German with a capital Ü.
void finishSyntheticRun(int n) {
  spider::RunOutcome outcome;
  for (int i = 0; i < n; ++i) {
    spider::PageResult r;
    r.InputURL = "https://www.example-shop.com/products/kitchen/item-" + std::to_string(i) +
                 "-deluxe-edition?ref=nav";
    r.FinalURL = r.InputURL;
    r.StatusCode = i % 10 == 3 ? 404 : 200;
    r.Title = i % 20 == 3 || i % 20 == 8 ? "\xC3\x9C"
                                           "ber uns \xE2\x80\x93 Seite " +
                                               std::to_string(i)
                                         : "Item " + std::to_string(i) + " - Example Shop";
    if (i % 3 != 0) r.Issues = {"Missing meta description"};
    r.HealthScore = 70 + i % 30;
    r.ResponseMS = 100 + i % 400;
    r.Category = r.StatusCode == 404 ? "Broken" : "OK";
    outcome.Results.push_back(std::move(r));
  }
  outcome.Totals.Total = n;
  std::lock_guard lock(uiMu);
  beginAuditLocked(uiState, nullptr, nullptr, "");
  finishRunLocked(uiState, std::move(outcome));
}

// A COLORREF (0x00BBGGRR) as a captured pixel (0x00RRGGBB).
std::uint32_t rgbOf(std::uint32_t colorref) {
  return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

std::uint32_t pixelAt(const uitest::screenImage& shot, int x, int y) {
  if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) return 0xFFFFFFFF;
  return shot.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) +
                     static_cast<std::size_t>(x)];
}

void setTheme(const char* name) {
  appSettings.Theme = name;
  applyThemeName(name);
  setText(ctrl(kThemeButtonId), themeButtonCaption(name));
}

// Handles messages until a tick has put the `n` results of a finished run in the list.
bool listHolds(int n) {
  return pumpUntil([n] { return homeList->count == n; }, 20000);
}

class Screens : public ::testing::Test {
 protected:
  void TearDown() override {
    ShowWindow(mainHwnd, SW_RESTORE);
    setTheme("dark");
    setText(ctrl(kSearchBoxId), "");
    SendMessageW(ctrl(kFilterFirstId), BM_CLICK, 0, 0);
    finishSyntheticRun(0);
    EXPECT_TRUE(listHolds(0));
  }
};

TEST_F(Screens, ALargeRunWithAFilterAndASearchInBothThemesAndScales) {
  for (int scale : {96, 144}) {
    uitest::reopenMainWindow(scale);
    ShowWindow(mainHwnd, SW_MAXIMIZE);
    finishSyntheticRun(20000);
    ASSERT_TRUE(listHolds(20000)) << homeList->count;
    // Five-digit counts fit their buttons, which stay in one row left of the search.
    EXPECT_EQ(getText(ctrl(kFilterFirstId + 3)), "SEO Issues (13333)");
    int right = 0;
    for (int i = 0; i < kFilterCount; ++i) {
      HWND b = ctrl(kFilterFirstId + i);
      RECT r{};
      GetClientRect(b, &r);
      EXPECT_LE(textWidth(b, getText(b)) + scaled(8, dpi), r.right) << getText(b) << " @" << scale;
      GetWindowRect(b, &r);
      EXPECT_GT(r.left, right) << getText(b);
      right = r.right;
    }
    RECT search{};
    GetWindowRect(ctrl(kSearchBoxId), &search);
    EXPECT_LT(right, search.left);

    // Broken, then "über" in lower case: the results titled "Über" that are broken.
    SendMessageW(ctrl(kFilterFirstId + 1), BM_CLICK, 0, 0);
    EXPECT_EQ(homeList->count, 2000);
    setText(ctrl(kSearchBoxId),
            "\xC3\xBC"
            "ber");
    ASSERT_TRUE(pumpUntil([] { return homeList->count == 1000; }, 5000)) << homeList->count;
    EXPECT_EQ(SendMessageW(ctrl(kFilterFirstId + 1), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(homeCellText(0, 5),
              "\xC3\x9C"
              "ber uns \xE2\x80\x93 Seite 3");
    // A selected row stays visible when the list has no focus.
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendMessageW(homeList->h, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&item));
    SetFocus(ctrl(kSearchBoxId));
    for (const char* theme : {"dark", "light"}) {
      setTheme(theme);
      uitest::pump(600);
      const uitest::screenImage shot = uitest::captureClient();
      uitest::saveShot(shot, "results-20000-" + std::string(theme) + "-" + std::to_string(scale) +
                                 "dpi-maximised");
      // The unfocused selection in the theme's selection colour; in the dark theme the
      // buttons are dark too.
      RECT row{};
      row.left = LVIR_BOUNDS;
      SendMessageW(homeList->h, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&row));
      MapWindowPoints(homeList->h, mainHwnd, reinterpret_cast<POINT*>(&row), 2);
      EXPECT_EQ(pixelAt(shot, row.left + 2, (row.top + row.bottom) / 2), rgbOf(curTheme().selBg))
          << theme << " @" << scale;
      if (std::string(theme) == "dark") {
        RECT b{};
        GetWindowRect(ctrl(kStartAuditId), &b);
        MapWindowPoints(nullptr, mainHwnd, reinterpret_cast<POINT*>(&b), 2);
        EXPECT_EQ(pixelAt(shot, b.left + 3, b.top + 3), rgbOf(curTheme().buttonBg)) << scale;
      }
    }
    setTheme("dark");
    setText(ctrl(kSearchBoxId), "");
    SendMessageW(ctrl(kFilterFirstId), BM_CLICK, 0, 0);
  }
  uitest::reopenMainWindow(96);
}

TEST_F(Screens, MaximisingPaintsWhatAFreshPageShows) {
  finishSyntheticRun(300);
  ASSERT_TRUE(listHolds(300)) << homeList->count;
  SetFocus(ctrl(kStartAuditId));  // no caret blinking in a box
  ShowWindow(mainHwnd, SW_MAXIMIZE);
  uitest::pump(800);
  const uitest::screenImage maximised = uitest::captureClient();
  switchPage(1);
  uitest::pump(300);
  switchPage(0);
  SetFocus(ctrl(kStartAuditId));
  uitest::pump(800);
  const uitest::screenImage fresh = uitest::captureClient();
  uitest::saveShot(maximised, "maximised-after-resize");
  uitest::saveShot(fresh, "maximised-after-page-switch");
  ASSERT_EQ(maximised.width, fresh.width);
  ASSERT_EQ(maximised.height, fresh.height);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < fresh.pixels.size(); ++i)
    differ += maximised.pixels[i] != fresh.pixels[i];
  EXPECT_EQ(differ, 0u) << "of " << fresh.pixels.size() << " pixels";
}

// Presses Tab (with Shift when `back`) as the focused control receives it.
void pressTab(bool back) {
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_SHIFT] = back ? 0x80 : 0;
  SetKeyboardState(keys);
  // TranslateMessage makes the tab character of the key, as it does for a real key.
  PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 1);
  uitest::pump(100);
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
}

TEST_F(Screens, TabMovesThroughThePageInVisualOrder) {
  switchPage(0);
  setText(ctrl(kInputBoxId), "example.com");
  SetFocus(ctrl(kInputBoxId));
  struct Step {
    bool back;
    int wantId;
  };
  // From the input box: Start Audit (Pause, Stop and Retry are disabled), then back.
  const Step steps[] = {{false, kStartAuditId}, {false, kOpenResultsId}, {true, kStartAuditId},
                        {true, kInputBoxId},    {true, kClearInputId},   {true, kLoadFileId}};
  for (const Step& step : steps) {
    pressTab(step.back);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), step.wantId)
        << (step.back ? "Shift+Tab to " : "Tab to ") << step.wantId;
  }
  EXPECT_EQ(getText(ctrl(kInputBoxId)), "example.com");  // no tab character typed
  // Around the end: the list is the page's last stop, the Home button the first.
  SetFocus(homeList->h);
  pressTab(false);
  EXPECT_EQ(GetDlgCtrlID(GetFocus()), kNavIds[0]);
  pressTab(true);
  EXPECT_EQ(GetFocus(), homeList->h);
  // On the Settings page, Tab stays among that page's controls.
  switchPage(1);
  SetFocus(ctrl(kNavIds[4]));
  pressTab(false);
  EXPECT_EQ(GetDlgCtrlID(GetFocus()), 301);  // the first number box
  switchPage(0);
}

TEST_F(Screens, TheFirstWindowFitsTheWorkArea) {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  for (int scale : {144, 192}) {
    uitest::reopenMainWindow(scale);
    RECT r{};
    GetWindowRect(mainHwnd, &r);
    // Within the work area; the window manager may shift a window as tall as the work
    // area by a frame's thickness.
    const int frame = GetSystemMetrics(SM_CYSIZEFRAME);
    EXPECT_LE(r.right - r.left, work.right - work.left) << scale;
    EXPECT_LE(r.bottom - r.top, work.bottom - work.top) << scale;
    EXPECT_GE(r.left, work.left - frame) << scale;
    EXPECT_GE(r.top, work.top - frame) << scale;
  }
  uitest::reopenMainWindow(96);
}

}  // namespace
