#include <windows.h>

#include "linkloom/app.h"
#include "linkloom/ui_theme.h"
#include "linkloom/vlist.h"

namespace linkloom {
namespace {

// Owns one solid brush; deletes it when replaced or destroyed.
class brushOwner {
 public:
  brushOwner() = default;
  brushOwner(const brushOwner&) = delete;
  brushOwner& operator=(const brushOwner&) = delete;
  ~brushOwner() { reset(nullptr); }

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
  bgOwner.reset(nullptr);
  editOwner.reset(nullptr);
  bgOwner.reset(CreateSolidBrush(activeTheme.bg));
  editOwner.reset(CreateSolidBrush(activeTheme.editBg));
}

void applyThemeName(std::string_view name) {
  activeTheme = paletteNamed(name);
  ensureThemeBrushes();
  if (!mainHwnd) return;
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
  if (!bgOwner.get()) ensureThemeBrushes();
  RECT r{};
  GetClientRect(mainHwnd, &r);
  FillRect(dc, &r, bgOwner.get());
  return 1;
}

}  // namespace linkloom
