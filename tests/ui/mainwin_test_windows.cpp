#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "diag/applog.h"
#include "linkloom/app.h"
#include "linkloom/mainwin.h"
#include "linkloom/pages.h"
#include "linkloom/ui_layout.h"
#include "linkloom/ui_theme.h"
#include "linkloom/vlist.h"
#include "linkloom/winapi.h"
#include "spider/base/platform.h"
#include "support/scoped_env.h"
#include "ui_harness.h"

namespace {

using namespace linkloom;

HWND navButton(int id) {
  return GetDlgItem(mainHwnd, id);
}

// The control's rectangle in the main window's client coordinates.
uiRect clientRectOf(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  // A RECT is laid out as two POINTs, so a count of 2 converts both corners in one call. The
  // nullptr says the input is in screen coordinates.
  MapWindowPoints(nullptr, mainHwnd, reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

uiSize outerSize() {
  RECT r{};
  GetWindowRect(mainHwnd, &r);
  return {r.right - r.left, r.bottom - r.top};
}

// Asks the window procedure directly, as Windows does before a resize, so the limit can be read
// without dragging the frame.
uiSize minTrack() {
  MINMAXINFO info{};
  SendMessageW(mainHwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  return {info.ptMinTrackSize.x, info.ptMinTrackSize.y};
}

// The message is sent, not posted, so the window has handled the click when this returns and the
// caller needs no pumping.
void clickButton(int id) {
  SendMessageW(navButton(id), BM_CLICK, 0, 0);
}

// Works out the wanted rectangles from the present client width, so it holds at any window size.
// kNavIds and navRects must keep the same button order.
void expectLayoutAt(int atDpi) {
  RECT rc{};
  GetClientRect(mainHwnd, &rc);
  const auto want = navRects(rc.right, atDpi);
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(clientRectOf(navButton(kNavIds[i])), want[i]) << "button " << i << " at " << atDpi;
  }
}

TEST(MainWindow, OpensWithTitleClassAndDarkTheme) {
  ASSERT_NE(mainHwnd, nullptr);
  EXPECT_EQ(getText(mainHwnd), "Marrowby Linkloom v" + std::string(kVersionText));
  wchar_t cls[64];
  GetClassNameW(mainHwnd, cls, 64);
  EXPECT_STREQ(cls, L"MarrowbyLinkloomWnd");
  EXPECT_TRUE(IsWindowVisible(mainHwnd));
  EXPECT_EQ(curTheme().name, "dark");
  const char* captions[] = {"Home", "Settings", "Logs", "About", "Light Theme"};
  for (std::size_t i = 0; i < kNavIds.size(); ++i)
    EXPECT_EQ(getText(navButton(kNavIds[i])), captions[i]);
  EXPECT_EQ(curPage, 0);
  EXPECT_EQ(dpi, 96);  // Wine's default screen
}

TEST(MainWindow, NavigationShowsOnePageAtATime) {
  // Each page's list gets one temporary label, so all four pages are checked alike whatever real
  // controls they hold.
  std::vector<HWND>* lists[] = {&homeCtrls, &settingsCtrls, &logsCtrls, &aboutCtrls};
  HWND labels[4];
  for (int i = 0; i < 4; ++i) {
    labels[i] = createCtrl("STATIC", "page", 0, 10, 60, 100, 20, mainHwnd, 900 + i, hInst);
    lists[i]->push_back(labels[i]);
  }
  for (int page : {1, 2, 3, 0, 2}) {
    // The page buttons have consecutive ids from 101, so page 2 is button 103.
    clickButton(101 + page);
    EXPECT_EQ(curPage, page);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(IsWindowVisible(labels[i]) != 0, i == page) << "page " << page << " ctrl " << i;
  }
  clickButton(101);
  for (int i = 0; i < 4; ++i) {
    // The label leaves the list before it is destroyed, or later page switches would work on a
    // dead handle. pop_back is right only while the label is still the last entry.
    lists[i]->pop_back();
    DestroyWindow(labels[i]);
  }
}

TEST(MainWindow, ThemeButtonSwitchesSavesAndRecaptions) {
  // A list that exists before the clicks shows that a theme change also reaches controls already
  // made.
  vlist* list = newVList(mainHwnd, hInst, 950, {{"A", 100}}, [](int, int) { return "x"; });
  ASSERT_NE(list, nullptr);
  struct step {
    std::string_view theme, caption;
  };
  for (const step s : {step{"light", "Dark Theme"}, step{"dark", "Light Theme"}}) {
    clickButton(kThemeButtonId);
    EXPECT_EQ(curTheme().name, s.theme);
    EXPECT_EQ(appSettings.Theme, s.theme);
    // Loading from disk straight after the click shows that the choice is saved at once, not at
    // exit.
    EXPECT_EQ(spider::LoadSettings(uitest::dataDir()).Theme, s.theme);
    EXPECT_EQ(getText(navButton(kThemeButtonId)), s.caption);
    EXPECT_EQ(static_cast<std::uint32_t>(SendMessageW(list->h, LVM_GETBKCOLOR, 0, 0)),
              curTheme().listBg);
    EXPECT_EQ(static_cast<std::uint32_t>(SendMessageW(list->h, LVM_GETTEXTCOLOR, 0, 0)),
              curTheme().listText);
  }
  HBRUSH oldBg = bgBrush();
  HBRUSH oldEdit = editBrush();
  // An even number of clicks ends on dark again. With two brushes still alive afterwards, each
  // switch must have freed the pair it replaced.
  for (int i = 0; i < 20; ++i)
    clickButton(kThemeButtonId);
  EXPECT_EQ(liveThemeBrushes(), 2);
  // GetObjectType gives 0 for a handle that is no longer a GDI object, so the first pair is really
  // gone.
  EXPECT_EQ(GetObjectType(oldBg), 0u);
  EXPECT_EQ(GetObjectType(oldEdit), 0u);
  EXPECT_EQ(GetObjectType(bgBrush()), static_cast<DWORD>(OBJ_BRUSH));
  EXPECT_EQ(curTheme().name, "dark");
  EXPECT_EQ(getText(navButton(kThemeButtonId)), "Light Theme");
  DestroyWindow(list->h);
}

// A theme that cannot be saved still changes; the failure is logged and shown.
TEST(MainWindow, ThemeThatCannotBeSavedIsLoggedAndShown) {
  const std::string blocker = uitest::dataDir() + "\\not-a-folder";
  ASSERT_TRUE(spider::WriteWholeFile(spider::PathFromUTF8(blocker), "x"));
  const std::string before = appSettings.Theme;
  {
    testsupport::ScopedEnv dataDir("VELDRAN_DATA_DIR", blocker + "\\settings");
    std::atomic<bool> shown{false};
    auto join = uitest::closeDialogLater("Marrowby Linkloom", IDOK, 100, [&] { shown = true; });
    clickButton(kThemeButtonId);
    join();
    EXPECT_TRUE(shown.load());
  }
  EXPECT_NE(appSettings.Theme, before);
  const auto lines = diag::logLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("  ERROR  LL-E105: Could not save the settings. (") != std::string::npos;
  }));
  clickButton(kThemeButtonId);
  EXPECT_EQ(appSettings.Theme, before);
  EXPECT_EQ(spider::LoadSettings(uitest::dataDir()).Theme, before);
}

