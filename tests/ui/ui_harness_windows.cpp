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

// A function-local static is built on first use, so it does not depend on the order in which
// source files initialise their globals.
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
    // GetTempPathW ends its result with a backslash, so the name is appended directly. The process
    // id keeps two test runs at the same time in separate folders.
    const std::wstring dir =
        std::wstring(tmp) + L"ll-ui-test-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    // Set before prepareProcess and openMainWindow, so both run with the tests' folder already in
    // the environment.
    SetEnvironmentVariableW(L"VELDRAN_DATA_DIR", dir.c_str());
    dataFolder() = std::string(dir.begin(), dir.end());
    linkloom::prepareProcess();
    ASSERT_TRUE(linkloom::openMainWindow());
    pump(300);
  }
};

// The initialiser registers the environment before main runs. Googletest owns and deletes the
// object.
const auto* const env = ::testing::AddGlobalTestEnvironment(new mainWindowEnv);

}  // namespace

void pump(int millis) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(millis);
  MSG msg;
  // The queue is drained at least once, even for 0 ms.
  do {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  } while (GetTickCount64() < end);
}

bool pumpUntil(const std::function<bool()>& done, int millis) {
  for (int waited = 0; waited < millis; waited += 50) {
    if (done()) return true;
    pump(50);
  }
  return done();
}

screenImage captureClient() {
  screenImage out;
  RECT rc{};
  GetClientRect(linkloom::mainHwnd, &rc);
  POINT origin{0, 0};
  // The copy below reads from the screen, so the client area's corner is needed in screen
  // coordinates.
  ClientToScreen(linkloom::mainHwnd, &origin);
  out.width = rc.right;
  out.height = rc.bottom;
  if (out.width <= 0 || out.height <= 0) return out;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = out.width;
  bi.bmiHeader.biHeight = -out.height;  // top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, out.width, out.height, screen, origin.x, origin.y, SRCCOPY);
  // GDI may batch drawing calls; the flush completes the copy before the bitmap's memory is read
  // directly.
  GdiFlush();
  const auto* p = static_cast<const std::uint32_t*>(bits);
  out.pixels.assign(p, p + static_cast<std::size_t>(out.width) * out.height);
  // The fourth byte of a BI_RGB pixel has no defined value, so it is cleared.
  for (std::uint32_t& px : out.pixels)
    px &= 0x00FFFFFF;
  // A bitmap must not be deleted while selected into a device context, so the old one goes back
  // first.
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return out;
}

void saveShot(const screenImage& image, const std::string& name) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring dir(exe);
  dir = dir.substr(0, dir.find_last_of(L"\\/")) + L"\\shots";
  CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring path = dir + L"\\" + std::wstring(name.begin(), name.end()) + L".bmp";
  BITMAPINFOHEADER ih{};
  ih.biSize = sizeof ih;
  ih.biWidth = image.width;
  ih.biHeight = -image.height;
  ih.biPlanes = 1;
  ih.biBitCount = 32;
  ih.biCompression = BI_RGB;
  const DWORD dataBytes = static_cast<DWORD>(image.pixels.size() * 4);
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;  // "BM"
  // The pixels start at 14 + 40 = 54; a 2x2 image adds 16 bytes, giving a file size of 70.
  fh.bfOffBits = sizeof fh + sizeof ih;
  fh.bfSize = fh.bfOffBits + dataBytes;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, &fh, sizeof fh, &written, nullptr);
  WriteFile(f, &ih, sizeof ih, &written, nullptr);
  WriteFile(f, image.pixels.data(), dataBytes, &written, nullptr);
  CloseHandle(f);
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
  // Emptying the queue also removes WM_QUIT, which would otherwise end the next modal loop.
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
  // The arguments are captured by value because the thread can outlive them. std::function needs a
  // copyable target and std::thread only moves, hence the shared pointer. The returned function
  // must be called exactly once.
  auto worker = std::make_shared<std::thread>([=] {
    const std::wstring wtitle(title.begin(), title.end());
    HWND dlg = nullptr;
    for (int i = 0; i < 400 && !dlg; ++i) {
      dlg = FindWindowW(L"#32770", wtitle.c_str());
      if (!dlg) Sleep(50);
    }
    if (!dlg) return;
    // The probe runs on this worker thread, not the UI thread, so what it shares with the test
    // needs synchronising.
    if (probe) probe();
    Sleep(static_cast<DWORD>(openMillis));
    PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
  });
  return [worker] { worker->join(); };
}

}  // namespace uitest
