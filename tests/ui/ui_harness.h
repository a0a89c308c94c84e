// Shared by the window tests: the real main window of the desktop UI, created once on the
// test thread (which becomes the UI thread), and small ways to drive it.
#pragma once

#include <functional>
#include <string>

#include "linkloom/win_handles.h"

namespace uitest {

// Handles the window's messages for about `millis` milliseconds.
void pump(int millis);

// The data folder the tests' settings go to (a fresh temporary folder).
std::string dataDir();

// Closes the main window (checking it posts a quit message) and opens a new one at `dpi`.
void reopenMainWindow(int dpi);

// Starts a thread that waits up to 20 s for a top-level dialog titled `title` of this
// process, gives `probe` a look while it is open, then sends it `command` (IDOK,
// IDCANCEL) after `openMillis`. Joined by the returned function.
std::function<void()> closeDialogLater(const std::string& title, int command, int openMillis,
                                       std::function<void()> probe);

}  // namespace uitest
