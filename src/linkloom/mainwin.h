// The entry point's work and the frame of the desktop UI: process preparation, the main
// window with its navigation bar and four pages, the message loop and the shutdown.
// Everything runs on the UI thread.
#pragma once

#include "linkloom/win_handles.h"
#include "spider/base/settings.h"

namespace linkloom {

// Sets dpi from the screen (96 unless it reports 96 to 480).
void initDPI();

// Sets uiFont: Segoe UI at 9 points for dpi, else the stock GUI font.
void initFont();

// Creates the five navigation buttons (pages 101-104, theme 105) in `parent`.
void buildNav(HWND parent);

// Shows page 0 (Home), 1 (Settings), 2 (Logs) or 3 (About), hides the others, lays
// out and repaints.
void switchPage(int page);

// Moves the keyboard focus to the next (or with `back` the previous) visible, enabled
// tab stop of the window in visual order, wrapping around.
void moveFocusByTab(bool back);

// Enables or disables control `h`. A control disabled while it has the keyboard focus
// first hands the focus to the next enabled tab stop, so that the keys keep working.
void enableKeepingFocus(HWND h, bool enable);

// Saves `s` as the user's settings; a failure is logged and shown in a message box,
// and the program goes on with `s`.
void saveSettingsOrSay(const spider::Settings& s);

// Places the navigation bar and the current page; nothing while the client area is
// smaller than 200 × 200 (a minimised window).
void layoutAll();

// Start-up up to the window: exe folder, startup trace and application log, the
// "starting" line, DPI and font, common controls, settings, processor cap, theme,
// module handle, watchdog.
void prepareProcess();

// Registers the window class and creates, builds, shows and lays out the main window
// and starts its 250 ms timer. False (after tracing "CreateWindowEx failed") when the
// window cannot be created.
bool openMainWindow();

// Runs the message loop until WM_QUIT or an error.
void runMessageLoop();

// Stops a running audit, the timer, and traces "clean exit".
void shutdownApp();

// The whole program: prepare, open the window, loop, shut down. The exit code.
int runApp();

}  // namespace linkloom