TEST(MainWindow, ControlColoursFollowTheTheme) {
  HWND edit = createCtrl("EDIT", "", 0, 10, 60, 100, 20, mainHwnd, 960, hInst);
  HDC dc = GetDC(edit);
  struct row {
    UINT message;
    HBRUSH brush;
    COLORREF bk;
    int mode;
  };
  const row rows[] = {
      {WM_CTLCOLOREDIT, editBrush(), curTheme().editBg, OPAQUE},
      {WM_CTLCOLORLISTBOX, editBrush(), curTheme().editBg, OPAQUE},
      {WM_CTLCOLORBTN, bgBrush(), curTheme().bg, TRANSPARENT},
      {WM_CTLCOLORSTATIC, bgBrush(), curTheme().bg, TRANSPARENT},
  };
  for (const row& r : rows) {
    // A colour set beforehand keeps the text colour left by the previous row from passing for this
    // row's answer.
    SetTextColor(dc, 0x123456);
    const LRESULT got = SendMessageW(mainHwnd, r.message, reinterpret_cast<WPARAM>(dc),
                                     reinterpret_cast<LPARAM>(edit));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(got), r.brush) << r.message;
    EXPECT_EQ(GetTextColor(dc), curTheme().text) << r.message;
    EXPECT_EQ(GetBkColor(dc), r.bk) << r.message;
    EXPECT_EQ(GetBkMode(dc), r.mode) << r.message;
  }
  ReleaseDC(edit, dc);
  DestroyWindow(edit);
}

