#include <windows.h>

#include "linkloom/mainwin.h"

// The desktop program: no command line; all window work stays on this thread.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return linkloom::runApp();
}
