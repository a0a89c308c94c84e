/*
 * Holds the active palette and the two brushes made from it, and paints with them. applyThemeName
 * drives a change: it sets the palette, renews the brushes, restyles the main window's children
 * and forces a repaint. The colour, button and erase handlers then read that shared state while
 * the window is drawn. The brushes stay owned here, so whoever receives a handle must not delete
 * it, and must fetch it again after a theme change.
 */
#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>

#include <string>

#include "linkloom/app.h"
#include "linkloom/ui_theme.h"
#include "linkloom/vlist.h"

namespace linkloom {
namespace {

// Owns one solid brush; deletes it when replaced or destroyed.
class brushOwner {
 public:
  brushOwner() = default;
  // A copy would delete the same brush a second time.
  brushOwner(const brushOwner&) = delete;
  brushOwner& operator=(const brushOwner&) = delete;
  ~brushOwner() { reset(nullptr); }

  // Takes over `next` and deletes the brush held before. A null handle is not counted, so `live`
  // follows real brushes even if creating one fails.
  void reset(HBRUSH next) {
    if (h_) {
      DeleteObject(h_);
      --live;
    }
    h_ = next;
    if (h_) ++live;
  }
  HBRUSH get() const { return h_; }

  static inline int live = 0;

 private:
  HBRUSH h_ = nullptr;
};

themeColors activeTheme = kLightTheme;
brushOwner bgOwner;
brushOwner editOwner;

}  // namespace

const themeColors& curTheme() {
  return activeTheme;
}

HBRUSH bgBrush() {
  return bgOwner.get();
}

HBRUSH editBrush() {
  return editOwner.get();
}

int liveThemeBrushes() {
  return brushOwner::live;
}

void ensureThemeBrushes() {
  // Both old brushes go before a new one is made, so the number alive never passes two.
  bgOwner.reset(nullptr);
  editOwner.reset(nullptr);
  bgOwner.reset(CreateSolidBrush(activeTheme.bg));
  editOwner.reset(CreateSolidBrush(activeTheme.editBg));
}

void applySystemTheme(HWND control, const themeColors& theme) {
  wchar_t cls[32] = {};
  GetClassNameW(control, cls, 32);
  const bool dark = theme.name == "dark";
  if (lstrcmpiW(cls, WC_LISTVIEWW) == 0) {
    SetWindowTheme(control, dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
    // The header is a window of its own and does not take over the list's theme.
    HWND header = reinterpret_cast<HWND>(SendMessageW(control, LVM_GETHEADER, 0, 0));
    if (header) SetWindowTheme(header, dark ? L"DarkMode_ItemsView" : nullptr, nullptr);
  } else if (lstrcmpiW(cls, L"Edit") == 0 || lstrcmpiW(cls, L"ComboBox") == 0) {
    SetWindowTheme(control, dark ? L"DarkMode_CFD" : nullptr, nullptr);
  }
}

std::optional<std::intptr_t> handleButtonCustomDraw(const void* customDraw) {
  const auto* cd = static_cast<const NMCUSTOMDRAW*>(customDraw);
  // Leaves before looking at the control, since the light theme lets the system draw buttons.
  if (activeTheme.name != "dark") return std::nullopt;
  wchar_t cls[16] = {};
  GetClassNameW(cd->hdr.hwndFrom, cls, 16);
  const LONG style = GetWindowLongW(cd->hdr.hwndFrom, GWL_STYLE);
  // The button kind is a number in the low style bits, not a set of flags, so it is masked out and
  // compared whole. BS_PUSHLIKE is a separate flag.
  const LONG type = style & BS_TYPEMASK;
  const bool push =
      type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON ||
      ((style & BS_PUSHLIKE) && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON));
  if (lstrcmpiW(cls, L"Button") != 0 || !push) return std::nullopt;
  // Everything is painted in the stage before the system's drawing; other stages need nothing.
  if (cd->dwDrawStage != CDDS_PREPAINT) return CDRF_DODEFAULT;
  HWND b = cd->hdr.hwndFrom;
  const bool checked = SendMessageW(b, BM_GETCHECK, 0, 0) == BST_CHECKED;
  const bool pressed = (cd->uItemState & CDIS_SELECTED) != 0;
  const bool disabled = !IsWindowEnabled(b);
  RECT r = cd->rc;
  HBRUSH frame = CreateSolidBrush(checked ? activeTheme.selBg : activeTheme.border);
  // A pressed but unchecked button gets the selection face and keeps the normal border colour.
  HBRUSH face = CreateSolidBrush(checked || pressed ? activeTheme.selBg : activeTheme.buttonBg);
  FillRect(cd->hdc, &r, frame);
  // Shrinking by one pixel leaves the first fill visible as a frame one pixel wide.
  InflateRect(&r, -1, -1);
  FillRect(cd->hdc, &r, face);
  DeleteObject(face);
  DeleteObject(frame);
  const int n = GetWindowTextLengthW(b);
  // One unit more than the caption, because GetWindowTextW also writes a NUL; the resize below
  // drops it.
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  GetWindowTextW(b, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(n));
  SetBkMode(cd->hdc, TRANSPARENT);
  SetTextColor(cd->hdc,
               disabled ? activeTheme.dimText : (checked ? activeTheme.selText : activeTheme.text));
  HGDIOBJ old = SelectObject(cd->hdc, reinterpret_cast<HGDIOBJ>(SendMessageW(b, WM_GETFONT, 0, 0)));
  // DT_NOPREFIX draws an ampersand in the caption as it is.
  DrawTextW(cd->hdc, text.c_str(), n, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  // The device context is borrowed, so its former font goes back before returning.
  SelectObject(cd->hdc, old);
  if (cd->uItemState & CDIS_FOCUS) {
    InflateRect(&r, -2, -2);
    DrawFocusRect(cd->hdc, &r);
  }
  // Without this answer the system would draw its own button over the finished one.
  return CDRF_SKIPDEFAULT;
}

void applyThemeName(std::string_view name) {
  activeTheme = paletteNamed(name);
  // Has to follow the palette change, whose colours it reads, and precede the repaint, which uses
  // the brushes.
  ensureThemeBrushes();
  // Before the window exists, palette and brushes are still set, ready for its first painting.
  if (!mainHwnd) return;
  for (HWND c = GetWindow(mainHwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    applySystemTheme(c, activeTheme);
  recolorAllLists();
  RedrawWindow(mainHwnd, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

ctlColor handleCtlColor(unsigned message, HDC dc, HWND) {
  switch (message) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      SetTextColor(dc, activeTheme.text);
      SetBkColor(dc, activeTheme.editBg);
      SetBkMode(dc, OPAQUE);
      // The control fills its background with this brush, while the colour set above lies behind
      // the letters; both come from editBg so that they match.
      return {editOwner.get(), true};
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      SetTextColor(dc, activeTheme.text);
      SetBkColor(dc, activeTheme.bg);
      SetBkMode(dc, TRANSPARENT);
      return {bgOwner.get(), true};
    default:
      return {};
  }
}

std::intptr_t handleEraseBkgnd(HDC dc) {
  // Erasing can come before any theme is applied; the brushes are then made from the light
  // default.
  if (!bgOwner.get()) ensureThemeBrushes();
  RECT r{};
  GetClientRect(mainHwnd, &r);
  FillRect(dc, &r, bgOwner.get());
  return 1;
}

}  // namespace linkloom
