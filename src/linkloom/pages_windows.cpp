#include <windows.h>

#include "linkloom/pages.h"

namespace linkloom {

std::vector<HWND> homeCtrls;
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
void buildHomePage(HWND) {
  homeCtrls.clear();
}
void buildSettingsPage(HWND) {
  settingsCtrls.clear();
}
void buildLogsPage(HWND) {
  logsCtrls.clear();
}
void buildAboutPage(HWND) {
  aboutCtrls.clear();
}

void showHomeControls(bool show) {
  showAll(homeCtrls, show);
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

void layoutHomePage(int, int, int, int) {}
void layoutSettingsPage(int, int, int, int) {}
void layoutLogsPage(int, int, int, int) {}
void layoutAboutPage(int, int, int, int) {}

bool handleHomeCommand(int, int) {
  return false;
}
bool handleMiscCommand(int, int) {
  return false;
}

void stopCrawlIfRunning() {}
void onUITimerTick() {}
void syncSettingsToUI() {}
void refreshLogsUI(bool) {}

}  // namespace linkloom
