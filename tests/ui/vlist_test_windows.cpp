/*
 * Drives a virtual list on the main window and checks which cells it asks for, how it treats rows
 * past its count, and how it reports clicks, copying and selection. Most tests build a
 * countedList, whose cell callback counts calls and returns text naming the cell, then send
 * messages to the control or hand-made notifications to its parent. Sent messages are handled
 * before the call returns, so results can be checked straight away. writeDispText is tested on
 * plain structures without a control.
 */
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "linkloom/app.h"
#include "linkloom/vlist.h"
#include "linkloom/winapi.h"
#include "ui_harness.h"

namespace {

using namespace linkloom;

constexpr int kMillion = 1'000'000;

// A list of three columns whose cells are counted.
struct countedList {
  vlist* list = nullptr;
  int calls = 0;
  // -1 until a cell is asked for. The tests reset `calls` but not this, so it is the highest row
  // over the list's whole life.
  int maxRow = -1;

  explicit countedList(int id) {
    // The callback holds this object's address, so the object must stay in place while the control
    // exists. Row 3, column 1 gives "r3c1".
    list = newVList(mainHwnd, hInst, id,
                    {{"URL", 300, false, true}, {"Status", 80, true}, {"Score", 60, true}},
                    [this](int row, int col) {
                      ++calls;
                      maxRow = std::max(maxRow, row);
                      std::string text = "r";
                      text += std::to_string(row);
                      text += 'c';
                      text += std::to_string(col);
                      return text;
                    });
    move(list->h, 10, 48, 800, 400);
  }
  ~countedList() { DestroyWindow(list->h); }

  // A row of -1 addresses every item in LVM_SETITEMSTATE; with a state of 0 it clears the whole
  // selection and focus.
  void select(int row) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = row >= 0 ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    SendMessageW(list->h, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
  }

  std::string cellText(int row, int col) {
    // The starting text tells a buffer that was never written from one that was set to empty.
    wchar_t buf[64] = L"untouched";
    LVITEMW item{};
    item.iSubItem = col;
    item.pszText = buf;
    item.cchTextMax = 64;
    SendMessageW(list->h, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    return std::string(buf, buf + wcslen(buf));
  }
};

// Sends the main window a notification as if `from` had sent it.
LRESULT notify(HWND from, int code, int row, int col) {
  NMITEMACTIVATE n{};
  n.hdr.hwndFrom = from;
  n.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(from));
  n.hdr.code = static_cast<UINT>(code);
  n.iItem = row;
  n.iSubItem = col;
  return SendMessageW(mainHwnd, WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
}

// Changes only the calling thread's key table, the one GetKeyState reads; 0x80 is the bit for a
// key held down.
void setControlKey(bool down) {
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_CONTROL] = down ? 0x80 : 0;
  SetKeyboardState(keys);
}

TEST(VList, AMillionRowsAskOnlyForVisibleCells) {
  countedList c(970);
  // Drops calls made while the list was created and sized.
  c.calls = 0;
  c.list->setCount(kMillion);
  EXPECT_EQ(c.list->count, kMillion);
  EXPECT_EQ(SendMessageW(c.list->h, LVM_GETITEMCOUNT, 0, 0), kMillion);
  const int visible = static_cast<int>(SendMessageW(c.list->h, LVM_GETCOUNTPERPAGE, 0, 0));
  EXPECT_GT(c.calls, 0);
  // Allows two spare rows, three columns and two passes. With 20 visible rows that is 22 * 3 * 2 =
  // 132 calls, against three million cells in the list.
  EXPECT_LE(c.calls, (visible + 2) * 3 * 2) << "visible rows " << visible;
  EXPECT_LE(c.maxRow, visible + 1);

  // Same count again: the visible cells are asked for again.
  const int before = c.calls;
  c.list->setCount(kMillion);
  EXPECT_GT(c.calls, before);

  // The last rows, after scrolling to the end.
  c.calls = 0;
  SendMessageW(c.list->h, LVM_ENSUREVISIBLE, kMillion - 1, FALSE);
  // Paints now, so that the calls for the last rows are counted before the checks.
  UpdateWindow(c.list->h);
  EXPECT_EQ(c.maxRow, kMillion - 1);
  EXPECT_LE(c.calls, (visible + 2) * 3 * 2);
  EXPECT_EQ(c.cellText(kMillion - 1, 2), "r999999c2");
}

TEST(VList, RowsAtOrBeyondTheCountGetEmptyText) {
  countedList c(971);
  c.list->setCount(10);
  EXPECT_EQ(c.cellText(9, 1), "r9c1");
  // The control still believes in 20 rows while the owner has 10.
  SendMessageW(c.list->h, LVM_SETITEMCOUNT, 20, LVSICF_NOINVALIDATEALL);
  c.calls = 0;
  // Row 15 is valid for the control but not for the owner. The buffer must be emptied without the
  // cell callback being asked.
  EXPECT_EQ(c.cellText(15, 0), "");
  EXPECT_EQ(c.calls, 0);
}

TEST(VList, ForeignNotificationsAreIgnored) {
  countedList c(972);
  c.list->setCount(10);
  // A sibling under the same parent: its click has the same code and reaches the same handler, and
  // only the sender differs.
  HWND other = createCtrl("BUTTON", "x", 0, 0, 0, 10, 10, mainHwnd, 973, hInst);
  int clicks = 0;
  c.list->click = [&](int, int) { ++clicks; };
  EXPECT_EQ(notify(other, NM_CLICK, 1, 0), 0);
  EXPECT_EQ(clicks, 0);
  DestroyWindow(other);
}

TEST(VList, ClickReportsRowAndColumnWithinTheCount) {
  countedList c(974);
  c.list->setCount(10);
  std::vector<std::pair<int, int>> got;
  c.list->click = [&](int row, int col) { got.emplace_back(row, col); };
  notify(c.list->h, NM_CLICK, 3, 1);
  // -1 is a click on no row, and 10 is the first index past ten rows; neither may be reported.
  notify(c.list->h, NM_CLICK, -1, 0);
  notify(c.list->h, NM_CLICK, 10, 0);
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{3, 1}}));
}

