// The active colour theme, its two brushes, and the painting of the main window's
// background and of child controls through WM_CTLCOLOR*. UI thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "linkloom/theme_palette.h"
#include "linkloom/win_handles.h"

namespace linkloom {

// The active theme: the light palette until a theme is applied.
const themeColors& curTheme();

// Makes the named theme active ("dark" exactly, else light), renews the brushes and,
// once the main window exists, recolours every list and repaints the window.
void applyThemeName(std::string_view name);

// Replaces both theme brushes by fresh ones made from curTheme(); the old ones are
// deleted first.
void ensureThemeBrushes();

// The brush of the active theme's window background; null before any theme is applied.
HBRUSH bgBrush();

// The brush of the active theme's edit background; null before any theme is applied.
HBRUSH editBrush();

// Theme brushes alive at this moment: 2 once a theme is applied, whatever followed.
int liveThemeBrushes();

// A control's colours for a WM_CTLCOLOR* message.
struct ctlColor {
  HBRUSH brush = nullptr;
  bool handled = false;
};

// Sets text and background colours on `dc` for edit and list box messages (edit
// background, opaque) and for button and static messages (window background,
// transparent), and gives the brush to return; other messages are not handled.
ctlColor handleCtlColor(unsigned message, HDC dc, HWND control);

// Fills the main window's client area with the background brush; gives 1.
std::intptr_t handleEraseBkgnd(HDC dc);

}  // namespace linkloom
