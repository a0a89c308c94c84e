#include "spider/report/csv_safe.h"

#include <algorithm>
#include <array>

#include "spider/base/utf8.h"

namespace spider {
namespace {

// The full-width forms of "=", "+", "-" and "@".
constexpr std::array<std::string_view, 4> kFullWidthTriggers = {"\xEF\xBC\x9D", "\xEF\xBC\x8B",
                                                                "\xEF\xBC\x8D", "\xEF\xBC\xA0"};

// True for DEL and the C1 controls U+0080 to U+009F, which show as nothing or as
// terminal commands.
bool isDELOrC1(const UTF8Char& ch) {
  return ch.CodePoint == 0x7F || (ch.CodePoint >= 0x80 && ch.CodePoint <= 0x9F);
}

}  // namespace

std::string CleanCell(std::string_view text) {
  // One pass drops invalid UTF-8 and control characters other than tab, and turns "\r\n", "\n"
  // and "\r" into one blank each; a carriage return waits for the next kept byte so that a line
  // feed still pairs with it when only dropped bytes stood between them.
  std::string s;
  s.reserve(text.size() + 1);
  bool pendingCR = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    if (c >= 0x7F) {
      const UTF8Char ch = decodeUTF8(text.substr(i));
      if (!ch.Valid || isDELOrC1(ch)) {
        i += ch.Len;
        continue;
      }
      len = ch.Len;
    }
    if (c < 0x20 && c != '\r' && c != '\n' && c != '\t') {
      ++i;  // other C0 controls (NUL, ESC, ...) are dropped like invalid bytes
      continue;
    }
    if (c == '\r') {
      if (pendingCR) s.push_back(' ');
      pendingCR = true;
    } else if (c == '\n') {
      s.push_back(' ');
      pendingCR = false;
    } else {
      if (pendingCR) s.push_back(' ');
      pendingCR = false;
      s.append(text, i, len);
    }
    i += len;
  }
  if (pendingCR) s.push_back(' ');
  return std::string(trimUnicodeSpace(s));
}

std::string GuardFormula(std::string cell) {
  const std::string_view t = cell;
  if (t.empty()) return cell;
  // Full-width forms of the trigger characters are read as formulas by some
  // spreadsheets too.
  const bool trigger =
      t[0] == '=' || t[0] == '+' || t[0] == '@' ||
      std::ranges::any_of(kFullWidthTriggers, [&](std::string_view f) { return t.starts_with(f); });
  bool quote = trigger;
  if (t[0] == '-') {
    quote = t.size() == 1 || t.find_first_not_of("0123456789.", 1) != std::string_view::npos;
  }
  if (quote) cell.insert(cell.begin(), '\'');
  return cell;
}

std::string CSVSafe(std::string_view text) {
  return GuardFormula(CleanCell(text));
}

}  // namespace spider
