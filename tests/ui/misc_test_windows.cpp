#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "apperr/codes.h"
#include "diag/applog.h"
#include "linkloom/app.h"
#include "linkloom/home.h"
#include "linkloom/mainwin.h"
#include "linkloom/misc_layout.h"
#include "linkloom/pages.h"
#include "linkloom/winapi.h"
#include "spider/base/platform.h"
#include "spider/base/settings.h"
#include "ui_harness.h"

namespace {

using namespace linkloom;
using uitest::pumpUntil;

HWND ctrl(int id) {
  return GetDlgItem(mainHwnd, id);
}

// Sent, not posted, so after a click on Save the status line and appSettings can be read at once.
void click(int id) {
  SendMessageW(ctrl(id), BM_CLICK, 0, 0);
}

uiRect clientRectOf(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  MapWindowPoints(nullptr, mainHwnd, reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

int clientWidth() {
  RECT r{};
  GetClientRect(mainHwnd, &r);
  // A client rectangle starts at 0, so its right edge is the width.
  return r.right;
}

// The clipboard's Unicode text as UTF-8; "<none>" without one.
std::string clipboardText() {
  // Only one window can have the clipboard open at a time. The separate "<closed>" result tells a
  // failed open from a clipboard without text.
  if (!OpenClipboard(mainHwnd)) return "<closed>";
  std::string out = "<none>";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    const auto* w = static_cast<const wchar_t*>(GlobalLock(data));
    // With a length of -1 the count includes the terminating zero: "abc" gives n = 4 and a string
    // of 3 characters.
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    out.assign(n > 0 ? n - 1 : 0, '\0');
    // This writes n bytes, one more than out's size. The last is a zero that lands on the string's
    // own terminator.
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
    // The clipboard owns the handle, so it is unlocked but not freed, and this comes before the
    // clipboard is closed.
    GlobalUnlock(data);
  }
  CloseClipboard();
  return out;
}

// Relies on the status line being the last control in the page's list.
std::string saveStatus() {
  return getText(settingsCtrls.back());
}

// Keeps a test's settings from reaching the next one. TearDown also runs after a failed ASSERT, so
// a test that stops halfway is undone too.
class MiscPages : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = appSettings; }
  void TearDown() override {
    // AFailedSaveShowsTheErrorAndKeepsTheSettings points this variable at an unusable folder, so
    // it must name the test folder again before other tests save.
    SetEnvironmentVariableW(L"VELDRAN_DATA_DIR", spider::WidenUTF8(uitest::dataDir()).c_str());
    appSettings = saved_;
    (void)spider::SaveSettings(uitest::dataDir(), appSettings);
    // Assigning appSettings changes neither the CPU limit in force nor the home page's boxes, so
    // each is put back separately.
    spider::ApplyCPULimit(appSettings);
    setNum(homeCtrl(kWorkersBoxId), appSettings.Workers);
    setNum(homeCtrl(kLimitBoxId), appSettings.MaxURLs);
    setNum(homeCtrl(kDepthBoxId), appSettings.MaxDepth);
    switchPage(0);
  }
  spider::Settings saved_;
};

TEST_F(MiscPages, AboutShowsNameVersionAndDescription) {
  switchPage(3);
  ASSERT_EQ(aboutCtrls.size(), 1u);
  EXPECT_TRUE(IsWindowVisible(aboutCtrls[0]));
  const std::string text = getText(aboutCtrls[0]);
  EXPECT_EQ(text, aboutText(kProductName, kVersionText));
  EXPECT_EQ(text.rfind("Marrowby Linkloom v" + std::string(kVersionText) + "\r\n", 0), 0u) << text;
  EXPECT_EQ(clientRectOf(aboutCtrls[0]),
            aboutPlace(clientWidth(), pageTop(dpi), pageMargin(dpi), dpi));
  switchPage(0);
  EXPECT_FALSE(IsWindowVisible(aboutCtrls[0]));
}

