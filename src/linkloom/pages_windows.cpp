/*
 * Holds the control lists of the Settings, Logs and About pages and shows or hides each list
 * through one shared loop.
 */
#include <windows.h>

#include "linkloom/pages.h"

namespace linkloom {

std::vector<HWND> settingsCtrls;
std::vector<HWND> logsCtrls;
std::vector<HWND> aboutCtrls;

namespace {

void showAll(const std::vector<HWND>& ctrls, bool show) {
  for (HWND h : ctrls)
    ShowWindow(h, show ? SW_SHOW : SW_HIDE);
}

}  // namespace

// The pages carry no controls yet: building only forgets the previous handles.
void buildSettingsPage(HWND) {
  // Forgets the handles only; clearing the vector destroys no window.
  settingsCtrls.clear();
}
void buildLogsPage(HWND) {
  logsCtrls.clear();
}
void buildAboutPage(HWND) {
  aboutCtrls.clear();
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

void layoutSettingsPage(int, int, int, int) {}
void layoutLogsPage(int, int, int, int) {}
void layoutAboutPage(int, int, int, int) {}

bool handleMiscCommand(int, int) {
  // False reports the id as not handled here, so the caller can go on routing it.
  return false;
}

void syncSettingsToUI() {}
void refreshLogsUI(bool) {}

}  // namespace linkloom
