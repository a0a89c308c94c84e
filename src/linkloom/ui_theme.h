// The active colour theme, its two brushes, and the painting of the main window's
// background and of child controls through WM_CTLCOLOR*. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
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

// Gives `control` the system's dark control theme in the dark theme ("DarkMode_Explorer"
// for lists and their scroll bars, "DarkMode_ItemsView" for a list's header,
// "DarkMode_CFD" for edit and combo boxes) and the usual one otherwise. Where the
// system has no dark themes (before Windows 10, Wine) nothing changes.
void applySystemTheme(HWND control, const themeColors& theme);

// The main window's answer to NM_CUSTOMDRAW from a push button (push-like radio buttons
// included): in the dark theme the program paints it (face, frame, caption, pressed,
// checked, disabled and focused states); none for every other control and in the light
// theme, which leave the drawing to the system.
std::optional<std::intptr_t> handleButtonCustomDraw(const void* customDraw);

// Fills the main window's client area with the background brush; gives 1.
std::intptr_t handleEraseBkgnd(HDC dc);

}  // namespace linkloom
