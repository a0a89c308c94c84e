// Process-wide values of the desktop UI, set during start-up on the UI thread and read
// by every part of the UI. Only the UI thread touches them.
#pragma once

#include <string>
#include <string_view>

#include "linkloom/win_handles.h"
#include "spider/base/settings.h"
#include "spider/base/version.h"

namespace linkloom {

// Shown in the title, the About page and the start and ready lines.
inline constexpr std::string_view kProductName = "Marrowby Linkloom";
inline constexpr std::string_view kVersionText = spider::kProgramVersion;

extern std::string exeDir;            // folder of the running executable
extern spider::Settings appSettings;  // the settings the UI shows and saves
extern HINSTANCE hInst;               // the executable's module
extern HWND mainHwnd;                 // the main window; null until it exists
extern int dpi;                       // the UI scale, fixed at start-up
extern HFONT uiFont;                  // the one UI font; null keeps the system font
extern int curPage;                   // 0 Home, 1 Settings, 2 Logs, 3 About

}  // namespace linkloom