TEST(MainWindow, SizeMinimumAndLayoutAt96) {
  EXPECT_EQ(outerSize(), (uiSize{1160, 760}));
  EXPECT_EQ(minTrack(), (uiSize{920, 620}));
  expectLayoutAt(96);
  EXPECT_EQ(pageTop(96), 48);
}

TEST(MainWindow, MinimisingMovesNothingAndRestoringLaysOut) {
  ShowWindow(mainHwnd, SW_MINIMIZE);
  uitest::pump(300);
  // No layout gives this tiny rectangle, so finding it unchanged after the message proves that a
  // minimised size is ignored. Otherwise the buttons would be laid out for a width of 0.
  move(navButton(101), 1, 1, 5, 5);
  SendMessageW(mainHwnd, WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_EQ(clientRectOf(navButton(101)), (uiRect{1, 1, 5, 5}));
  ShowWindow(mainHwnd, SW_RESTORE);
  uitest::pump(300);
  expectLayoutAt(96);
}

TEST(MainWindow, SizeMinimumAndLayoutAt120) {
  uitest::reopenMainWindow(120);
  // 120 / 96 is 1.25, so 1160 x 760 becomes 1450 x 950 and the minimum 920 x 620 becomes 1150 x
  // 775.
  EXPECT_EQ(outerSize(), (uiSize{1450, 950}));
  EXPECT_EQ(minTrack(), (uiSize{1150, 775}));
  expectLayoutAt(120);
  // A fixed rectangle checks navRects itself, since expectLayoutAt takes its wanted values from
  // that function.
  EXPECT_EQ(clientRectOf(navButton(102)), (uiRect{129, 12, 110, 35}));
  uitest::reopenMainWindow(96);
  EXPECT_EQ(outerSize(), (uiSize{1160, 760}));
}

TEST(MainWindow, IconsComeFromTheExecutable) {
  const appIcons icons = loadAppIcons(GetModuleHandleW(nullptr));
  EXPECT_NE(icons.largeIcon, nullptr);
  EXPECT_NE(icons.smallIcon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icons.largeIcon, &info));
  BITMAP bm{};
  GetObjectW(info.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, GetSystemMetrics(SM_CXICON));
  // GetIconInfo hands out its own copies of both bitmaps, and the caller has to delete them.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  EXPECT_NE(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON, 256, 256, 0),
            nullptr);
  // ntdll.dll is loaded in every Windows process, so the handle is valid. The nulls expected here
  // mean that a module without the icons gets no substitute.
  const appIcons none = loadAppIcons(GetModuleHandleW(L"ntdll.dll"));
  EXPECT_EQ(none.largeIcon, nullptr);
  EXPECT_EQ(none.smallIcon, nullptr);
}

}  // namespace

namespace {

// The text of the executable's application manifest resource.
std::string manifestText() {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC res = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  if (!res) return "";
  HGLOBAL data = LoadResource(self, res);
  // Resource data has no terminating zero, so the length must come from SizeofResource.
  return std::string(static_cast<const char*>(LockResource(data)), SizeofResource(self, res));
}

TEST(Manifest, DeclaresControlsPrivilegesSystemsAndDPI) {
  const std::string m = manifestText();
  // These are matched as plain text, so a change of spacing or attribute order in the manifest
  // also fails the test.
  for (const char* want : {
           "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
           "level=\"asInvoker\" uiAccess=\"false\"",
           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
           ">true</dpiAware>",
       }) {
    EXPECT_NE(m.find(want), std::string::npos) << want;
  }
  EXPECT_TRUE(IsProcessDPIAware());
  // Buttons answer the ideal-size query only in version 6 of the common controls, the
  // one that draws with visual styles.
  HWND button = linkloom::createCtrl("BUTTON", "Home", BS_PUSHBUTTON, 0, 0, 10, 10,
                                     linkloom::mainHwnd, 990, linkloom::hInst);
  SIZE ideal{};
  EXPECT_TRUE(SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
  EXPECT_GT(ideal.cx, 0);
  DestroyWindow(button);
}

}  // namespace
