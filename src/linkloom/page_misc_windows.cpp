#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apperr/codes.h"
#include "diag/applog.h"
#include "linkloom/app.h"
#include "linkloom/home.h"
#include "linkloom/misc_layout.h"
#include "linkloom/pages.h"
#include "linkloom/ui_text.h"
#include "linkloom/winapi.h"
#include "spider/base/ascii.h"
#include "spider/base/platform.h"
#include "spider/base/setting_table.h"
#include "spider/base/settings.h"
#include "spider/crawl/run_check.h"

namespace linkloom {

// The order is a contract: layoutSettingsPage pairs entry i with rectangle i, and saveSettings
// takes the last entry as its status line.
std::vector<HWND> settingsCtrls;
std::vector<HWND> logsCtrls;
std::vector<HWND> aboutCtrls;

namespace {

using spider::kFlagSetting;
using spider::kIntegerSetting;
using spider::kTextSetting;
using spider::PageRowCount;
using spider::SettingRow;

// Control ids of the Settings and Logs pages. The Settings page shows the setting
// table's labelled rows, grouped by kind in table order: number boxes, check boxes and
// text boxes, each group with consecutive ids.
constexpr int kFirstNumberBoxId = 301;
constexpr int kFirstCheckId = 308;
constexpr int kFirstTextBoxId = 311;
constexpr int kSaveSettingsId = 313;
// The scope and access controls, in creation order.
constexpr int kIncludeBoxId = 330;
constexpr int kExcludeBoxId = 331;
constexpr int kStripParamsBoxId = 332;
constexpr int kHeadersBoxId = 333;
constexpr int kStripQueryId = 334;
constexpr int kAuthUserBoxId = 335;
constexpr int kPasswordBoxId = 336;
constexpr int kMaxRPSBoxId = 337;
constexpr int kCAFileBoxId = 338;
constexpr int kLogViewId = 320;
constexpr int kCopyLogsId = 321;
constexpr int kOpenLogsId = 322;

// The name of the requests-per-second box, which the setting table leaves off the page's
// number rows.
constexpr std::string_view kMaxRPSName = "Max requests/s, 0 = unlimited";
// What the empty password box shows while a password is stored.
constexpr wchar_t kStoredPasswordCue[] = L"(stored)";

// A labelled setting added to the table without a place in the layout stops the build here, rather
// than shifting every later control by one.
static_assert(PageRowCount(kIntegerSetting) == kSettingsNumberRows &&
                  PageRowCount(kFlagSetting) == kSettingsCheckRows &&
                  PageRowCount(kTextSetting) == kSettingsTextRows,
              "the Settings page layout has a place for each labelled setting");
static_assert(kFirstNumberBoxId + kSettingsNumberRows == kFirstCheckId &&
              kFirstCheckId + kSettingsCheckRows == kFirstTextBoxId &&
              kFirstTextBoxId + kSettingsTextRows == kSaveSettingsId);

// The Settings-page rows of one kind, in table order.
std::vector<const SettingRow*> pageRows(std::size_t kind) {
  std::vector<const SettingRow*> rows;
  for (const SettingRow& row : spider::kSettingRows) {
    if (row.Member.index() == kind && !row.Label.empty()) rows.push_back(&row);
  }
  return rows;
}

template <typename T>
using settingsMember = T spider::Settings::*;

// The member a row of a known kind fills.
template <typename T>
settingsMember<T> memberOf(const SettingRow& row) {
  // std::get throws if the row holds another member type, so T must match the kind given to
  // pageRows.
  return std::get<settingsMember<T>>(row.Member);
}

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

HWND settingsLabel(std::string_view text, HWND parent) {
  return addTo(settingsCtrls, createCtrl("STATIC", text, 0, 0, 0, 10, 10, parent, 0, hInst));
}

HWND settingsEdit(unsigned long style, int id, HWND parent) {
  return addTo(settingsCtrls, createCtrlEx(WS_EX_CLIENTEDGE, "EDIT", "", WS_TABSTOP | style, 0, 0,
                                           10, 10, parent, id, hInst));
}

// The list boxes with their labels and the Settings lists they edit, one entry a line.
struct listBox {
  int id;
  const char* label;
  // A pointer to member lets the same table serve both reading into a Settings copy and showing
  // the current one.
  std::vector<std::string> spider::Settings::*member;
};
constexpr listBox kListBoxes[] = {
    {kIncludeBoxId, "Include only URLs matching (regular expressions, one a line):",
     &spider::Settings::IncludePatterns},
    {kExcludeBoxId, "Exclude URLs matching (regular expressions, one a line):",
     &spider::Settings::ExcludePatterns},
    {kStripParamsBoxId, "Remove URL parameters (one name a line, * = any characters):",
     &spider::Settings::StripParamNames},
    {kHeadersBoxId, "Extra request headers to the audited site (Name: value, one a line):",
     &spider::Settings::RequestHeaders},
};

// CR and LF each end an entry, so the pair between two lines also yields an empty one: "a\r\nb"
// becomes "a", "" and "b". Entries are trimmed, and empty text gives no entries.
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    lines.emplace_back(spider::TrimASCIISpace(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Reads the scope and access controls into `s`. An empty password box keeps the stored
// password, so the page never needs to show it; no login user means no password.
void readAccessControls(spider::Settings& s) {
  for (const listBox& box : kListBoxes)
    s.*box.member = linesOf(getText(ctrlOf(box.id)));
  s.StripQuery = SendMessageW(ctrlOf(kStripQueryId), BM_GETCHECK, 0, 0) == BST_CHECKED;
  s.AuthUser = std::string(spider::TrimASCIISpace(getText(ctrlOf(kAuthUserBoxId))));
  if (const std::string typed = getText(ctrlOf(kPasswordBoxId)); !typed.empty()) {
    s.AuthPassword = typed;
  }
  if (s.AuthUser.empty()) s.AuthPassword.clear();
  s.CAFile = std::string(spider::TrimASCIISpace(getText(ctrlOf(kCAFileBoxId))));
}

// Reads number box `id`, named `name`, into `value` when it holds a whole number in
// [lo, hi]; otherwise says why in `status`, puts the focus on the box and returns false.
bool readNumberBox(int id, std::string_view name, std::int64_t lo, std::int64_t hi,
                   std::int64_t& value, HWND status) {
  HWND box = ctrlOf(id);
  const std::expected<std::int64_t, std::string> number = fieldNumber(name, getText(box), lo, hi);
  if (!number) {
    setText(status, number.error());
    SetFocus(box);
    SendMessageW(box, EM_SETSEL, 0, -1);
    return false;
  }
  value = *number;
  return true;
}

void saveSettings() {
  spider::Settings s = appSettings;
  HWND status = settingsCtrls.empty() ? nullptr : settingsCtrls.back();
  // A number box that does not hold a number of its range is named and nothing is saved.
  int id = kFirstNumberBoxId;
  for (const SettingRow* row : pageRows(kIntegerSetting)) {
    if (!readNumberBox(id++, row->Label, row->Integer.Min, row->Integer.EntryLimit(),
                       s.*memberOf<std::int64_t>(*row), status))
      return;
  }
  const spider::IntegerRule& rps = spider::SettingOf(&spider::Settings::MaxRPS).Integer;
  if (!readNumberBox(kMaxRPSBoxId, kMaxRPSName, rps.Min, rps.EntryLimit(), s.MaxRPS, status))
    return;
  for (const SettingRow* row : pageRows(kFlagSetting))
    s.*memberOf<bool>(*row) = SendMessageW(ctrlOf(id++), BM_GETCHECK, 0, 0) == BST_CHECKED;
  for (const SettingRow* row : pageRows(kTextSetting))
    s.*memberOf<std::string>(*row) = std::string(spider::TrimASCIISpace(getText(ctrlOf(id++))));
  readAccessControls(s);
  spider::Normalize(s);
  // A pattern, header or name the crawl would refuse is shown here and not saved.
  if (auto checked = spider::CheckRunSettings(s); !checked) {
    setText(status, checked.error().Text());
    return;
  }
  spider::ApplyCPULimit(s);
  if (auto saved = spider::SaveSettings(spider::DataDir(), s); !saved) {
    setText(status, apperr::Format(saved.error().Code));
    return;
  }
  appSettings = s;
  syncSettingsToUI();  // the stored values, which Normalize may have brought into range
  setNum(homeCtrl(kWorkersBoxId), s.Workers);
  setNum(homeCtrl(kLimitBoxId), s.MaxURLs);
  setNum(homeCtrl(kDepthBoxId), s.MaxDepth);
  setText(status, "Settings saved.");
}

void copyLogs() {
  (void)copyToClipboard(joinCRLF(diag::logLines()));
}

// exeDir is converted from UTF-8 to a path for the join, then back for shellOpen.
void openLogsFolder() {
  (void)shellOpen(spider::PathToUTF8(spider::PathFromUTF8(exeDir) / "logs"));
}

}  // namespace

void buildSettingsPage(HWND parent) {
  settingsCtrls.clear();
  int id = kFirstNumberBoxId;
  for (const SettingRow* row : pageRows(kIntegerSetting)) {
    settingsLabel(spider::SettingsLabel(*row), parent);
    settingsEdit(ES_NUMBER, id++, parent);
  }
  for (const SettingRow* row : pageRows(kFlagSetting)) {
    addTo(settingsCtrls, createCtrl("BUTTON", row->Label, WS_TABSTOP | BS_AUTOCHECKBOX, 0, 0, 10,
                                    10, parent, id++, hInst));
  }
  for (const SettingRow* row : pageRows(kTextSetting)) {
    settingsLabel(row->Label, parent);
    settingsEdit(ES_AUTOHSCROLL, id++, parent);
  }
  for (const listBox& box : kListBoxes) {
    settingsLabel(box.label, parent);
    settingsEdit(WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, box.id, parent);
  }
  addTo(settingsCtrls,
        createCtrl("BUTTON", "Remove the whole query from discovered URLs",
                   WS_TABSTOP | BS_AUTOCHECKBOX, 0, 0, 10, 10, parent, kStripQueryId, hInst));
  settingsLabel("Login user:", parent);
  settingsEdit(ES_AUTOHSCROLL, kAuthUserBoxId, parent);
  settingsLabel("Password:", parent);
  settingsEdit(ES_AUTOHSCROLL | ES_PASSWORD, kPasswordBoxId, parent);
  const spider::IntegerRule& rps = spider::SettingOf(&spider::Settings::MaxRPS).Integer;
  settingsLabel(
      std::string(kMaxRPSName) + " (" + spider::RangeText(rps.Min, rps.EntryLimit()) + "):",
      parent);
  settingsEdit(ES_NUMBER, kMaxRPSBoxId, parent);
  settingsLabel("CA certificates file (PEM, optional):", parent);
  settingsEdit(ES_AUTOHSCROLL, kCAFileBoxId, parent);
  addTo(settingsCtrls, createCtrl("BUTTON", "Save Settings", WS_TABSTOP, 0, 0, 10, 10, parent,
                                  kSaveSettingsId, hInst));
  settingsLabel("", parent);
  syncSettingsToUI();
}

void buildLogsPage(HWND parent) {
  logsCtrls.clear();
  // Forgetting the version makes the next refresh fill the new, empty view even if the log has not
  // changed.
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
  // The second bound covers a page that is not built yet: its list is empty and nothing is moved.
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

// Returns false for ids it does not handle. Edits and check boxes need no action here, as their
// contents are read when the settings are saved.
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
  int id = kFirstNumberBoxId;
  for (const SettingRow* row : pageRows(kIntegerSetting))
    setNum(ctrlOf(id++), appSettings.*memberOf<std::int64_t>(*row));
  for (const SettingRow* row : pageRows(kFlagSetting)) {
    SendMessageW(ctrlOf(id++), BM_SETCHECK,
                 appSettings.*memberOf<bool>(*row) ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  for (const SettingRow* row : pageRows(kTextSetting))
    setText(ctrlOf(id++), appSettings.*memberOf<std::string>(*row));
  for (const listBox& box : kListBoxes)
    setText(ctrlOf(box.id), joinCRLF(appSettings.*box.member));
  SendMessageW(ctrlOf(kStripQueryId), BM_SETCHECK,
               appSettings.StripQuery ? BST_CHECKED : BST_UNCHECKED, 0);
  setText(ctrlOf(kAuthUserBoxId), appSettings.AuthUser);
  // The stored password is never shown: the empty box, which keeps it, says it is there.
  setText(ctrlOf(kPasswordBoxId), "");
  SendMessageW(
      ctrlOf(kPasswordBoxId), EM_SETCUEBANNER, TRUE,
      reinterpret_cast<LPARAM>(appSettings.AuthPassword.empty() ? L"" : kStoredPasswordCue));
  setNum(ctrlOf(kMaxRPSBoxId), appSettings.MaxRPS);
  setText(ctrlOf(kCAFileBoxId), appSettings.CAFile);
}

void refreshLogsUI(bool force) {
  // The version is read before the lines. A line logged in between is then shown now and causes
  // one more refresh later; the other way round it could be missed.
  const std::uint64_t v = diag::logVersion();
  // An empty lastLogVersion equals no version, so the first refresh always goes through.
  if (!force && lastLogVersion == v) return;
  lastLogVersion = v;
  HWND view = ctrlOf(kLogViewId);
  // Follow the end of the log while the view shows it (and when the page opens);
  // otherwise keep the line the user scrolled to at the top.
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  const bool hasBar = GetScrollInfo(view, SB_VERT, &si) && si.nMax > 0;
  // nMax is the last position, so the end is in view when position plus page passes it. With nMax
  // 99 and a page of 20, position 80 gives 100 and counts as the end, while 79 gives 99 and does
  // not. No scroll bar means that everything fits.
  const bool atEnd = !hasBar || si.nPos + static_cast<int>(si.nPage) > si.nMax;
  // Read before the text is replaced, because setting new text puts the view back at the first
  // line.
  const LRESULT firstLine = SendMessageW(view, EM_GETFIRSTVISIBLELINE, 0, 0);
  setText(view, joinCRLF(diag::logLines()));
  if (force || atEnd) {
    SendMessageW(view, WM_VSCROLL, SB_BOTTOM, 0);
  } else {
    SendMessageW(view, EM_LINESCROLL, 0, firstLine);
  }
}

}  // namespace linkloom
