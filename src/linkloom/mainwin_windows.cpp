#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "apperr/codes.h"
#include "diag/applog.h"
#include "diag/startup.h"
#include "linkloom/app.h"
#include "linkloom/home.h"
#include "linkloom/mainwin.h"
#include "linkloom/pages.h"
#include "linkloom/ui_layout.h"
#include "linkloom/ui_theme.h"
#include "linkloom/view.h"
#include "linkloom/vlist.h"
#include "linkloom/winapi.h"
#include "spider/base/platform.h"

namespace linkloom {

std::string exeDir;
spider::Settings appSettings;
HINSTANCE hInst = nullptr;
// Null until CreateWindowExW has returned, so code reached by messages sent during creation must
// cope with null, as layoutAll and tabKeyHook do.
HWND mainHwnd = nullptr;
int dpi = kBaseDPI;
HFONT uiFont = nullptr;
int curPage = 0;

namespace {

constexpr wchar_t kClassName[] = L"MarrowbyLinkloomWnd";
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerMillis = 250;
// RDW_UPDATENOW makes the repaint happen before RedrawWindow returns; onSize leaves that flag out,
// so its repaint waits for the paint messages.
constexpr UINT kRedrawAll = RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW;
// Longest executable path read; a longer one falls back to the working folder.
constexpr DWORD kMaxExePathUnits = 32768;

std::string findExeDir() {
  std::wstring path(kMaxExePathUnits, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), kMaxExePathUnits);
  // GetModuleFileNameW gives 0 on failure and the full buffer size when it cut the path, so just a
  // length between the two is a whole path.
  if (n > 0 && n < kMaxExePathUnits) {
    path.resize(n);
    return spider::PathToUTF8(std::filesystem::path(path).parent_path());
  }
  // The error_code overload does not throw for a failed lookup; the result is then an empty path.
  std::error_code ec;
  return spider::PathToUTF8(std::filesystem::current_path(ec));
}

std::string windowTitle() {
  return std::string(kProductName) + " v" + std::string(kVersionText);
}

void toggleTheme() {
  const std::string next(toggledTheme(appSettings.Theme));
  appSettings.Theme = next;
  saveSettingsOrSay(appSettings);
  applyThemeName(next);
  setText(GetDlgItem(mainHwnd, kThemeButtonId), themeButtonCaption(next));
}

// One handler per message: the message result, or none to pass the message on to
// DefWindowProcW.
using messageResult = std::optional<LRESULT>;

// Set when the user chose to quit during a run: the window closes once the stopped run
// has written the reports of the URLs it audited.
bool closeWhenRunEnds = false;

messageResult onDestroy(HWND, WPARAM, LPARAM) {
  closeWhenRunEnds = false;
  PostQuitMessage(0);
  return 0;
}

messageResult onSize(HWND window, WPARAM, LPARAM) {
  layoutAll();
  // Every control repaints in its new place at once, not when the pointer passes over
  // it; WS_CLIPCHILDREN keeps the background from painting over them meanwhile.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  return 0;
}

messageResult onClose(HWND window, WPARAM, LPARAM) {
  if (auditRunning()) {
    if (closeWhenRunEnds ||
        msgBoxEx(window, kBoxTitle, kQuitDuringRun, MB_YESNO | MB_ICONQUESTION) != IDYES)
      return 0;
    closeWhenRunEnds = true;
    stopCrawlIfRunning();
    return 0;
  }
  DestroyWindow(window);
  return 0;
}

messageResult onEraseBkgnd(HWND, WPARAM wParam, LPARAM) {
  return handleEraseBkgnd(reinterpret_cast<HDC>(wParam));
}

// The work area of the monitor `window` is on, or of the primary one without a window.
uiRect workAreaOf(HWND window) {
  HMONITOR monitor = window ? MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)
                            : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // Without monitor data the area is 65536 × 65536, large enough that the std::min calls in
  // onGetMinMaxInfo leave an ordinary minimum size as it is.
  if (!GetMonitorInfoW(monitor, &info)) return {0, 0, 1 << 16, 1 << 16};
  const RECT& r = info.rcWork;
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

messageResult onGetMinMaxInfo(HWND window, WPARAM, LPARAM lParam) {
  // Never larger than the work area, so that a high DPI on a small screen still fits.
  const uiSize least = minTrackSize(dpi);
  // Uses the window passed in, not mainHwnd, because this message also arrives during
  // CreateWindowExW. With a least width of 1400 and a work area 1280 wide, the minimum becomes
  // 1280.
  const uiRect work = workAreaOf(window);
  MINMAXINFO* info = winPtr<MINMAXINFO>(lParam);
  info->ptMinTrackSize.x = std::min(least.w, work.w);
  info->ptMinTrackSize.y = std::min(least.h, work.h);
  return 0;
}

// Tab and Shift+Tab move the focus through the current page's controls in visual order,
// before any control sees the key (so the input box gets no tab character; Ctrl+Tab
// still types one there). A hook of the UI thread's message retrieval, so it works in
// every message loop, modal ones included.
LRESULT CALLBACK tabKeyHook(int code, WPARAM removed, LPARAM lParam) {
  MSG* msg = winPtr<MSG>(lParam);
  // Only a removed message counts: a peek with PM_NOREMOVE shows the same key press again later,
  // and the focus would move twice. GetKeyState is negative while a key is down, so >= 0 means
  // Ctrl is up.
  if (code == HC_ACTION && removed == PM_REMOVE && msg->message == WM_KEYDOWN &&
      msg->wParam == VK_TAB && mainHwnd &&
      (msg->hwnd == mainHwnd || IsChild(mainHwnd, msg->hwnd)) && GetKeyState(VK_CONTROL) >= 0) {
    moveFocusByTab(GetKeyState(VK_SHIFT) < 0);
    // The message is still delivered after the hook, so it is turned into WM_NULL to keep the
    // focused control from acting on the Tab as well.
    msg->message = WM_NULL;
  }
  return CallNextHookEx(nullptr, code, removed, lParam);
}

HHOOK tabHook = nullptr;

messageResult onNotify(HWND, WPARAM, LPARAM lParam) {
  const NMHDR* hdr = winPtr<NMHDR>(lParam);
  // Custom drawing is offered to the buttons first; when they give no result, the same
  // notification goes on to the list view handler.
  if (hdr->code == NM_CUSTOMDRAW) {
    if (const std::optional<std::intptr_t> r = handleButtonCustomDraw(hdr)) return *r;
  }
  return handleListViewNotify(lParam);
}

messageResult onCommand(HWND, WPARAM wParam, LPARAM) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  // The navigation ids map straight to page numbers, so 103 shows page 2, Logs. A change to the
  // ids must keep them consecutive and in page order.
  if (id >= 101 && id <= 104) {
    switchPage(id - 101);
    return 0;
  }
  if (id == kThemeButtonId) {
    toggleTheme();
    return 0;
  }
  if (handleHomeCommand(id, code) || handleMiscCommand(id, code)) return 0;
  return std::nullopt;
}

