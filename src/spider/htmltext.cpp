/*
 * Provides the UTF-8 text operations of the parser: decoding, repair, trimming, lower-casing,
 * white-space collapsing and word counting. ASCII bytes are settled through a constant class table
 * or simple range tests; other bytes go through decodeUTF8 and the Unicode categories of utf8proc.
 * decodeUTF8 returns 0 for an invalid sequence, and its callers then decide themselves how to step
 * on. The functions share no mutable state.
 */
#include "spider/htmltext.h"

#include <utf8proc.h>

#include <array>
#include <cstring>

namespace spider {
namespace {

// Byte classes for the ASCII fast paths; bytes from 0x80 on need a full decode.
enum : unsigned char { kOther = 0, kSpace = 1, kWord = 2, kHigh = 3 };

constexpr std::array<unsigned char, 256> makeClasses() {
  // Zero-filled, so ASCII characters that no branch below names stay kOther.
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c >= 0x80) {
      t[c] = kHigh;
    } else if (c == ' ' || (c >= '\t' && c <= '\r')) {
      t[c] = kSpace;
    } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      t[c] = kWord;
    }
  }
  return t;
}
constexpr std::array<unsigned char, 256> kClass = makeClasses();

// Letters and decimal digits make words, combining marks do not: "e", U+0301, "t" counts as two
// words.
bool isWordCP(char32_t cp) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
      return true;
    default:
      return false;
  }
}

// Class of the character at text[i] and its length in bytes (an invalid byte is one
// "other" character of length 1).
unsigned char classAt(std::string_view text, std::size_t i, std::size_t& len) {
  // i must be below text.size(). len is always at least 1, which keeps the callers' loops moving.
  unsigned char k = kClass[static_cast<unsigned char>(text[i])];
  len = 1;
  if (k != kHigh) return k;
  char32_t cp = 0;
  std::size_t n = decodeUTF8(text.substr(i), cp);
  if (n == 0) return kOther;
  len = n;
  if (isUnicodeSpace(cp)) return kSpace;
  return isWordCP(cp) ? kWord : kOther;
}

bool isContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Length of the leading run of ASCII bytes of s, read eight bytes at a time.
std::size_t asciiPrefix(const char* s, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    // The mask picks the top bit of each of the eight bytes, so byte order does not matter. The
    // loop below then finds the exact byte, or finishes a tail shorter than eight.
    if (w & 0x8080808080808080ull) break;
  }
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80)
    ++i;
  return i;
}

}  // namespace

std::size_t decodeUTF8(std::string_view s, char32_t& cp) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) {
    cp = c0;
    return 1;
  }
  // Rejects stray continuation bytes, C0 and C1, which could only start overlong forms, and leads
  // beyond U+10FFFF. cp is left unset whenever 0 is returned.
  if (c0 < 0xC2 || c0 > 0xF4) return 0;
  if (c0 < 0xE0) {
    if (s.size() < 2 || !isContinuation(b(1))) return 0;
    // C3 A9 gives 3 << 6 = 0xC0, plus 0x29, which is U+00E9.
    cp = (char32_t(c0 & 0x1F) << 6) | (b(1) & 0x3F);
    return 2;
  }
  if (c0 < 0xF0) {
    if (s.size() < 3) return 0;
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would be a
    // surrogate.
    unsigned char lo = c0 == 0xE0 ? 0xA0 : 0x80, hi = c0 == 0xED ? 0x9F : 0xBF;
    if (b(1) < lo || b(1) > hi || !isContinuation(b(2))) return 0;
    cp = (char32_t(c0 & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return 3;
  }
  if (s.size() < 4) return 0;
  // F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
  unsigned char lo = c0 == 0xF0 ? 0x90 : 0x80, hi = c0 == 0xF4 ? 0x8F : 0xBF;
  if (b(1) < lo || b(1) > hi || !isContinuation(b(2)) || !isContinuation(b(3))) return 0;
  cp = (char32_t(c0 & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) | (char32_t(b(2) & 0x3F) << 6) |
       (b(3) & 0x3F);
  return 4;
}

std::string_view repairUTF8(std::string_view text, std::string& storage) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::size_t copied = 0;  // text[0, copied) is already in storage
  bool repaired = false;
  while (i < n) {
    i += asciiPrefix(s + i, n - i);
    if (i >= n) break;
    char32_t cp;
    std::size_t len = decodeUTF8(text.substr(i), cp);
    if (len != 0) {
      i += len;
      continue;
    }
    if (!repaired) {
      storage.clear();
      // Each bad run of one or more bytes becomes one space, so the result never exceeds n bytes.
      storage.reserve(n);
      repaired = true;
    }
    storage.append(s + copied, i - copied);
    storage.push_back(' ');
    ++i;
    // Swallows the rest of the bad run. For "a", FF, FE, "b" the space is written at FF, FE is
    // skipped here, and copied becomes 3, giving "a b".
    while (i < n && static_cast<unsigned char>(s[i]) >= 0x80 && decodeUTF8(text.substr(i), cp) == 0)
      ++i;
    copied = i;
  }
  // Valid text is returned as it came, without a copy; otherwise the view lives only as long as
  // storage is unchanged.
  if (!repaired) return text;
  storage.append(s + copied, n - copied);
  return storage;
}

bool isUnicodeSpace(char32_t cp) {
  if (cp < 0x80) return kClass[cp] == kSpace;
  // U+0085 is a control character by category, so the switch would miss it.
  if (cp == 0x85) return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      return false;
  }
}

