#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "apperr/codes.h"
#include "diag/applog.h"
#include "linkloom/app.h"
#include "linkloom/home.h"
#include "linkloom/misc_layout.h"
#include "linkloom/pages.h"
#include "linkloom/winapi.h"
#include "spider/base/ascii.h"
#include "spider/base/platform.h"
#include "spider/base/settings.h"

namespace linkloom {

std::vector<HWND> settingsCtrls;
std::vector<HWND> logsCtrls;
std::vector<HWND> aboutCtrls;

namespace {

// Control ids of the Settings and Logs pages.
constexpr int kFirstNumberBoxId = 301;  // the seven number boxes are 301 to 307
constexpr int kRobotsCheckId = 308;
constexpr int kSitemapCheckId = 309;
constexpr int kExternalCheckId = 310;
constexpr int kUserAgentBoxId = 311;
constexpr int kProxyBoxId = 312;
constexpr int kSaveSettingsId = 313;
constexpr int kLogViewId = 320;
constexpr int kCopyLogsId = 321;
constexpr int kOpenLogsId = 322;

// One number row of the Settings page: its label, its field and accepted range.
struct numberField {
  const char* label;
  std::int64_t spider::Settings::*field;
  std::int64_t lo, hi;
};

const numberField kNumberRows[] = {
    {"Workers (any positive number, default 8):", &spider::Settings::Workers, 1, 1000000},
    {"CPU Limit % (10 - 100):", &spider::Settings::CPULimitPct, 10, 100},
    {"Max URLs per crawl (0 = unlimited):", &spider::Settings::MaxURLs, 0, 10000000},
    {"Max Crawl Depth (Site Crawl mode):", &spider::Settings::MaxDepth, 0, 50},
    {"Request Timeout (seconds, 3 - 60):", &spider::Settings::TimeoutSec, 3, 60},
    {"Transient 5xx/429 Retries (0 - 3):", &spider::Settings::Retries, 0, 3},
    {"Max Redirect Hops (1 - 20):", &spider::Settings::MaxRedirects, 1, 20},
};

// One check box of the Settings page: its caption, id and flag.
struct checkField {
  const char* caption;
  int id;
  bool spider::Settings::*field;
};

const checkField kCheckRows[] = {
    {"Respect robots.txt in Site Crawl mode", kRobotsCheckId, &spider::Settings::RespectRobots},
    {"Auto-fetch sitemap.xml in Site Crawl mode", kSitemapCheckId, &spider::Settings::AutoSitemap},
    {"Check outbound external links for 4xx/5xx (slower)", kExternalCheckId,
     &spider::Settings::CheckExternal},
};

// The log version the log view shows; none before the first refresh.
std::optional<std::uint64_t> lastLogVersion;

HWND ctrlOf(int id) {
  return mainHwnd ? GetDlgItem(mainHwnd, id) : nullptr;
}

void showAll(const std::vector<HWND>& ctrls, bool show) {
  for (HWND h : ctrls)
    ShowWindow(h, show ? SW_SHOW : SW_HIDE);
}

HWND addTo(std::vector<HWND>& list, HWND h) {
  list.push_back(h);
  return h;
}

HWND settingsLabel(const char* text, HWND parent) {
  return addTo(settingsCtrls, createCtrl("STATIC", text, 0, 0, 0, 10, 10, parent, 0, hInst));
}

HWND settingsEdit(unsigned long style, int id, HWND parent) {
  return addTo(settingsCtrls, createCtrlEx(WS_EX_CLIENTEDGE, "EDIT", "", WS_TABSTOP | style, 0, 0,
                                           10, 10, parent, id, hInst));
}

void saveSettings() {
  spider::Settings s = appSettings;
  for (int i = 0; i < 7; ++i) {
    const numberField& row = kNumberRows[i];
    s.*row.field = getNum(ctrlOf(kFirstNumberBoxId + i), s.*row.field, row.lo, row.hi);
  }
  for (const checkField& row : kCheckRows)
    s.*row.field = SendMessageW(ctrlOf(row.id), BM_GETCHECK, 0, 0) == BST_CHECKED;
  s.UserAgent = std::string(spider::TrimASCIISpace(getText(ctrlOf(kUserAgentBoxId))));
  s.ProxyURL = std::string(spider::TrimASCIISpace(getText(ctrlOf(kProxyBoxId))));
  spider::Normalize(s);
  spider::ApplyCPULimit(s);
  HWND status = settingsCtrls.empty() ? nullptr : settingsCtrls.back();
  if (spider::SaveSettings(spider::DataDir(), s)) {
    setText(status, apperr::Format(apperr::kSaveSettings));
    return;
  }
  appSettings = s;
  setNum(homeCtrl(kWorkersBoxId), s.Workers);
  setNum(homeCtrl(kLimitBoxId), s.MaxURLs);
  setNum(homeCtrl(kDepthBoxId), s.MaxDepth);
  setText(status, "Settings saved.");
}

void copyLogs() {
  (void)copyToClipboard(joinCRLF(diag::logLines()));
}

void openLogsFolder() {
  (void)shellOpen(spider::PathToUTF8(spider::PathFromUTF8(exeDir) / "logs"));
}

}  // namespace

void buildSettingsPage(HWND parent) {
  settingsCtrls.clear();
  for (int i = 0; i < 7; ++i) {
    settingsLabel(kNumberRows[i].label, parent);
    settingsEdit(ES_NUMBER, kFirstNumberBoxId + i, parent);
  }
  for (const checkField& row : kCheckRows) {
    addTo(settingsCtrls, createCtrl("BUTTON", row.caption, WS_TABSTOP | BS_AUTOCHECKBOX, 0, 0, 10,
                                    10, parent, row.id, hInst));
  }
  settingsLabel("User-Agent:", parent);
  settingsEdit(ES_AUTOHSCROLL, kUserAgentBoxId, parent);
  settingsLabel("Optional Proxy URL (http:// or socks5://):", parent);
  settingsEdit(ES_AUTOHSCROLL, kProxyBoxId, parent);
  addTo(settingsCtrls, createCtrl("BUTTON", "Save Settings", WS_TABSTOP, 0, 0, 10, 10, parent,
                                  kSaveSettingsId, hInst));
  settingsLabel("", parent);
  syncSettingsToUI();
}

void buildLogsPage(HWND parent) {
  logsCtrls.clear();
  lastLogVersion.reset();
  addTo(logsCtrls,
        createCtrl("BUTTON", "Copy Logs", WS_TABSTOP, 0, 0, 10, 10, parent, kCopyLogsId, hInst));
  addTo(logsCtrls, createCtrl("BUTTON", "Open Logs Folder", WS_TABSTOP, 0, 0, 10, 10, parent,
                              kOpenLogsId, hInst));
  HWND view = addTo(
      logsCtrls, createCtrlEx(WS_EX_CLIENTEDGE, "EDIT", "",
                              WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY,
                              0, 0, 10, 10, parent, kLogViewId, hInst));
  // The whole log ring may exceed the edit control's default 32K character limit.
  SendMessageW(view, EM_SETLIMITTEXT, 0, 0);
}

void buildAboutPage(HWND parent) {
  aboutCtrls.clear();
  // SS_NOPREFIX: the text's "&" is shown, not taken as a mnemonic marker.
  addTo(aboutCtrls, createCtrl("STATIC", aboutText(kProductName, kVersionText), SS_NOPREFIX, 0, 0,
                               10, 10, parent, 0, hInst));
}

void showSettingsControls(bool show) {
  showAll(settingsCtrls, show);
}
void showLogsControls(bool show) {
  showAll(logsCtrls, show);
}
void showAboutControls(bool show) {
  showAll(aboutCtrls, show);
}

void layoutSettingsPage(int w, int, int top, int margin) {
  const auto places = settingsPlaces(w, top, margin, dpi);
  for (std::size_t i = 0; i < places.size() && i < settingsCtrls.size(); ++i)
    move(settingsCtrls[i], places[i].x, places[i].y, places[i].w, places[i].h);
}

void layoutLogsPage(int w, int h, int top, int margin) {
  const auto places = logsPlaces(w, h, top, margin, dpi);
  for (std::size_t i = 0; i < places.size() && i < logsCtrls.size(); ++i)
    move(logsCtrls[i], places[i].x, places[i].y, places[i].w, places[i].h);
}

void layoutAboutPage(int w, int, int top, int margin) {
  const uiRect r = aboutPlace(w, top, margin, dpi);
  for (HWND h : aboutCtrls)
    move(h, r.x, r.y, r.w, r.h);
}

bool handleMiscCommand(int id, int) {
  switch (id) {
    case kSaveSettingsId:
      saveSettings();
      return true;
    case kCopyLogsId:
      copyLogs();
      return true;
    case kOpenLogsId:
      openLogsFolder();
      return true;
    default:
      return false;
  }
}

void syncSettingsToUI() {
  for (int i = 0; i < 7; ++i)
    setNum(ctrlOf(kFirstNumberBoxId + i), appSettings.*kNumberRows[i].field);
  for (const checkField& row : kCheckRows) {
    SendMessageW(ctrlOf(row.id), BM_SETCHECK, appSettings.*row.field ? BST_CHECKED : BST_UNCHECKED,
                 0);
  }
  setText(ctrlOf(kUserAgentBoxId), appSettings.UserAgent);
  setText(ctrlOf(kProxyBoxId), appSettings.ProxyURL);
}

void refreshLogsUI(bool force) {
  const std::uint64_t v = diag::logVersion();
  if (!force && lastLogVersion == v) return;
  lastLogVersion = v;
  setText(ctrlOf(kLogViewId), joinCRLF(diag::logLines()));
}

}  // namespace linkloom