messageResult onTimer(HWND window, WPARAM id, LPARAM) {
  if (id == kTimerId) {
    onUITimerTick();
    if (closeWhenRunEnds && !auditRunning()) DestroyWindow(window);
  }
  if (id == kSearchTimerId) onSearchPause();
  if (id == kListFillTimerId) onListFillTick();
  return 0;
}

messageResult onListLoaded(HWND, WPARAM, LPARAM) {
  onListFileLoaded();
  return 0;
}

// A handler is not told which message it serves, so the message is a template argument and the
// table holds one instance for each colour message.
template <UINT message>
messageResult onCtlColor(HWND, WPARAM wParam, LPARAM lParam) {
  const ctlColor c =
      handleCtlColor(message, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
  if (!c.handled) return std::nullopt;
  // Windows takes the result of a WM_CTLCOLOR message as the brush for the control's background.
  return reinterpret_cast<LRESULT>(c.brush);
}

using messageHandler = messageResult (*)(HWND, WPARAM, LPARAM);

// The first matching entry is used and the search stops there, so a second entry for the same
// message would never run.
constexpr std::pair<UINT, messageHandler> kHandlers[] = {
    {WM_DESTROY, onDestroy},
    {WM_SIZE, onSize},
    {WM_CLOSE, onClose},
    {WM_ERASEBKGND, onEraseBkgnd},
    {WM_GETMINMAXINFO, onGetMinMaxInfo},
    {WM_NOTIFY, onNotify},
    {WM_COMMAND, onCommand},
    {WM_TIMER, onTimer},
    {kListLoadedMsg, onListLoaded},
    {WM_CTLCOLOREDIT, onCtlColor<WM_CTLCOLOREDIT>},
    {WM_CTLCOLORLISTBOX, onCtlColor<WM_CTLCOLORLISTBOX>},
    {WM_CTLCOLORBTN, onCtlColor<WM_CTLCOLORBTN>},
    {WM_CTLCOLORSTATIC, onCtlColor<WM_CTLCOLORSTATIC>},
};

LRESULT CALLBACK mainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Marks a beat for every message, the 250 ms timer's included, so beats go on while the user
  // does nothing.
  diag::beat();
  for (const auto& [handled, handler] : kHandlers) {
    if (handled != message) continue;
    if (const messageResult r = handler(window, wParam, lParam)) return *r;
    break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void registerWindowClass() {
  const appIcons icons = loadAppIcons(hInst);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = mainWndProc;
  wc.hInstance = hInst;
  wc.hIcon = icons.largeIcon;
  wc.hIconSm = icons.smallIcon;
  // Reads the theme's brush and hInst, so prepareProcess must have run before.
  wc.hbrBackground = bgBrush();
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);
}

}  // namespace

