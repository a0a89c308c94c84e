/*
 * Exercises the Win32 helpers on real edit and label controls, the system clipboard, and real
 * message and file dialogs. A dialog call blocks the test thread, so closeDialogLater is started
 * first; its thread records the modal depth while the dialog is open and then dismisses it. The
 * test joins that thread before it reads the recorded value.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "diag/startup.h"
#include "linkloom/app.h"
#include "linkloom/winapi.h"
#include "ui_harness.h"

namespace {

using namespace linkloom;

TEST(GetNum, ReadsRealEditControls) {
  HWND edit = createCtrl("EDIT", "", ES_AUTOHSCROLL, 10, 60, 200, 22, mainHwnd, 980, hInst);
  ASSERT_NE(edit, nullptr);
  struct row {
    std::string text;
    std::int64_t fallback, lo, hi, want;
  };
  // A number is parsed first and then held to the range: "-5" becomes 1 and "101" becomes 100.
  // Empty text, letters and a 25-digit number too large for 64 bits give the fallback 7.
  const row rows[] = {
      {"  42  ", 7, 1, 100, 42},
      {"", 7, 1, 100, 7},
      {"letters", 7, 1, 100, 7},
      {"-5", 7, 1, 100, 1},
      {"1234567890123456789012345", 7, 1, 100, 7},
      {"101", 7, 1, 100, 100},
      {"+0", 7, 0, 10, 0},
  };
  for (const row& r : rows) {
    setText(edit, r.text);
    EXPECT_EQ(getText(edit), r.text);
    EXPECT_EQ(getNum(edit, r.fallback, r.lo, r.hi), r.want) << "'" << r.text << "'";
  }
  setNum(edit, -42);
  EXPECT_EQ(getText(edit), "-42");
  DestroyWindow(edit);
}

TEST(SetText, NULEmptiesAndUnicodeRoundTrips) {
  HWND edit = createCtrl("EDIT", "start", 0, 10, 60, 200, 22, mainHwnd, 981, hInst);
  // The literals are split because a following "e" would be read as part of the hex escape. The
  // last character lies outside the 16-bit range and needs a surrogate pair.
  setText(edit,
          "Gr\xc3\xbc\xc3\x9f"
          "e \xe2\x80\xa6 \xf0\x9f\x94\x97");
  EXPECT_EQ(getText(edit),
            "Gr\xc3\xbc\xc3\x9f"
            "e \xe2\x80\xa6 \xf0\x9f\x94\x97");
  // The control still holds the text from above, so an empty result shows that a NUL clears it.
  setText(edit, std::string("a\0b", 3));
  EXPECT_EQ(getText(edit), "");
  EXPECT_EQ(GetWindowTextLengthW(edit), 0);
  setText(nullptr, "ignored");
  EXPECT_EQ(getText(nullptr), "");
  DestroyWindow(edit);
}

TEST(Move, NegativeSizesBecomeZero) {
  HWND label = createCtrl("STATIC", "x", 0, 10, 60, 50, 20, mainHwnd, 982, hInst);
  move(label, 5, 70, -10, 30);
  RECT r{};
  GetWindowRect(label, &r);
  EXPECT_EQ(r.right - r.left, 0);
  EXPECT_EQ(r.bottom - r.top, 30);
  move(nullptr, 0, 0, 1, 1);
  DestroyWindow(label);
}

TEST(CreateCtrl, CarriesTheUIFont) {
  HWND label = createCtrl("STATIC", "x", 0, 10, 60, 50, 20, mainHwnd, 983, hInst);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)), uiFont);
  // The caller passed style 0, so createCtrl itself adds both bits.
  EXPECT_EQ(GetWindowLongW(label, GWL_STYLE) & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
  DestroyWindow(label);
  EXPECT_EQ(createCtrl("NoSuchClass", "", 0, 0, 0, 1, 1, mainHwnd, 984, hInst), nullptr);
}

std::string clipboardText() {
  if (!OpenClipboard(mainHwnd)) return "<closed>";
  std::string out = "<none>";
  // The clipboard owns this memory: it is copied and unlocked, but not freed.
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    const auto* w = static_cast<const char16_t*>(GlobalLock(data));
    std::u16string u(w);
    GlobalUnlock(data);
    out.clear();
    for (char16_t ch : u)
      out += ch < 0x80 ? static_cast<char>(ch) : '?';
  }
  CloseClipboard();
  return out;
}

TEST(Clipboard, HoldsTheTextOrIsLeftAlone) {
  EXPECT_TRUE(copyToClipboard("https://example.com/a?b=1"));
  EXPECT_EQ(clipboardText(), "https://example.com/a?b=1");
  EXPECT_FALSE(copyToClipboard(""));
  EXPECT_FALSE(copyToClipboard(std::string("a\0b", 3)));
  EXPECT_EQ(clipboardText(), "https://example.com/a?b=1");

  // Held open by another thread: refused at once.
  std::atomic<int> phase{0};
  // `phase` goes from 0 to 1 once the thread holds the clipboard, or to 3 if it could not open it;
  // the test sets 2 to let it go.
  std::thread holder([&] {
    if (OpenClipboard(nullptr))
      phase = 1;
    else
      phase = 3;
    while (phase == 1)
      Sleep(5);
    CloseClipboard();
  });
  while (phase == 0)
    Sleep(5);
  ASSERT_EQ(phase.load(), 1);
  EXPECT_FALSE(copyToClipboard("second"));
  phase = 2;
  // Joining ensures the clipboard is closed again before clipboardText opens it.
  holder.join();
  EXPECT_EQ(clipboardText(), "https://example.com/a?b=1");
}

TEST(ShellOpen, RefusesAnythingButWebAndExistingFolders) {
  // Covers a bare program name, a full program path, a file URL, a network share, a missing
  // folder, another URL scheme and empty text.
  for (const char* target :
       {"notepad.exe", "C:\\windows\\system32\\notepad.exe", "file:///C:/windows/notepad.exe",
        "\\\\server\\share", "C:\\no\\such\\folder", "ms-settings:privacy", ""}) {
    EXPECT_FALSE(shellOpen(target)) << target;
  }
}

TEST(MsgBoxEx, RaisesModalDepthWhileOpen) {
  // Stays -1 if the probe never ran, which tells that apart from a depth of 0.
  std::atomic<int> seen{-1};
  auto join = uitest::closeDialogLater("Marrowby Linkloom", IDOK, 100,
                                       [&] { seen = diag::modalDepth.load(); });
  EXPECT_EQ(msgBoxEx(mainHwnd, "Marrowby Linkloom", "LL-E101: test", MB_OK | MB_ICONWARNING), IDOK);
  join();
  EXPECT_EQ(seen.load(), 1);
  EXPECT_EQ(diag::modalDepth.load(), 0);
}

TEST(FileDialog, CancelGivesEmptyAndRestoresModalDepth) {
  std::atomic<int> seen{-1};
  auto join = uitest::closeDialogLater("Load URL list", IDCANCEL, 100,
                                       [&] { seen = diag::modalDepth.load(); });
  EXPECT_EQ(fileDialog(mainHwnd, "Load URL list", {{"Text files", "*.txt;*.csv"}}), "");
  join();
  EXPECT_EQ(seen.load(), 1);
  EXPECT_EQ(diag::modalDepth.load(), 0);
}

TEST(FilterList, PairsEndInNULsAndTheListInOneMore) {
  // The length is given because the text contains NULs: 11 + 12 + 4 + 4 for the four strings with
  // their terminators, plus the final one, makes 32.
  EXPECT_EQ(filterList({{"Text files", "*.txt;*.csv"}, {"All", "*.*"}}),
            std::wstring(L"Text files\0*.txt;*.csv\0All\0*.*\0\0", 32));
  EXPECT_EQ(filterList({}), std::wstring(L"\0", 1));
}

}  // namespace