TEST_F(MiscPages, LogsShowNewLinesAndCopyTheLog) {
  switchPage(2);
  ASSERT_EQ(logsCtrls.size(), 3u);
  EXPECT_EQ(getText(ctrl(321)), "Copy Logs");
  EXPECT_EQ(getText(ctrl(322)), "Open Logs Folder");
  EXPECT_EQ(getText(ctrl(320)), joinCRLF(diag::logLines()));
  diag::appLog("INFO", "Logs page window test line");
  ASSERT_TRUE(pumpUntil(
      [] { return getText(ctrl(320)).find("Logs page window test line") != std::string::npos; },
      20000))
      << getText(ctrl(320));
  click(321);
  EXPECT_EQ(clipboardText(), joinCRLF(diag::logLines()));
}

TEST_F(MiscPages, LogsFollowTheEndOrKeepTheReadersPlace) {
  for (int i = 0; i < 300; ++i)
    diag::appLog("INFO", "filler line " + std::to_string(i));
  switchPage(2);
  HWND view = ctrl(320);
  auto firstLine = [view] { return SendMessageW(view, EM_GETFIRSTVISIBLELINE, 0, 0); };
  auto shows = [view](const char* line) {
    return [view, line] { return getText(view).find(line) != std::string::npos; };
  };
  auto lastLineShown = [&] {
    RECT r{};
    GetClientRect(view, &r);
    const LRESULT lines = SendMessageW(view, EM_GETLINECOUNT, 0, 0);
    const LRESULT bottom = SendMessageW(view, EM_CHARFROMPOS, 0, MAKELPARAM(2, r.bottom - 4));
    return HIWORD(bottom) >= lines - 2;
  };
  EXPECT_GT(firstLine(), 0);  // the page opens at the end
  EXPECT_TRUE(lastLineShown());
  // At the end, a new line is followed.
  diag::appLog("INFO", "follow me");
  ASSERT_TRUE(pumpUntil(shows("follow me"), 20000));
  EXPECT_TRUE(lastLineShown());
  // Scrolled up, the reader's place stays while lines arrive.
  SendMessageW(view, WM_VSCROLL, SB_TOP, 0);
  SendMessageW(view, EM_LINESCROLL, 0, 5);
  const LRESULT place = firstLine();
  diag::appLog("INFO", "do not jump");
  ASSERT_TRUE(pumpUntil(shows("do not jump"), 20000));
  EXPECT_EQ(firstLine(), place);
}

