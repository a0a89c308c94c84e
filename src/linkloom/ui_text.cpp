#include "linkloom/ui_text.h"

#include <cctype>
#include <limits>

#include "spider/base/ascii.h"
#include "spider/base/utf8.h"

namespace linkloom {
namespace {

// Encodes whatever it gets, so the caller has to replace lone surrogates first, as utf8Of does.
void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::optional<std::u16string> utf16Of(std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) return std::nullopt;
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const spider::UTF8Char c = spider::decodeUTF8(utf8.substr(pos));
    pos += c.Len;
    const char32_t cp = c.CodePoint;
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string utf8Of(std::u16string_view utf16) {
  std::string out;
  for (std::size_t i = 0; i < utf16.size() && utf16[i] != 0; ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = spider::kReplacementChar;
    }
    appendUTF8(out, cp);
  }
  return out;
}

std::optional<std::int64_t> parseNum(std::string_view text) {
  text = spider::TrimASCIISpace(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulates toward the negative side, which holds one more value than the positive.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tests value * 10 - digit against kMin without computing it, as the division rounds toward
    // zero. After 922337203685477580, a digit 8 still fits, but for 9 the bound is
    // -922337203685477579 and the text is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // 9223372036854775808 fits only with a minus sign; negating it here would overflow.
  if (value == kMin) return std::nullopt;
  return -value;
}

std::int64_t numFromText(std::string_view text, std::int64_t fallback, std::int64_t lo,
                         std::int64_t hi) {
  const std::optional<std::int64_t> v = parseNum(text);
  if (!v) return fallback;
  if (*v < lo) return lo;
  if (*v > hi) return hi;
  return *v;
}

std::expected<std::int64_t, std::string> fieldNumber(std::string_view name, std::string_view text,
                                                     std::int64_t lo, std::int64_t hi) {
  const std::optional<std::int64_t> v = parseNum(text);
  if (v && *v >= lo && *v <= hi) return *v;
  const std::string range = hi == std::numeric_limits<std::int64_t>::max()
                                ? "of " + std::to_string(lo) + " or more"
                                : "from " + std::to_string(lo) + " to " + std::to_string(hi);
  return std::unexpected("Not saved: \"" + std::string(name) + "\" takes a whole number " + range +
                         ".");
}

std::u16string fitToBuffer(std::u16string_view text, int capacity) {
  if (capacity <= 0) return {};
  std::u16string out(text);
  out += u'\0';
  if (out.size() > static_cast<std::size_t>(capacity)) {
    out.resize(static_cast<std::size_t>(capacity));
    out.back() = u'\0';
  }
  return out;
}

shellTarget classifyShellTarget(std::string_view target, std::string_view admittedFile) {
  // Runs before the other rules, so a control character refuses even the admitted file.
  for (const char c : target) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return shellTarget::refused;
  }
  if (spider::StartsWithIgnoreCaseASCII(target, "http://") ||
      spider::StartsWithIgnoreCaseASCII(target, "https://")) {
    const std::size_t hostStart = target.find("//") + 2;
    if (hostStart < target.size() && target[hostStart] != '/' && target.find(' ') == target.npos)
      return shellTarget::web;
    return shellTarget::refused;
  }
  const bool drive = target.size() >= 3 && std::isalpha(static_cast<unsigned char>(target[0])) &&
                     target[1] == ':' && (target[2] == '\\' || target[2] == '/');
  if (!drive) return shellTarget::refused;
  // Reached only with a drive path, so admitting a relative or network name has no effect. A path
  // differing from the admitted file by one byte counts as a folder.
  return !admittedFile.empty() && target == admittedFile ? shellTarget::file : shellTarget::folder;
}

}  // namespace linkloom