void initDPI() {
  // The base value stands when no screen DC is to be had; a DC that was obtained must be released.
  dpi = kBaseDPI;
  HDC dc = GetDC(nullptr);
  if (!dc) return;
  dpi = dpiFromScreen(GetDeviceCaps(dc, LOGPIXELSX));
  ReleaseDC(nullptr, dc);
}

void initFont() {
  // The height comes from dpi, so initDPI has to run first.
  HFONT font =
      CreateFontW(fontHeight(dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, L"Segoe UI");
  uiFont = font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void buildNav(HWND parent) {
  const char* captions[] = {"Home", "Settings", "Logs", "About"};
  // The width of 1000 is provisional: layoutAll moves the buttons again using the real client
  // width. It finds them by kNavIds in the order of navRects, with the theme button last.
  const std::array<uiRect, 5> places = navRects(1000, dpi);
  for (int i = 0; i < 4; ++i) {
    const uiRect& r = places[i];
    createCtrl("BUTTON", captions[i], WS_TABSTOP | BS_PUSHBUTTON, r.x, r.y, r.w, r.h, parent,
               kNavIds[i], hInst);
  }
  const uiRect& t = places[4];
  createCtrl("BUTTON", themeButtonCaption(appSettings.Theme), WS_TABSTOP | BS_PUSHBUTTON, t.x, t.y,
             t.w, t.h, parent, kThemeButtonId, hInst);
}

void switchPage(int page) {
  // Set before anything else because layoutAll reads it to choose the page to place. The controls
  // are filled and laid out before the single repaint at the end.
  curPage = page;
  showHomeControls(page == 0);
  showSettingsControls(page == 1);
  showLogsControls(page == 2);
  showAboutControls(page == 3);
  if (page == 1) syncSettingsToUI();
  if (page == 2) refreshLogsUI(true);
  layoutAll();
  RedrawWindow(mainHwnd, nullptr, nullptr, kRedrawAll);
}

void enableKeepingFocus(HWND h, bool enable) {
  if (!enable && h && GetFocus() == h) moveFocusByTab(false);
  EnableWindow(h, enable ? TRUE : FALSE);
}

void moveFocusByTab(bool back) {
  // Runs parallel to places: index i means the same control in both, which lets the index from
  // nextTabStop pick the window.
  std::vector<HWND> stops;
  std::vector<uiRect> places;
  for (HWND child = GetWindow(mainHwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    if (!(style & WS_TABSTOP) || !IsWindowVisible(child) || !IsWindowEnabled(child)) continue;
    RECT r{};
    GetWindowRect(child, &r);
    // Turns the two corners from screen into client coordinates of the main window.
    MapWindowPoints(nullptr, mainHwnd, reinterpret_cast<POINT*>(&r), 2);
    stops.push_back(child);
    places.push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
  }
  HWND focus = GetFocus();
  // Stays -1 when no stop has the focus. IsChild also counts a focus that lies inside a composite
  // control.
  int current = -1;
  for (std::size_t i = 0; i < stops.size(); ++i)
    if (stops[i] == focus || IsChild(stops[i], focus)) current = static_cast<int>(i);
  const int next = nextTabStop(places, current, back);
  if (next < 0) return;
  HWND target = stops[static_cast<std::size_t>(next)];
  SetFocus(target);
  // An edit box selects its text when reached by Tab, as dialog boxes do; the multi-line
  // input box keeps its caret instead.
  wchar_t cls[16] = {};
  GetClassNameW(target, cls, 16);
  if (lstrcmpiW(cls, L"Edit") == 0 && !(GetWindowLongW(target, GWL_STYLE) & ES_MULTILINE))
    SendMessageW(target, EM_SETSEL, 0, -1);
}

void saveSettingsOrSay(const spider::Settings& s) {
  if (auto saved = spider::SaveSettings(spider::DataDir(), s); !saved) {
    diag::appLog("error", apperr::Format(saved.error().Code) + " (" + saved.error().Detail + ")");
    msgBoxEx(mainHwnd, kBoxTitle, apperr::Format(saved.error().Code), MB_ICONWARNING);
  }
}

void layoutAll() {
  // WM_SIZE can arrive while CreateWindowExW is still running, before mainHwnd and the controls
  // exist.
  if (!mainHwnd) return;
  RECT rc{};
  GetClientRect(mainHwnd, &rc);
  const int w = rc.right - rc.left;
  const int h = rc.bottom - rc.top;
  if (!layoutFits(w, h)) return;
  const std::array<uiRect, 5> places = navRects(w, dpi);
  for (std::size_t i = 0; i < places.size(); ++i) {
    const uiRect& r = places[i];
    move(GetDlgItem(mainHwnd, kNavIds[i]), r.x, r.y, r.w, r.h);
  }
  const int top = pageTop(dpi);
  const int margin = pageMargin(dpi);
  switch (curPage) {
    case 0:
      layoutHomePage(w, h, top, margin);
      break;
    case 1:
      layoutSettingsPage(w, h, top, margin);
      break;
    case 2:
      layoutLogsPage(w, h, top, margin);
      break;
    case 3:
      layoutAboutPage(w, h, top, margin);
      break;
    default:
      break;
  }
}

// The logs need exeDir, the font needs dpi and the theme needs the loaded settings, so these steps
// cannot be swapped freely.
void prepareProcess() {
  exeDir = findExeDir();
  diag::initStartupLog(exeDir);
  diag::initAppLog(exeDir);
  diag::slog("starting %s v%s (pid=%d)", std::string(kProductName).c_str(),
             std::string(kVersionText).c_str(), spider::ProcessID());
  initDPI();
  initFont();
  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof icc;
  icc.dwICC = ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&icc);
  appSettings = spider::LoadSettings(spider::DataDir());
  spider::ApplyCPULimit(appSettings);
  applyThemeName(appSettings.Theme);
  hInst = GetModuleHandleW(nullptr);
  diag::startWatchdog();
}

bool openMainWindow() {
  diag::stage("create-window");
  registerWindowClass();
  const uiSize size = windowSize(dpi);
  // When no fitted place is given, Windows chooses the position and the window keeps the size from
  // windowSize.
  const std::optional<uiRect> fitted = fitIntoWorkArea(size, workAreaOf(nullptr));
  // WS_CLIPCHILDREN: the background fill must not paint over children that already drew.
  HWND window = CreateWindowExW(
      0, kClassName, u16(windowTitle()), WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
      fitted ? fitted->x : CW_USEDEFAULT, fitted ? fitted->y : CW_USEDEFAULT,
      fitted ? fitted->w : size.w, fitted ? fitted->h : size.h, nullptr, nullptr, hInst, nullptr);
  if (!window) {
    diag::slog("CreateWindowEx failed");
    return false;
  }
  // Must be set before the pages are built and switchPage runs, since layout and repainting go
  // through it.
  mainHwnd = window;
  buildNav(mainHwnd);
  buildHomePage(mainHwnd);
  buildSettingsPage(mainHwnd);
  buildLogsPage(mainHwnd);
  buildAboutPage(mainHwnd);
  // Comes after all pages are built, so that every direct child gets the theme.
  for (HWND c = GetWindow(mainHwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    applySystemTheme(c, curTheme());
  switchPage(0);
  layoutAll();
  ShowWindow(mainHwnd, SW_SHOW);
  UpdateWindow(mainHwnd);
  SetTimer(mainHwnd, kTimerId, kTimerMillis, nullptr);
  if (!tabHook)
    tabHook = SetWindowsHookExW(WH_GETMESSAGE, tabKeyHook, nullptr, GetCurrentThreadId());
  const std::string ready = std::string(kProductName) + " v" + std::string(kVersionText) +
                            " ready (workers=" + std::to_string(appSettings.Workers) +
                            ", cpu=" + std::to_string(appSettings.CPULimitPct) + "%)";
  diag::appLog("info", ready);
  return true;
}

void runMessageLoop() {
  diag::stage("running");
  MSG msg{};
  // GetMessageW gives 0 for WM_QUIT and -1 for an error, so a plain test for non-zero would keep
  // looping on errors.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void shutdownApp() {
  // Covers a loop that ended without WM_CLOSE, where onClose had no chance to stop the crawl.
  stopCrawlIfRunning();
  KillTimer(mainHwnd, kTimerId);
  if (tabHook) UnhookWindowsHookEx(tabHook);
  tabHook = nullptr;
  diag::slog("clean exit");
}

int runApp() {
  prepareProcess();
  // The exit code is 0 here too; a failed start is told from a normal one by the trace.
  if (!openMainWindow()) return 0;
  runMessageLoop();
  shutdownApp();
  return 0;
}

}  // namespace linkloom