std::string_view trimSpace(std::string_view text) {
  char32_t cp;
  while (!text.empty()) {
    unsigned char c = static_cast<unsigned char>(text.front());
    if (c < 0x80) {
      if (kClass[c] != kSpace) break;
      text.remove_prefix(1);
      continue;
    }
    std::size_t len = decodeUTF8(text, cp);
    if (len == 0 || !isUnicodeSpace(cp)) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    unsigned char c = static_cast<unsigned char>(text.back());
    if (c < 0x80) {
      if (kClass[c] != kSpace) break;
      text.remove_suffix(1);
      continue;
    }
    std::size_t start = text.size() - 1;
    // Steps back over continuation bytes to the lead, at most four bytes in all. For a trailing
    // U+3000 (E3 80 80) it stops at E3.
    while (start > 0 && text.size() - start < 4 &&
           isContinuation(static_cast<unsigned char>(text[start])))
      --start;
    std::size_t len = decodeUTF8(text.substr(start), cp);
    // The decoded character must fill the tail exactly; otherwise the tail is not one valid
    // character and stays.
    if (len != text.size() - start || !isUnicodeSpace(cp)) break;
    text.remove_suffix(len);
  }
  return text;
}

std::string lowerText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : char(c));
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t len = decodeUTF8(text.substr(i), cp);
    if (len == 0) {
      out.push_back(char(c));
      ++i;
      continue;
    }
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t m =
        utf8proc_encode_char(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)), buf);
    // The lowered character may differ in length from the original, so positions in out need not
    // match those in text.
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
    i += len;
  }
  return out;
}

bool lowerEquals(std::string_view text, std::string_view lower) {
  // Lengths cannot be compared first here, since lowering may change them: the Kelvin sign shrinks
  // from three bytes to one.
  if (asciiPrefix(text.data(), text.size()) != text.size()) return lowerText(text) == lower;
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') c += 32;
    if (c != static_cast<unsigned char>(lower[i])) return false;
  }
  return true;
}

std::string collapseWS(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len;
    if (classAt(text, i, len) == kSpace) {
      gap = true;
    } else {
      // A space is written only once another character follows, which drops leading and trailing
      // white space: "  a \n b " gives "a b".
      if (gap && !out.empty()) out.push_back(' ');
      gap = false;
      out.append(text.data() + i, len);
    }
    i += len;
  }
  return out;
}

std::int64_t countWords(std::string_view text) {
  std::int64_t words = 0;
  bool inWord = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len;
    bool w = classAt(text, i, len) == kWord;
    // Adds one at each step from non-word to word, so "don't" counts as two.
    words += w && !inWord;
    inWord = w;
    i += len;
  }
  return words;
}

std::int64_t collapseHeadAndCount(std::string_view text, std::size_t headCap, std::string& head) {
  head.clear();
  std::int64_t words = 0;
  bool inWord = false;
  bool gap = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len;
    unsigned char k = classAt(text, i, len);
    words += k == kWord && !inWord;
    inWord = k == kWord;
    if (k == kSpace) {
      // Counting goes on to the end of text even after head is full.
      gap = true;
    } else if (head.size() < headCap) {
      if (gap && !head.empty()) head.push_back(' ');
      gap = false;
      head.append(text.data() + i, len);
    }
    i += len;
  }
  // The cap is tested before appending, so a space and a character can pass it. With headCap 3,
  // "ab cd" grows to "ab c" and is cut to "ab ". The cap counts bytes.
  if (head.size() > headCap) head.resize(headCap);
  return words;
}

}  // namespace spider