TEST(VList, CtrlCCopiesTheSelectedRow) {
  countedList c(975);
  c.list->setCount(50);
  std::vector<int> copied;
  c.list->onCopy = [&](int row) { copied.push_back(row); };
  struct row {
    int selected;
    bool ctrl;
    bool shift;
    std::vector<int> want;
  };
  const row rows[] = {
      {7, true, false, {7}},
      {8, true, true, {8}},  // Ctrl+Shift+C acts as Ctrl+C
      {9, false, false, {}},
      {-1, true, false, {}},  // nothing selected
  };
  for (const row& r : rows) {
    copied.clear();
    // Clears the previous case's selection, which the -1 case relies on.
    c.select(-1);
    if (r.selected >= 0) c.select(r.selected);
    EXPECT_EQ(c.list->selected(), r.selected);
    setControlKey(r.ctrl);
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = r.shift ? 0x80 : 0;
    SetKeyboardState(keys);
    SendMessageW(c.list->h, WM_KEYDOWN, 'C', 0);
    EXPECT_EQ(copied, r.want) << "selected " << r.selected << " ctrl " << r.ctrl;
  }
  // The key table outlasts the test, so Ctrl and Shift are released for the tests that follow.
  setControlKey(false);
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
}

TEST(VList, DoubleClickActsOnTheSelectedRow) {
  countedList c(976);
  c.list->setCount(50);
  std::vector<int> got;
  c.list->dbl = [&](int row) { got.push_back(row); };
  RECT r{};
  // LVM_GETITEMRECT reads the wanted kind of rectangle from `left` before it overwrites the
  // structure.
  r.left = LVIR_BOUNDS;
  SendMessageW(c.list->h, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
  const LPARAM at = MAKELPARAM(r.left + 20, (r.top + r.bottom) / 2);
  // A double click arrives as down, up, double click, up, so the first press selects row 2 before
  // the double click acts on it.
  SendMessageW(c.list->h, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(c.list->h, WM_LBUTTONUP, 0, at);
  SendMessageW(c.list->h, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  SendMessageW(c.list->h, WM_LBUTTONUP, 0, at);
  uitest::pump(50);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), 2);
  got.clear();
  c.select(-1);
  // The notification names no row, so only the selection can supply one: nothing is reported
  // without a selection, and 4 once row 4 is selected.
  notify(c.list->h, NM_DBLCLK, -1, 0);
  EXPECT_TRUE(got.empty());
  c.select(4);
  notify(c.list->h, NM_DBLCLK, -1, 0);
  EXPECT_EQ(got, std::vector<int>{4});
}

TEST(VList, SelectionBeyondTheCountIsNone) {
  countedList c(977);
  c.list->setCount(10);
  c.select(5);
  EXPECT_EQ(c.list->selected(), 5);
  // Lowers the owner's count without telling the control, which still has row 5 selected.
  c.list->count = 3;
  EXPECT_EQ(c.list->selected(), -1);
}

TEST(VList, FillColumnTakesTheRest) {
  countedList c(978);
  struct row {
    int width, want;
  };
  // The other columns take 80 + 60 = 140, so 900 leaves 734 after the further 26. A width of 100
  // would leave -66, and the column gets 120 instead.
  for (const row r : {row{900, 900 - 140 - 26}, row{100, 120}}) {
    c.list->fitFill(r.width);
    EXPECT_EQ(SendMessageW(c.list->h, LVM_GETCOLUMNWIDTH, 0, 0), r.want) << r.width;
  }
  EXPECT_EQ(SendMessageW(c.list->h, LVM_GETCOLUMNWIDTH, 1, 0), 80);
}

TEST(WriteDispText, CutsToTheBufferAndRefusesNUL) {
  struct row {
    std::string text;
    int capacity;
    std::wstring want;
  };
  // The capacity includes the terminator, so 4 leaves room for "abc". It counts UTF-16 units, not
  // bytes: the two-byte u-umlaut takes one place. Text with a NUL, or a capacity of 0, leaves
  // "keep" in the buffer.
  const row rows[] = {
      {"abc", 10, L"abc"},
      {"abcdef", 4, L"abc"},
      {"\xc3\xbc"
       "ber",
       3, L"\u00fcb"},
      {std::string("a\0b", 3), 10, L"keep"},
      {"abc", 0, L"keep"},
  };
  for (const row& r : rows) {
    wchar_t buf[16] = L"keep";
    NMLVDISPINFOW info{};
    info.item.pszText = buf;
    info.item.cchTextMax = r.capacity;
    writeDispText(&info, r.text);
    EXPECT_EQ(std::wstring(buf), r.want) << r.text << " in " << r.capacity;
  }
  NMLVDISPINFOW none{};
  none.item.cchTextMax = 10;
  writeDispText(&none, "abc");  // no buffer: nothing happens
}

}  // namespace
