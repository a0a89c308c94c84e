// A report-style owner-data list view that holds no rows of its own: the owner gives the
// row count and the control asks for each visible cell's text when it paints. Adds
// columns given at 96 DPI, theme colours, a fill column, and click, double-click and
// Ctrl+C callbacks. UI thread only; callbacks run inside the list's notifications.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "linkloom/ui_layout.h"
#include "linkloom/win_handles.h"

struct tagLVDISPINFOW;

namespace linkloom {

// One virtual list control.
struct vlist {
  HWND h = nullptr;                           // the SysListView32 control
  std::vector<vcol> cols;                     // the columns, in display order
  std::function<std::string(int, int)> cell;  // text of (row, column)
  std::function<void(int, int)> click;        // single click on (row, column); may be unset
  std::function<void(int)> dbl;               // double click on the selected row; may be unset
  std::function<void(int)> onCopy;            // Ctrl+C on the selected row; may be unset
  int count = 0;                              // the row count last given to the control

  // Applies the active theme's list colours and repaints.
  void applyColors();

  // Sets the number of rows, keeping scroll position and selection, and repaints the
  // visible rows at once (their cells are asked for again even when n is unchanged).
  // Never call it while holding a lock that `cell` takes.
  void setCount(int n);

  // The selected row, or -1 when none is selected or it lies at or beyond count.
  int selected() const;

  // Sizes the fill column for a list `width` pixels wide.
  void fitFill(int width);
};

// Creates a list as a child of `parent` with the given columns, registers it for
// notifications and theme changes for the life of the process, and colours it. The
// owner sets click, dbl and onCopy afterwards as it needs. Null when creation fails.
vlist* newVList(HWND parent, HINSTANCE module, int id, std::vector<vcol> columns,
                std::function<std::string(int, int)> cell);

// Routes one WM_NOTIFY (its lParam) to the list that sent it; notifications from any
// other control are ignored. Always 0.
std::intptr_t handleListViewNotify(std::intptr_t lParam);

// Re-applies the theme colours of every registered list.
void recolorAllLists();

// Puts a cell text into the buffer the control supplied in `info`: nothing without a
// buffer or for a text holding a NUL, else cut to one unit less than the buffer.
void writeDispText(tagLVDISPINFOW* info, std::string_view text);

}  // namespace linkloom
