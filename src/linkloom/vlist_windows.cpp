/*
 * Runs report lists whose rows live with the caller. The control sends notifications,
 * handleListViewNotify finds the sending list by window handle in one registry, and a small
 * handler for that code calls the list's callback. Cell text flows from the callback through
 * writeDispText into the control's own buffer while it paints. Colours come from the current
 * theme, for rows through custom-draw replies and for the header through a window subclass. A
 * list's notifications lead nowhere until newVList has registered it.
 */
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <map>
#include <memory>

#include "linkloom/app.h"
#include "linkloom/ui_text.h"
#include "linkloom/ui_theme.h"
#include "linkloom/vlist.h"
#include "linkloom/winapi.h"

namespace linkloom {
namespace {

// Every list made by newVList, by window handle; they live until the process ends.
std::map<HWND, std::unique_ptr<vlist>>& vlists() {
  // Built on the first call. Each vlist sits behind its own unique_ptr, so the pointer newVList
  // returns stays valid as more lists are added.
  static std::map<HWND, std::unique_ptr<vlist>> registry;
  return registry;
}

// RDW_UPDATENOW makes RedrawWindow paint before it returns, so the cell callback runs inside the
// caller's own call.
constexpr UINT kRedrawNow = RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW;

// Calls cell just for rows from 0 to count - 1, so the owner need not check the row; a request for
// another row is answered with an empty text.
void onDispInfo(vlist& list, NMLVDISPINFOW* info) {
  if (!(info->item.mask & LVIF_TEXT)) return;
  const int row = info->item.iItem;
  const int col = info->item.iSubItem;
  if (row >= 0 && row < list.count && list.cell) {
    writeDispText(info, list.cell(row, col));
  } else {
    writeDispText(info, "");
  }
}

void onKeyDown(vlist& list, const NMLVKEYDOWN* key) {
  // The virtual-key code of a letter is its capital's character code, and GetKeyState is negative
  // while the key is held down.
  if (key->wVKey != 'C' || GetKeyState(VK_CONTROL) >= 0 || !list.onCopy) return;
  const int row = list.selected();
  if (row >= 0) list.onCopy(row);
}

void onDoubleClick(vlist& list) {
  if (!list.dbl) return;
  const int row = list.selected();
  if (row >= 0) list.dbl(row);
}

// Draws the selected row in the theme's selection colours whether or not the list has
// the focus (the system's unfocused selection is nearly invisible in the light theme and
// glaring in the dark one).
std::intptr_t onCustomDraw(vlist& list, NMLVCUSTOMDRAW* cd) {
  switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      const auto row = static_cast<WPARAM>(cd->nmcd.dwItemSpec);
      // The state is asked of the control itself, because the reply below depends on selection
      // alone and not on focus.
      if (!(SendMessageW(list.h, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED))
        return CDRF_DODEFAULT;
      const themeColors& t = curTheme();
      cd->clrText = t.selText;
      cd->clrTextBk = t.selBg;
      // With these bits left set the control would paint its own selection and focus look over the
      // colours chosen above.
      cd->nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED | CDIS_FOCUS);
      // Tells the control that the drawing attributes were changed, so it uses the new colours for
      // this row.
      return CDRF_NEWFONT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

// Paints one header item, or with `item` -1 the header's rest right of the last item,
// in the dark theme's button colours.
void paintDarkHeaderItem(HWND header, HDC dc, int item, RECT r) {
  const themeColors& t = curTheme();
  HBRUSH face = CreateSolidBrush(t.buttonBg);
  HBRUSH line = CreateSolidBrush(t.border);
  FillRect(dc, &r, face);
  // RECT's right and bottom are exclusive, so an item spanning 0 to 100 gets its one-pixel line at
  // 99.
  RECT edge{r.right - 1, r.top, r.right, r.bottom};
  FillRect(dc, &edge, line);
  RECT bottom{r.left, r.bottom - 1, r.right, r.bottom};
  FillRect(dc, &bottom, line);
  DeleteObject(face);
  DeleteObject(line);
  // The rest area has its face and lines by now and carries no text.
  if (item < 0) return;
  wchar_t text[64] = {};
  HDITEMW hd{};
  hd.mask = HDI_TEXT | HDI_FORMAT;
  hd.pszText = text;
  // Room for 63 characters and the closing NUL; a longer title is cut here before any ellipsis is
  // considered.
  hd.cchTextMax = 64;
  SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&hd));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, t.text);
  // A negative amount shrinks the rectangle, leaving a margin on the left and right of the text.
  InflateRect(&r, -scaled(6, dpi), 0);
  const UINT align = (hd.fmt & HDF_RIGHT) ? DT_RIGHT : DT_LEFT;
  // DT_NOPREFIX shows an ampersand in a title as it is instead of underlining the next letter.
  DrawTextW(dc, text, -1, &r, align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
}

// The header's custom drawing: the system's in the light theme, dark items otherwise.
LRESULT onHeaderCustomDraw(NMCUSTOMDRAW* cd) {
  if (curTheme().name != "dark") return CDRF_DODEFAULT;
  switch (cd->dwDrawStage) {
    case CDDS_PREPAINT:
      // Asks for two later stages: one call per item, and one after painting for the strip that
      // belongs to no item.
      return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPREPAINT:
      paintDarkHeaderItem(cd->hdr.hwndFrom, cd->hdc, static_cast<int>(cd->dwItemSpec), cd->rc);
      // The item is complete, so the system must not draw its own over it.
      return CDRF_SKIPDEFAULT;
    case CDDS_POSTPAINT: {
      RECT client{};
      GetClientRect(cd->hdr.hwndFrom, &client);
      const int n = static_cast<int>(SendMessageW(cd->hdr.hwndFrom, HDM_GETITEMCOUNT, 0, 0));
      // Stays all zero for a header without items, so the whole header is then painted as the
      // rest.
      RECT last{};
      if (n > 0)
        SendMessageW(cd->hdr.hwndFrom, HDM_GETITEMRECT, n - 1, reinterpret_cast<LPARAM>(&last));
      // With the last item ending at 650 in a header 800 wide, the strip from 650 to 800 is
      // painted; columns reaching the edge leave nothing to do.
      if (last.right < client.right)
        paintDarkHeaderItem(cd->hdr.hwndFrom, cd->hdc, -1,
                            {last.right, 0, client.right, client.bottom});
      return CDRF_DODEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

// The list's own window procedure in front of the system's: its header reports custom
// drawing to the list, not to the main window.
LRESULT CALLBACK listSubclass(HWND h, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                              DWORD_PTR) {
  if (message == WM_NOTIFY) {
    NMHDR* hdr = winPtr<NMHDR>(lParam);
    // Both the code and the sender are checked, so other notifications reaching the list still go
    // to the system's procedure.
    if (hdr->code == NM_CUSTOMDRAW &&
        hdr->hwndFrom == reinterpret_cast<HWND>(SendMessageW(h, LVM_GETHEADER, 0, 0)))
      return onHeaderCustomDraw(winPtr<NMCUSTOMDRAW>(lParam));
  }
  return DefSubclassProc(h, message, wParam, lParam);
}

// A click beside the rows arrives with item -1 and is dropped by the range test.
void onClick(vlist& list, const NMITEMACTIVATE* item) {
  if (!list.click) return;
  if (item->iItem >= 0 && item->iItem < list.count) list.click(item->iItem, item->iSubItem);
}

}  // namespace

void vlist::applyColors() {
  const themeColors& t = curTheme();
  // The first argument is a mask: just the grid-line bit changes, and the full-row and
  // double-buffer styles set by newVList stay.
  SendMessageW(h, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES,
               t.gridLines ? LVS_EX_GRIDLINES : 0);
  applySystemTheme(h, t);
  SendMessageW(h, LVM_SETBKCOLOR, 0, t.listBg);
  // Cell text has a background colour of its own, so it is set to the same value as the list's.
  SendMessageW(h, LVM_SETTEXTBKCOLOR, 0, t.listBg);
  SendMessageW(h, LVM_SETTEXTCOLOR, 0, t.listText);
  RedrawWindow(h, nullptr, nullptr, kRedrawNow);
}

void vlist::setCount(int n) {
  // Stored before the repaint below, because onDispInfo compares each requested row with it while
  // that repaint runs.
  count = n;
  // The flags hold back the control's own repaint and scrolling, which is why an explicit redraw
  // follows.
  SendMessageW(h, LVM_SETITEMCOUNT, static_cast<WPARAM>(n),
               LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
  RedrawWindow(h, nullptr, nullptr, kRedrawNow);
}

int vlist::selected() const {
  const auto r = static_cast<std::int32_t>(
      SendMessageW(h, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  // After the count shrinks from 10 to 5, a selection still reported at row 7 comes back as -1.
  return r < 0 || r >= count ? -1 : r;
}

void vlist::fitFill(int width) {
  const std::optional<fillPlace> fill = fillColumn(cols, width, dpi);
  if (!fill) return;
  SendMessageW(h, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(fill->index), fill->width);
}

vlist* newVList(HWND parent, HINSTANCE module, int id, std::vector<vcol> columns,
                std::function<std::string(int, int)> cell) {
  HWND h = createCtrlEx(
      WS_EX_CLIENTEDGE, "SysListView32", "",
      WS_VSCROLL | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA, 0,
      0, 100, 100, parent, id, module);
  if (!h) return nullptr;
  // A zero mask means that all extended styles are set from the second value.
  SendMessageW(h, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  SetWindowSubclass(h, listSubclass, 1, 0);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Kept in a local because the column structure holds a bare pointer to it until the insert
    // message returns.
    const wideText title = u16(columns[i].title);
    LVCOLUMNW col{};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = columns[i].right ? LVCFMT_RIGHT : LVCFMT_LEFT;
    col.cx = scaled(columns[i].width, dpi);
    col.pszText = const_cast<wchar_t*>(static_cast<const wchar_t*>(title));
    // Ties the column to its position in cols, which is the column number later passed to cell and
    // click.
    col.iSubItem = static_cast<int>(i);
    SendMessageW(h, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&col));
  }
  auto list = std::make_unique<vlist>();
  list->h = h;
  list->cols = std::move(columns);
  list->cell = std::move(cell);
  vlist* out = list.get();
  // Registered before colouring, since applyColors repaints at once and a notification sent then
  // must find its list.
  vlists()[h] = std::move(list);
  out->applyColors();
  return out;
}

std::intptr_t handleListViewNotify(std::intptr_t lParam) {
  const NMHDR* hdr = winPtr<NMHDR>(lParam);
  const auto it = vlists().find(hdr->hwndFrom);
  if (it == vlists().end()) return 0;
  vlist& list = *it->second;
  switch (hdr->code) {
    case LVN_GETDISPINFOW:
      onDispInfo(list, winPtr<NMLVDISPINFOW>(lParam));
      break;
    case LVN_KEYDOWN:
      onKeyDown(list, winPtr<NMLVKEYDOWN>(lParam));
      break;
    case NM_DBLCLK:
      onDoubleClick(list);
      break;
    case NM_CLICK:
      onClick(list, winPtr<NMITEMACTIVATE>(lParam));
      break;
    case NM_CUSTOMDRAW:
      // This reply steers the drawing, so the caller must hand it back as the result of WM_NOTIFY.
      return onCustomDraw(list, winPtr<NMLVCUSTOMDRAW>(lParam));
    default:
      break;
  }
  return 0;
}

void recolorAllLists() {
  for (auto& [h, list] : vlists())
    list->applyColors();
}

void writeDispText(tagLVDISPINFOW* info, std::string_view text) {
  LVITEMW& item = info->item;
  if (!item.pszText || item.cchTextMax <= 0) return;
  const std::optional<std::u16string> wide = utf16Of(text);
  if (!wide) return;
  // Cut after conversion, because the buffer's size counts UTF-16 units and not bytes of the
  // source text.
  const std::u16string units = fitToBuffer(*wide, item.cchTextMax);
  std::copy(units.begin(), units.end(), item.pszText);
}

}  // namespace linkloom
