/*
 * Wraps the Win32 calls the interface needs. Text is turned into NUL-terminated UTF-16 by u16 for
 * the length of one call and comes back through utf8Of. createCtrlEx, setText, comboAdd and
 * msgBoxEx rest on that conversion, so a text holding a NUL reaches the system as a null pointer.
 * Both modal dialogs hold a modalScope while open. shellOpen consults classifyShellTarget first
 * and, for local targets, the disk second before handing anything to the shell.
 */
#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>

#include "diag/startup.h"
#include "linkloom/app.h"
#include "linkloom/ui_text.h"
#include "linkloom/winapi.h"

namespace linkloom {
namespace {

// Units of the open-file dialog's path buffer.
constexpr DWORD kPathBufferUnits = 4096;

// Copies unit by unit, which loses nothing because wchar_t is 16 bits wide on Windows.
std::wstring wideOf(const std::u16string& s) {
  return std::wstring(s.begin(), s.end());
}

// Raises modalDepth for the lifetime of a modal dialog, on every way out.
class modalScope {
 public:
  // A counter and not a flag, so closing an inner dialog does not end the state of an outer one.
  modalScope() { diag::modalDepth.fetch_add(1); }
  modalScope(const modalScope&) = delete;
  modalScope& operator=(const modalScope&) = delete;
  ~modalScope() { diag::modalDepth.fetch_sub(1); }
};

bool isFolder(std::string_view path) {
  const wideText w = u16(path);
  if (!w) return false;
  const DWORD attrs = GetFileAttributesW(w);
  // The invalid value has all bits set, the directory bit too, so a missing path would pass as a
  // folder without the first test.
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isRegularFile(std::string_view path) {
  const wideText w = u16(path);
  if (!w) return false;
  const DWORD attrs = GetFileAttributesW(w);
  // The reparse-point bit is refused as well, so a symbolic link is not taken for a regular file.
  return attrs != INVALID_FILE_ATTRIBUTES &&
         (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

wideText u16(std::string_view text) {
  const std::optional<std::u16string> u = utf16Of(text);
  if (!u) return wideText(std::nullopt);
  return wideText(wideOf(*u));
}

HWND createCtrlEx(unsigned long exStyle, std::string_view cls, std::string_view text,
                  unsigned long style, int x, int y, int w, int h, HWND parent, int id,
                  HINSTANCE module) {
  // The two u16 temporaries live until the call has returned. For a child window the menu
  // parameter carries the control's id.
  HWND ctrl =
      CreateWindowExW(exStyle, u16(cls), u16(text), style | WS_CHILD | WS_VISIBLE, x, y, w, h,
                      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), module, nullptr);
  if (ctrl && uiFont) SendMessageW(ctrl, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont), TRUE);
  return ctrl;
}

HWND createCtrl(std::string_view cls, std::string_view text, unsigned long style, int x, int y,
                int w, int h, HWND parent, int id, HINSTANCE module) {
  return createCtrlEx(0, cls, text, style, x, y, w, h, parent, id, module);
}

std::string getText(HWND h) {
  const int n = GetWindowTextLengthW(h);
  if (n <= 0) return "";
  // One unit more than the length, for the NUL that GetWindowTextW writes.
  std::u16string buf(static_cast<std::size_t>(n) + 1, u'\0');
  GetWindowTextW(h, reinterpret_cast<wchar_t*>(buf.data()), n + 1);
  return utf8Of(buf);
}

int textWidth(HWND h, std::string_view text) {
  const std::optional<std::u16string> u = utf16Of(text);
  HDC dc = h ? GetDC(h) : nullptr;
  if (!u || !dc) return 0;
  // A fresh device context holds the system's default font, so the control's own is selected
  // before measuring.
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SIZE size{};
  const bool ok = GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(u->data()),
                                        static_cast<int>(u->size()), &size);
  // The earlier font goes back in before the context is released.
  if (old) SelectObject(dc, old);
  ReleaseDC(h, dc);
  return ok ? size.cx : 0;
}

void setText(HWND h, std::string_view text) {
  if (!h) return;
  SetWindowTextW(h, u16(text));
}

std::int64_t getNum(HWND h, std::int64_t fallback, std::int64_t lo, std::int64_t hi) {
  return numFromText(getText(h), fallback, lo, hi);
}

void setNum(HWND h, std::int64_t value) {
  setText(h, std::to_string(value));
}

void comboAdd(HWND combo, std::string_view text) {
  // The converted text is a temporary that lasts to the end of this statement, which covers the
  // whole message.
  SendMessageW(combo, CB_ADDSTRING, 0,
               reinterpret_cast<LPARAM>(static_cast<const wchar_t*>(u16(text))));
}

void move(HWND h, int x, int y, int w, int h2) {
  if (!h) return;
  MoveWindow(h, x, y, w < 0 ? 0 : w, h2 < 0 ? 0 : h2, TRUE);
}

int msgBoxEx(HWND owner, std::string_view title, std::string_view text, unsigned flags) {
  modalScope modal;
  return MessageBoxW(owner, u16(text), u16(title), flags);
}

// One filter of "Text files" and "*.txt" becomes Text files NUL *.txt NUL NUL; the extra NUL ends
// the list. A part that cannot be converted is added as empty, which keeps the pairs in step.
std::wstring filterList(const std::vector<fileFilter>& filters) {
  std::wstring out;
  for (const auto& [description, patterns] : filters) {
    out += wideOf(utf16Of(description).value_or(u"")) + L'\0';
    out += wideOf(utf16Of(patterns).value_or(u"")) + L'\0';
  }
  out += L'\0';
  return out;
}

std::string fileDialog(HWND owner, std::string_view title, const std::vector<fileFilter>& filters) {
  modalScope modal;
  // Zero-filled because the dialog reads the buffer as its initial file name; a leading NUL means
  // none.
  std::u16string buffer(kPathBufferUnits, u'\0');
  const std::wstring filter = filterList(filters);
  // The title and the filter are named locals, since ofn keeps just pointers to them and they must
  // outlive the dialog.
  const wideText wideTitle = u16(title);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = reinterpret_cast<wchar_t*>(buffer.data());
  ofn.nMaxFile = kPathBufferUnits;
  ofn.lpstrTitle = wideTitle;
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  // Cancelling and failing both return zero, so the two look the same to the caller.
  if (!GetOpenFileNameW(&ofn)) return "";
  return utf8Of(buffer);
}

bool shellOpen(std::string_view target, std::string_view admittedFile) {
  switch (classifyShellTarget(target, admittedFile)) {
    case shellTarget::web:
      break;
    case shellTarget::folder:
      // The classification is followed by a look at the disk: a target that is missing or is not a
      // folder is refused.
      if (!isFolder(target)) return false;
      break;
    case shellTarget::file:
      if (!isRegularFile(target)) return false;
      break;
    case shellTarget::refused:
      return false;
  }
  const HINSTANCE r = ShellExecuteW(nullptr, L"open", u16(target), nullptr, nullptr, SW_SHOW);
  // ShellExecuteW reports success by a value above 32; the returned handle is no real handle.
  return reinterpret_cast<INT_PTR>(r) > 32;
}

appIcons loadAppIcons(HINSTANCE module) {
  const int bigW = GetSystemMetrics(SM_CXICON), bigH = GetSystemMetrics(SM_CYICON);
  const int smallW = GetSystemMetrics(SM_CXSMICON), smallH = GetSystemMetrics(SM_CYSMICON);
  // The ids are tried in order, and the large icon decides: once it loads, the small one is taken
  // from the same id and stays null if that load fails.
  for (const int id : {1, 2, 32512}) {
    HANDLE big = LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, bigW, bigH, 0);
    if (!big) continue;
    HANDLE little = LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, smallW, smallH, 0);
    return {static_cast<HICON>(big), static_cast<HICON>(little)};
  }
  return {};
}

}  // namespace linkloom
