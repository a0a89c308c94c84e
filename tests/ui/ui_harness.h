// Shared by the window tests: the real main window of the desktop UI, created once on the
// test thread (which becomes the UI thread), and small ways to drive it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "linkloom/win_handles.h"

namespace uitest {

// Handles the window's messages for about `millis` milliseconds.
void pump(int millis);

// Handles the window's messages until `done` holds, for at most about `millis`
// milliseconds; true when it held.
bool pumpUntil(const std::function<bool()>& done, int millis);

// The data folder the tests' settings go to (a fresh temporary folder).
std::string dataDir();

// Closes the main window (checking it posts a quit message) and opens a new one at `dpi`.
void reopenMainWindow(int dpi);

// Starts a thread that waits up to 20 s for a top-level dialog titled `title` of this
// process, gives `probe` a look while it is open, then sends it `command` (IDOK,
// IDCANCEL) after `openMillis`. Joined by the returned function.
std::function<void()> closeDialogLater(const std::string& title, int command, int openMillis,
                                       std::function<void()> probe);

// The pixels of the main window's client area as the screen shows them, row by row
// (0x00RRGGBB), with its width.
struct screenImage {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};
screenImage captureClient();

// Saves `image` as shots/<name>.bmp next to the test executable, a build artifact.
void saveShot(const screenImage& image, const std::string& name);

}  // namespace uitest