TEST_F(MiscPages, ControlsHaveTheirClassesAndStyles) {
  struct Row {
    int id;
    const wchar_t* cls;
    LONG style;
  };
  const Row rows[] = {
      {301, L"Edit", WS_TABSTOP | ES_NUMBER},
      {307, L"Edit", WS_TABSTOP | ES_NUMBER},
      {308, L"Button", WS_TABSTOP | BS_AUTOCHECKBOX},
      {310, L"Button", WS_TABSTOP | BS_AUTOCHECKBOX},
      {311, L"Edit", WS_TABSTOP | ES_AUTOHSCROLL},
      {312, L"Edit", WS_TABSTOP | ES_AUTOHSCROLL},
      {313, L"Button", WS_TABSTOP},
      {330, L"Edit", WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN},
      {333, L"Edit", WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN},
      {334, L"Button", WS_TABSTOP | BS_AUTOCHECKBOX},
      {336, L"Edit", WS_TABSTOP | ES_PASSWORD},
      {337, L"Edit", WS_TABSTOP | ES_NUMBER},
      {338, L"Edit", WS_TABSTOP | ES_AUTOHSCROLL},
      {321, L"Button", WS_TABSTOP},
      {322, L"Button", WS_TABSTOP},
      {320, L"Edit", 0x00210844},
  };
  for (const Row& row : rows) {
    HWND h = ctrl(row.id);
    ASSERT_NE(h, nullptr) << row.id;
    wchar_t cls[32] = {};
    GetClassNameW(h, cls, 32);
    EXPECT_EQ(_wcsicmp(cls, row.cls), 0) << row.id;
    EXPECT_EQ(GetWindowLongW(h, GWL_STYLE) & row.style, row.style) << row.id;
  }
  EXPECT_EQ(GetWindowLongW(ctrl(320), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, WS_EX_CLIENTEDGE);
}

TEST_F(MiscPages, SaveStoresTheValuesAndUpdatesHome) {
  switchPage(1);
  ASSERT_EQ(settingsCtrls.size(), kSettingsCtrlCount);
  EXPECT_EQ(getText(ctrl(301)), std::to_string(appSettings.Workers));
  EXPECT_EQ(getText(ctrl(313)), "Save Settings");
  const auto places = settingsPlaces(clientWidth(), pageTop(dpi), pageMargin(dpi), dpi);
  for (std::size_t i = 0; i < places.size(); ++i)
    EXPECT_EQ(clientRectOf(settingsCtrls[i]), places[i]) << "control " << i;

  struct Row {
    int id;
    const char* typed;
  };
  const Row rows[] = {{301, "12"}, {302, "100"}, {303, "77"}, {304, "3"}, {305, " 7 "}};
  for (const Row& row : rows)
    setText(ctrl(row.id), row.typed);
  SendMessageW(ctrl(310), BM_SETCHECK, BST_CHECKED, 0);
  setText(ctrl(311), "  TestAgent/1  ");
  click(313);
  EXPECT_EQ(saveStatus(), "Settings saved.");
  EXPECT_EQ(appSettings.Workers, 12);
  EXPECT_EQ(appSettings.CPULimitPct, 100);
  EXPECT_EQ(appSettings.TimeoutSec, 7);
  EXPECT_TRUE(appSettings.CheckExternal);
  EXPECT_EQ(appSettings.UserAgent, "TestAgent/1");
  const spider::Settings onDisk = spider::LoadSettings(uitest::dataDir());
  EXPECT_EQ(onDisk.Workers, 12);
  EXPECT_EQ(onDisk.MaxURLs, 77);
  EXPECT_EQ(onDisk.TimeoutSec, 7);
  // The page shows what was stored, not what was typed.
  const std::pair<int, const char*> shown[] = {
      {301, "12"}, {302, "100"}, {303, "77"}, {304, "3"}, {305, "7"}};
  for (auto [id, text] : shown)
    EXPECT_EQ(getText(ctrl(id)), text) << id;
  EXPECT_EQ(getText(ctrl(311)), "TestAgent/1");
  EXPECT_EQ(getText(homeCtrl(kWorkersBoxId)), "12");
  EXPECT_EQ(getText(homeCtrl(kLimitBoxId)), "77");
  EXPECT_EQ(getText(homeCtrl(kDepthBoxId)), "3");

  switchPage(2);
  switchPage(1);
  EXPECT_EQ(getText(ctrl(301)), "12");
  EXPECT_EQ(saveStatus(), "Settings saved.");
}

// A number box that holds no whole number of its range is named in the page's message
// and focused, the first of them when there are several, and nothing is saved.
TEST_F(MiscPages, ABadNumberIsNamedAndFocusedAndNothingIsSaved) {
  switchPage(1);
  struct Row {
    std::vector<std::pair<int, const char*>> typed;
    int focused;
    const char* want;
  };
  const Row rows[] = {
      {{{303, "12abc"}},
       303,
       "Not saved: \"Max URLs per crawl, 0 = unlimited\" takes a whole number"},
      {{{301, "-3"}}, 301, "Not saved: \"Workers\" takes a whole number from 1 to "},
      {{{301, ""}}, 301, "Not saved: \"Workers\""},
      {{{302, "500"}}, 302, "Not saved: \"CPU Limit %\" takes a whole number from "},
      {{{337, "5x"}}, 337, "Not saved: \"Max requests/s, 0 = unlimited\""},
      {{{303, "x"}, {301, "0"}}, 301, "Not saved: \"Workers\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.want);
    syncSettingsToUI();
    const spider::Settings before = appSettings;
    const spider::Settings onDisk = spider::LoadSettings(uitest::dataDir());
    for (auto [id, text] : row.typed)
      setText(ctrl(id), text);
    SetFocus(ctrl(313));
    click(313);
    EXPECT_EQ(saveStatus().rfind(row.want, 0), 0u) << saveStatus();
    EXPECT_EQ(GetFocus(), ctrl(row.focused));
    EXPECT_EQ(appSettings, before);
    EXPECT_EQ(spider::LoadSettings(uitest::dataDir()), onDisk);
  }
  syncSettingsToUI();
}

// Each number box's label names the range the box takes, and every label's text fits
// its control at the page's font.
TEST_F(MiscPages, LabelsShowEachRangeAndFitTheirControls) {
  switchPage(1);
  ASSERT_EQ(settingsCtrls.size(), kSettingsCtrlCount);
  const std::pair<std::size_t, const char*> labels[] = {
      {0, "Workers (1 - 1000000):"},
      {2, "CPU Limit % (10 - 100):"},
      {4, "Max URLs per crawl, 0 = unlimited (0 - 10000000):"},
      {6, "Max Crawl Depth in Site Crawl mode (0 - 50):"},
      {8, "Request Timeout in seconds (3 - 60):"},
      {10, "Transient 5xx/429 Retries (0 - 3):"},
      {12, "Max Redirect Hops (1 - 20):"},
      {34, "Max requests/s, 0 = unlimited (0 - 1000):"},
  };
  for (auto [index, text] : labels)
    EXPECT_EQ(getText(settingsCtrls[index]), text) << "control " << index;
  for (HWND h : settingsCtrls) {
    wchar_t cls[32] = {};
    GetClassNameW(h, cls, 32);
    if (_wcsicmp(cls, L"Static") != 0) continue;
    const std::wstring text = spider::WidenUTF8(getText(h));
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    RECT r{};
    GetClientRect(h, &r);
    EXPECT_LE(extent.cx, r.right) << getText(h);
  }
}

TEST_F(MiscPages, AFailedSaveShowsTheErrorAndKeepsTheSettings) {
  // A plain file stands where a folder would be needed, so the path below it cannot be created and
  // the save has to fail.
  const std::filesystem::path blocker = spider::PathFromUTF8(uitest::dataDir()) / "blocker";
  std::ofstream(blocker) << "x";
  const std::string bad = spider::PathToUTF8(blocker / "sub");
  SetEnvironmentVariableW(L"VELDRAN_DATA_DIR", spider::WidenUTF8(bad).c_str());
  switchPage(1);
  const spider::Settings before = appSettings;
  const std::string homeWorkers = getText(homeCtrl(kWorkersBoxId));
  // Differs from the stored number, so a setting that was changed despite the failure would be
  // noticed.
  setText(ctrl(301), std::to_string(before.Workers + 5));
  click(313);
  EXPECT_EQ(saveStatus(), apperr::Format(apperr::kSaveSettings));
  EXPECT_EQ(appSettings, before);
  EXPECT_EQ(getText(homeCtrl(kWorkersBoxId)), homeWorkers);
  // With an error_code, remove reports a failure without throwing.
  std::error_code ec;
  std::filesystem::remove(blocker, ec);
}

// A self-signed CA certificate for the CA file box.
constexpr char kTestCAPEM[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBkzCCATmgAwIBAgIUNA47O+2spaJI19xQFfrTOPK3DngwCgYIKoZIzj0EAwIw\n"
    "HjEcMBoGA1UEAwwTTGlua2xvb20gVUkgVGVzdCBDQTAgFw0yNzAxMDMxODQ0NDRa\n"
    "GA8yMTI2MTIxMDE4NDQ0NFowHjEcMBoGA1UEAwwTTGlua2xvb20gVUkgVGVzdCBD\n"
    "QTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABL3dVAqdIvBrfQnpm/OdzmWGrSu1\n"
    "Ie6zVlUbKxwQOSq9gHxc6ExyKQNK2GoW1pTpgDzYx42890eVq5PzFV2JQw2jUzBR\n"
    "MB0GA1UdDgQWBBRk9/tIhg/Rt2Mt1pgQPYxsILbmrzAfBgNVHSMEGDAWgBRk9/tI\n"
    "hg/Rt2Mt1pgQPYxsILbmrzAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0gA\n"
    "MEUCIEhav7HYt3FpuCvvhnGDimhcuFfm0HPAmO9jfVLLMZUXAiEArDni5DPhdm/J\n"
    "6rK8BbnkGwGexPLK4AbyNEpNM/qEkfw=\n"
    "-----END CERTIFICATE-----\n";

// The scope and access controls save into settings.json: the lists one entry a line,
// the password only DPAPI-protected, never shown again and kept by an empty box, the
// CA file's path trimmed.
TEST_F(MiscPages, ScopeAndAccessSaveWithAProtectedPassword) {
  switchPage(1);
  const std::string password = "s3cret-Pa55";
  const std::string caFile =
      spider::PathToUTF8(spider::PathFromUTF8(uitest::dataDir()) / "staging-ca.pem");
  std::ofstream(spider::PathFromUTF8(caFile), std::ios::binary) << kTestCAPEM;
  setText(ctrl(330), "/blog/\r\n\r\n  /news/  ");
  setText(ctrl(331), "\\?sort=");
  setText(ctrl(332), "utm_*\r\nsessionid");
  setText(ctrl(333), "X-Staging-Token: tok-42");
  SendMessageW(ctrl(334), BM_SETCHECK, BST_CHECKED, 0);
  setText(ctrl(335), "stager");
  setText(ctrl(336), password);
  setText(ctrl(337), "5");
  setText(ctrl(338), "  " + caFile + " ");
  click(313);
  ASSERT_EQ(saveStatus(), "Settings saved.");
  EXPECT_EQ(appSettings.IncludePatterns, (std::vector<std::string>{"/blog/", "/news/"}));
  EXPECT_EQ(appSettings.ExcludePatterns, (std::vector<std::string>{"\\?sort="}));
  EXPECT_EQ(appSettings.StripParamNames, (std::vector<std::string>{"utm_*", "sessionid"}));
  EXPECT_EQ(appSettings.RequestHeaders, (std::vector<std::string>{"X-Staging-Token: tok-42"}));
  EXPECT_TRUE(appSettings.StripQuery);
  EXPECT_EQ(appSettings.AuthUser, "stager");
  EXPECT_EQ(appSettings.AuthPassword, password);
  EXPECT_EQ(appSettings.MaxRPS, 5);
  EXPECT_EQ(appSettings.CAFile, caFile);
  EXPECT_EQ(getText(ctrl(336)), "") << "the password box shows the password";
  wchar_t cue[32] = {};
  SendMessageW(ctrl(336), EM_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), 32);
  EXPECT_STREQ(cue, L"(stored)");

  std::ifstream file(spider::PathFromUTF8(uitest::dataDir()) / "settings.json", std::ios::binary);
  const std::string json((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(json.find(password), std::string::npos) << json;
  EXPECT_NE(json.find("\"authPasswordProtected\""), std::string::npos) << json;
  EXPECT_EQ(nlohmann::json::parse(json).value("caFile", ""), caFile) << json;
  EXPECT_EQ(spider::LoadSettings(uitest::dataDir()), appSettings);

  switchPage(2);
  switchPage(1);
  EXPECT_EQ(getText(ctrl(336)), "");
  EXPECT_EQ(getText(ctrl(330)), "/blog/\r\n/news/");
  EXPECT_EQ(getText(ctrl(338)), caFile);
  click(313);
  EXPECT_EQ(appSettings.AuthPassword, password) << "an empty box keeps the stored password";
}

TEST_F(MiscPages, ScopeAndAccessErrorsShowInlineAndSaveNothing) {
  switchPage(1);
  struct Row {
    int id;
    const char* typed;
    const char* want;
  };
  const Row rows[] = {
      {330, "/blog/(", "LL-E130: Invalid include or exclude pattern. (--include /blog/("},
      {333, "X-Token", "LL-E131: Invalid request header."},
      {333, "Host: other.example", "LL-E131: Invalid request header. (Host"},
      {332, "a=b", "LL-E132: Invalid URL parameter name."},
      {312, "ftp://stager:s3cret@proxy.example", "LL-E402: invalid proxy URL"},
      {338, "C:\\no-such-dir\\ca.pem", "LL-E102: Could not read the selected file."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    syncSettingsToUI();
    const spider::Settings before = appSettings;
    const spider::Settings onDisk = spider::LoadSettings(uitest::dataDir());
    setText(ctrl(row.id), row.typed);
    click(313);
    EXPECT_EQ(saveStatus().rfind(row.want, 0), 0u) << saveStatus();
    EXPECT_EQ(saveStatus().find("s3cret"), std::string::npos) << saveStatus();
    EXPECT_EQ(appSettings, before);
    EXPECT_EQ(spider::LoadSettings(uitest::dataDir()), onDisk);
  }
  syncSettingsToUI();
}

}  // namespace
