// The thin layer between the desktop UI and the Win32 user-interface services: controls
// with the UI font, text and numbers of controls, message boxes, the open-file dialog,
// the shell, the clipboard and the application icons. UI thread only. No helper shows
// a message or writes a log: failures come back as results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "linkloom/win_handles.h"

namespace linkloom {

// A NUL-terminated UTF-16 copy of a text for one Win32 call; converts to null when the
// text holds a NUL character. Lives until the end of the full expression that made it.
class wideText {
 public:
  explicit wideText(std::optional<std::wstring> text) : text_(std::move(text)) {}
  operator const wchar_t*() const { return text_ ? text_->c_str() : nullptr; }

 private:
  std::optional<std::wstring> text_;
};

// The UTF-16 form of `text` for a Win32 call; null when it holds a NUL character, a lone
// NUL for the empty text.
wideText u16(std::string_view text);

// The bits of a handle-sized message parameter seen as a pointer.
template <typename T>
T* winPtr(std::intptr_t bits) {
  return reinterpret_cast<T*>(bits);
}

// Creates a visible child control (WS_CHILD | WS_VISIBLE added to `style`) carrying
// uiFont. Returns null when creation fails.
HWND createCtrl(std::string_view cls, std::string_view text, unsigned long style, int x, int y,
                int w, int h, HWND parent, int id, HINSTANCE module);

// createCtrl with an extended window style.
HWND createCtrlEx(unsigned long exStyle, std::string_view cls, std::string_view text,
                  unsigned long style, int x, int y, int w, int h, HWND parent, int id,
                  HINSTANCE module);

// The control's text, "" when it has none.
std::string getText(HWND h);

// The width in pixels of `text` in the control's font; 0 when it cannot be measured.
int textWidth(HWND h, std::string_view text);

// Sets the control's text; nothing for a null handle. A text holding a NUL character
// empties the control.
void setText(HWND h, std::string_view text);

// The control's text as an integer clamped into [lo, hi]; `fallback` (unclamped) when
// the trimmed text is empty or not a 64-bit decimal integer.
std::int64_t getNum(HWND h, std::int64_t fallback, std::int64_t lo, std::int64_t hi);

// Sets the control's text to `value` in decimal.
void setNum(HWND h, std::int64_t value);

// Adds one entry to a combo box.
void comboAdd(HWND combo, std::string_view text);

// Moves and sizes a control (repainting it); negative sizes become 0; nothing for null.
void move(HWND h, int x, int y, int w, int h2);

// MessageBoxW with modalDepth raised while it is open. Returns its result.
int msgBoxEx(HWND owner, std::string_view title, std::string_view text, unsigned flags);

// One entry of the open-file dialog's filter: a description and its patterns
// ("Text files", "*.txt;*.csv").
using fileFilter = std::pair<std::string, std::string>;

// The open-file dialog (existing files only) with modalDepth raised while it is open.
// The chosen path, or "" when the user cancels or the dialog fails.
std::string fileDialog(HWND owner, std::string_view title, const std::vector<fileFilter>& filters);

// The platform's filter form of `filters`: description NUL patterns NUL ..., NUL.
std::wstring filterList(const std::vector<fileFilter>& filters);

// Opens an http:// or https:// address in the browser, an existing local folder in
// the file manager, or the existing file `admittedFile` when `target` is exactly it.
// Anything else (programs, documents, other schemes, network paths) is refused without
// asking the shell. True when the shell took it.
bool shellOpen(std::string_view target, std::string_view admittedFile = {});

// Puts `text` on the clipboard as Unicode text, owned by mainHwnd. False for an empty
// text or one holding a NUL, and when the clipboard cannot be opened (no retry).
bool copyToClipboard(std::string_view text);

// The application icons at the system's large and small icon sizes.
struct appIcons {
  HICON largeIcon = nullptr;
  HICON smallIcon = nullptr;
};

// Loads the first of the icon resources 1, 2 and 32512 of `module` that exists; both
// null when none does.
appIcons loadAppIcons(HINSTANCE module);

}  // namespace linkloom
