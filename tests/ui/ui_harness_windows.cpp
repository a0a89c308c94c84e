#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "linkloom/app.h"
#include "linkloom/mainwin.h"
#include "ui_harness.h"

namespace uitest {
namespace {

std::string& dataFolder() {
  static std::string folder;
  return folder;
}

// Prepares the process as the program's entry point does, with a data folder of the
// test's own, and opens the main window.
class mainWindowEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    const std::wstring dir =
        std::wstring(tmp) + L"ll-ui-test-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    SetEnvironmentVariableW(L"VELDRAN_DATA_DIR", dir.c_str());
    dataFolder() = std::string(dir.begin(), dir.end());
    linkloom::prepareProcess();
    ASSERT_TRUE(linkloom::openMainWindow());
    pump(300);
  }
};

const auto* const env = ::testing::AddGlobalTestEnvironment(new mainWindowEnv);

}  // namespace

void pump(int millis) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(millis);
  MSG msg;
  do {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  } while (GetTickCount64() < end);
}

std::string dataDir() {
  return dataFolder();
}

void reopenMainWindow(int dpi) {
  // Closing as the user does: the window goes and the loop is told to quit with 0.
  SendMessageW(linkloom::mainHwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(linkloom::mainHwnd));
  MSG msg;
  bool quit = false;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) quit = msg.wParam == 0;
  }
  EXPECT_TRUE(quit);
  linkloom::mainHwnd = nullptr;
  linkloom::dpi = dpi;
  linkloom::initFont();
  ASSERT_TRUE(linkloom::openMainWindow());
  pump(300);
}

std::function<void()> closeDialogLater(const std::string& title, int command, int openMillis,
                                       std::function<void()> probe) {
  auto worker = std::make_shared<std::thread>([=] {
    const std::wstring wtitle(title.begin(), title.end());
    HWND dlg = nullptr;
    for (int i = 0; i < 400 && !dlg; ++i) {
      dlg = FindWindowW(L"#32770", wtitle.c_str());
      if (!dlg) Sleep(50);
    }
    if (!dlg) return;
    if (probe) probe();
    Sleep(static_cast<DWORD>(openMillis));
    PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
  });
  return [worker] { worker->join(); };
}

}  // namespace uitest
