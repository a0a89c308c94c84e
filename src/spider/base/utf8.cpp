#include "spider/base/utf8.h"

#include <utf8proc.h>

#include <bit>

#include "spider/base/ascii.h"
#include "spider/base/simd.h"

namespace spider {
namespace {

bool isASCIISpace(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::uint32_t invalidUTF8Length(std::string_view s) {
  if (s.empty()) return 0;
  const auto c0 = static_cast<unsigned char>(s[0]);
  if (c0 < 0xC2 || c0 > 0xF4) return 1;
  const std::size_t need = c0 < 0xE0 ? 2 : c0 < 0xF0 ? 3 : 4;
  // The second byte's range depends on the first (no overlong forms, surrogates or
  // values above U+10FFFF); later bytes are any continuation byte.
  unsigned char lo = c0 == 0xE0 ? 0xA0 : c0 == 0xF0 ? 0x90 : 0x80;
  unsigned char hi = c0 == 0xED ? 0x9F : c0 == 0xF4 ? 0x8F : 0xBF;
  std::uint32_t n = 1;
  while (n < need && n < s.size()) {
    const auto c = static_cast<unsigned char>(s[n]);
    if (c < lo || c > hi) break;
    lo = 0x80;
    hi = 0xBF;
    ++n;
  }
  return n;
}

std::size_t asciiPrefixLength(std::string_view text) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(LINKLOOM_SSE2)
  // 64 and then 16 bytes at a time.
  auto load = [&](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
  };
  for (; i + 64 <= n; i += 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(load(i), load(i + 16)), _mm_or_si128(load(i + 32), load(i + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i v = load(i);
    if (const int m = _mm_movemask_epi8(v)) return i + std::countr_zero(static_cast<unsigned>(m));
  }
#endif
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80)
    ++i;
  return i;
}

std::size_t validUTF8Prefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    i += asciiPrefixLength(text.substr(i));
    if (i == text.size()) break;
    const UTF8Char ch = decodeUTF8(text.substr(i));
    if (!ch.Valid) break;
    i += ch.Len;
  }
  return i;
}

std::string toValidUTF8(std::string_view text) {
  std::size_t i = validUTF8Prefix(text);
  std::string out(text.substr(0, i));
  while (i < text.size()) {
    const UTF8Char ch = decodeUTF8(text.substr(i));
    if (ch.Valid) {
      out.append(text, i, ch.Len);
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += ch.Len;
  }
  return out;
}

bool isUnicodeSpace(char32_t cp) {
  if (cp < 0x80) return isASCIISpace(static_cast<unsigned char>(cp));
  // Below U+1680 only U+0085 and U+00A0 are white space; the table answers the rest.
  if (cp < 0x1680) return cp == 0x85 || cp == 0xA0;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      return false;
  }
}

std::string_view trimUnicodeSpace(std::string_view text) {
  if (text.empty()) return text;
  const auto first = static_cast<unsigned char>(text.front());
  const auto last = static_cast<unsigned char>(text.back());
  if (first < 0x80 && last < 0x80 && !isASCIISpace(first) && !isASCIISpace(last)) return text;
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.front());
    if (c < 0x80) {
      if (!isASCIISpace(c)) break;
      text.remove_prefix(1);
      continue;
    }
    const UTF8Char ch = decodeUTF8(text);
    if (!ch.Valid || !isUnicodeSpace(ch.CodePoint)) break;
    text.remove_prefix(ch.Len);
  }
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.back());
    if (c < 0x80) {
      if (!isASCIISpace(c)) break;
      text.remove_suffix(1);
      continue;
    }
    // The last character starts at most three continuation bytes before the end.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    const UTF8Char ch = decodeUTF8(text.substr(start));
    if (!ch.Valid || ch.Len != text.size() - start || !isUnicodeSpace(ch.CodePoint)) break;
    text.remove_suffix(ch.Len);
  }
  return text;
}

void appendLowerUnicode(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size();) {
    // A run of ASCII is copied whole and lowered in place, a loop the compiler vectorises.
    const std::size_t end = i + asciiPrefixLength(text.substr(i));
    if (end > i) {
      const std::size_t at = out.size();
      out.append(text, i, end - i);
      for (char* p = out.data() + at; p != out.data() + out.size(); ++p)
        *p = LowerASCIIChar(*p);
      i = end;
      continue;
    }
    const UTF8Char ch = decodeUTF8(text.substr(i));
    if (!ch.Valid) {
      out.append(text, i, ch.Len);
    } else {
      utf8proc_uint8_t buf[4];
      const utf8proc_ssize_t n =
          utf8proc_encode_char(utf8proc_tolower(static_cast<utf8proc_int32_t>(ch.CodePoint)), buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    }
    i += ch.Len;
  }
}

std::string lowerUnicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendLowerUnicode(text, out);
  return out;
}

bool lowerUnicodeEquals(std::string_view text, std::string_view lower) {
  if (asciiPrefixLength(text) != text.size()) return lowerUnicode(text) == lower;
  return EqualsIgnoreCaseASCII(text, lower);
}

}  // namespace spider
