/*
 * Puts UTF-8 text on the Windows clipboard as UTF-16, returning false for empty or unconvertible
 * text or when a system call fails.
 */
#include <windows.h>

#include <cstring>

#include "linkloom/app.h"
#include "linkloom/ui_text.h"
#include "linkloom/winapi.h"

namespace linkloom {

bool copyToClipboard(std::string_view text) {
  if (text.empty()) return false;
  const std::optional<std::u16string> wide = utf16Of(text);
  if (!wide) return false;
  // Includes the terminating zero: "ab" needs (2 + 1) * 2 = 6 bytes.
  const std::size_t bytes = (wide->size() + 1) * sizeof(char16_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!block) return false;
  void* dst = GlobalLock(block);
  if (!dst) {
    GlobalFree(block);
    return false;
  }
  std::memcpy(dst, wide->c_str(), bytes);
  GlobalUnlock(block);
  if (!OpenClipboard(mainHwnd)) {
    GlobalFree(block);
    return false;
  }
  EmptyClipboard();
  const bool placed = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  // After a successful SetClipboardData the system owns the block, so it is freed only on failure.
  if (!placed) GlobalFree(block);
  CloseClipboard();
  return placed;
}

}  // namespace linkloom
