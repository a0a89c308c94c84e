// The four pages of the main window (Home, Settings, Logs, About): each owns the handles
// of its controls and can build, show and lay them out; plus the hooks the main window
// calls for commands, the timer and shutdown. UI thread only.
#pragma once

#include <vector>

#include "linkloom/win_handles.h"

namespace linkloom {

// The control handles of each page.
extern std::vector<HWND> homeCtrls;
extern std::vector<HWND> settingsCtrls;
extern std::vector<HWND> logsCtrls;
extern std::vector<HWND> aboutCtrls;

// Create a page's controls as children of `parent` at provisional places (a rebuild
// forgets the previous handles).
void buildHomePage(HWND parent);
void buildSettingsPage(HWND parent);
void buildLogsPage(HWND parent);
void buildAboutPage(HWND parent);

// Show or hide all controls of a page.
void showHomeControls(bool show);
void showSettingsControls(bool show);
void showLogsControls(bool show);
void showAboutControls(bool show);

// Lay out a page in a client area w × h whose pages start at `top` with side `margin`.
void layoutHomePage(int w, int h, int top, int margin);
void layoutSettingsPage(int w, int h, int top, int margin);
void layoutLogsPage(int w, int h, int top, int margin);
void layoutAboutPage(int w, int h, int top, int margin);

// Command routing below the navigation bar: true when the id was the page's.
bool handleHomeCommand(int id, int code);
bool handleMiscCommand(int id, int code);

// Stops a running audit, if any, without waiting for it.
void stopCrawlIfRunning();

// Whether a run task (an audit or a retry) exists.
bool auditRunning();

// The 250 ms tick that refreshes the live results view.
void onUITimerTick();

// Refills the Settings page from appSettings.
void syncSettingsToUI();

// Refreshes the Logs page; with `force` even when the log has not changed.
void refreshLogsUI(bool force);

}  // namespace linkloom
