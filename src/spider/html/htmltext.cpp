/*
 * Decodes, repairs, trims, lowers, collapses and counts words in UTF-8 text. A byte table settles
 * ASCII in one lookup; bytes from 0x80 on go through decodeUTF8 and the utf8proc categories.
 * classAt joins the two, so that collapsing, token search and word counting agree on what a space
 * is. Where SSE2 is compiled in, blocks of ASCII take a shortcut that must give the same result as
 * the scalar loops beside it. State passes between calls only through what the caller hands in,
 * such as the gap flag and output of appendCollapsed.
 */
#include "spider/html/htmltext.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "spider/base/ascii.h"
#include "spider/html/simd.h"

namespace spider {
namespace {

// Byte classes for the ASCII fast paths; bytes from 0x80 on need a full decode.
enum : unsigned char { kOther = 0, kSpace = 1, kWord = 2, kHigh = 3 };

// Built at compile time. The high bytes are tested first, and ASCII that is neither white space
// nor a letter or digit keeps the zero of the initialiser, which is kOther.
constexpr std::array<unsigned char, 256> makeClasses() {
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

// Combining marks and non-decimal numbers are not listed, so they end a word: "e", U+0301, "a"
// counts as two words.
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
  // The caller must make sure that i is below text.size(). len is at least 1 on every return,
  // which is what moves the callers' loops forward even over invalid bytes.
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

// Length of the leading run of ASCII bytes of s, read 64 and then 16 bytes at a time.
std::size_t asciiPrefix(const char* s, std::size_t n) {
  // The invariant of all three loops is that the bytes before i are ASCII, so each may stop early
  // and leave the rest to the next one.
  std::size_t i = 0;
#if defined(LINKLOOM_HTML_SSE2)
  auto load = [&](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
  };
  for (; i + 64 <= n; i += 64) {
    // movemask collects the top bit of each byte, which is set exactly for non-ASCII. The OR of
    // four blocks tells that such a byte exists but not where, so the loop stops and the 16-byte
    // loop finds the place.
    const __m128i any =
        _mm_or_si128(_mm_or_si128(load(i), load(i + 16)), _mm_or_si128(load(i + 32), load(i + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i v = load(i);
    // The lowest set bit belongs to the first non-ASCII byte: a mask of 0b1000 gives i + 3.
    if (const int m = _mm_movemask_epi8(v)) return i + std::countr_zero(static_cast<unsigned>(m));
  }
#endif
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
  // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only start overlong forms, and lead
  // bytes above 0xF4 would exceed U+10FFFF. cp is left untouched whenever 0 is returned.
  if (c0 < 0xC2 || c0 > 0xF4) return 0;
  if (c0 < 0xE0) {
    if (s.size() < 2 || !isContinuation(b(1))) return 0;
    // For C3 A9 this is 0x03 << 6 = 0xC0, plus 0x29, which gives U+00E9.
    cp = (char32_t(c0 & 0x1F) << 6) | (b(1) & 0x3F);
    return 2;
  }
  if (c0 < 0xF0) {
    if (s.size() < 3) return 0;
    // The second byte alone decides the special ranges: E0 A0 80 is U+0800, the lowest code point
    // that needs three bytes, and ED 9F BF is U+D7FF, the last one before the surrogates.
    unsigned char lo = c0 == 0xE0 ? 0xA0 : 0x80, hi = c0 == 0xED ? 0x9F : 0xBF;
    if (b(1) < lo || b(1) > hi || !isContinuation(b(2))) return 0;
    cp = (char32_t(c0 & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return 3;
  }
  if (s.size() < 4) return 0;
  // The same idea for four bytes: F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF, the two ends
  // of the range.
  unsigned char lo = c0 == 0xF0 ? 0x90 : 0x80, hi = c0 == 0xF4 ? 0x8F : 0xBF;
  if (b(1) < lo || b(1) > hi || !isContinuation(b(2)) || !isContinuation(b(3))) return 0;
  cp = (char32_t(c0 & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) | (char32_t(b(2) & 0x3F) << 6) |
       (b(3) & 0x3F);
  return 4;
}

std::string_view repairUTF8(std::string_view text, std::string& storage) {
  // text must not be a view into storage, which is cleared while text is still being read. A
  // repaired result stays valid only as long as storage lives unchanged.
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
      storage.reserve(n);
      repaired = true;
    }
    // Valid bytes are copied in one piece, only when an invalid run or the end is reached. For
    // "a", E2 82, "b" this appends "a" and a space, the loop below skips 82, and copied becomes 3,
    // so "b" follows at the end.
    storage.append(s + copied, i - copied);
    storage.push_back(' ');
    ++i;
    // The run ends at ASCII or at the first sequence that decodes, so a valid character right
    // after broken bytes is kept.
    while (i < n && static_cast<unsigned char>(s[i]) >= 0x80 && decodeUTF8(text.substr(i), cp) == 0)
      ++i;
    copied = i;
  }
  if (!repaired) return text;
  storage.append(s + copied, n - copied);
  return storage;
}

bool isUnicodeSpace(char32_t cp) {
  if (cp < 0x80) return kClass[cp] == kSpace;
  // U+0085 has the category of a control character, so the separator categories below would miss
  // it.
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

std::string_view trimUnicodeSpace(std::string_view text) {
  if (text.empty()) return text;
  const unsigned char first = static_cast<unsigned char>(text.front());
  const unsigned char last = static_cast<unsigned char>(text.back());
  // Quick exit for the case where both end bytes are ASCII and not white space. A high byte at
  // either end may belong to a wide space and needs the loops.
  if (kClass[first] != kSpace && kClass[last] != kSpace && first < 0x80 && last < 0x80) return text;
  char32_t cp;
  // Text made up of white space alone is used up here, and the second loop then does not run.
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
    // Steps back over at most three continuation bytes to find where the last character may start.
    // For "x", C2 A0 start goes from 2 to 1, and the two bytes from there decode to U+00A0.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           isContinuation(static_cast<unsigned char>(text[start])))
      --start;
    std::size_t len = decodeUTF8(text.substr(start), cp);
    // The decoded character must reach exactly to the end. For "x", 80 the search lands on "x",
    // whose length 1 differs from 2, so the stray byte stays.
    if (len != text.size() - start || !isUnicodeSpace(cp)) break;
    text.remove_suffix(len);
  }
  return text;
}

std::string lowerUnicode(std::string_view text) {
  std::string out;
  // Only a first guess: lowering can change the byte length, as with the Kelvin sign, which
  // shrinks from three bytes to one.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // A run of ASCII is copied whole and lowered in place, a loop the compiler vectorises.
    const std::size_t end = i + asciiPrefix(text.data() + i, text.size() - i);
    if (end > i) {
      const std::size_t at = out.size();
      out.append(text, i, end - i);
      for (char* p = out.data() + at; p != out.data() + out.size(); ++p)
        *p = LowerASCIIChar(*p);
      i = end;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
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
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
    i += len;
  }
  return out;
}

bool lowerUnicodeEquals(std::string_view text, std::string_view lower) {
  // Text with any non-ASCII byte needs the full mapping, since such a character can lower to an
  // ASCII letter. Pure ASCII is compared without building a string.
  if (asciiPrefix(text.data(), text.size()) != text.size()) return lowerUnicode(text) == lower;
  return EqualsIgnoreCaseASCII(text, lower);
}

void appendCollapsed(std::string_view text, bool& gap, std::size_t cap, std::string& out) {
  std::size_t len = out.size();
  if (len >= cap || text.empty()) return;
  // The output never outgrows the input plus the space of a carried gap: write in
  // place (with two bytes of scratch room), then cut to size.
  const std::size_t limit = std::min(cap, len + 1 + text.size());
  out.resize(limit + 2);
  char* const d = out.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool g = gap;
#if defined(LINKLOOM_HTML_SSE2)
  std::size_t scalarEnd = 0;  // no block fast path before this index
#endif
  while (i < n && len < limit) {
#if defined(LINKLOOM_HTML_SSE2)
    // Sixteen ASCII bytes whose white space characters stand alone strictly inside the
    // block come out as they are, each white space character as one blank.
    if (i >= scalarEnd && n - i >= 16 && limit - len >= 17) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      const __m128i ws = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('\t' - 1)),
                                                    _mm_cmplt_epi8(v, _mm_set1_epi8('\r' + 1))));
      const unsigned wsBits = static_cast<unsigned>(_mm_movemask_epi8(ws));
      // Falls through to the scalar code if a byte is non-ASCII, if two white space characters are
      // adjacent, or if one sits at either edge, where it could join a run outside the block. With
      // white space at bytes 1 and 2, wsBits is 0b0110 and 0b0110 & 0b0011 is not zero.
      if ((_mm_movemask_epi8(v) | (wsBits & ((wsBits >> 1) | 0x8001u))) == 0) {
        if (g && len > 0) d[len++] = ' ';
        const __m128i out =
            _mm_or_si128(_mm_andnot_si128(ws, v), _mm_and_si128(ws, _mm_set1_epi8(' ')));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + len), out);
        len += 16;
        i += 16;
        g = false;
        continue;
      }
      // Keeps the block test from being repeated at every byte of a block that has just failed it.
      scalarEnd = i + 16;
    }
#endif
    // ASCII bytes one at a time, up to where the next block could start; when none can
    // (too little text or room left, which only shrink), up to the end of the run.
#if defined(LINKLOOM_HTML_SSE2)
    const std::size_t stop = n - i < 16 || limit - len < 17 ? n : std::max(scalarEnd, i + 1);
#else
    const std::size_t stop = n;
#endif
    for (; i < stop && len < limit; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80) break;
      // Branch-free: a pending space goes out before a visible character.
      const bool space = kClass[c] == kSpace;
      // Both writes are made each time and len decides what stays. With "a" written and g set, "b"
      // puts a blank at 1 and itself at 2, and len becomes 3; a white space character leaves len
      // alone and is overwritten later.
      d[len] = ' ';
      len += g && !space && len > 0;
      d[len] = static_cast<char>(c);
      len += !space;
      g = space;
    }
    // Ending on an ASCII byte means that the loop stopped for the next block, not for a character
    // to decode.
    if (i >= n || len >= limit || static_cast<unsigned char>(text[i]) < 0x80) continue;
    std::size_t width;
    if (classAt(text, i, width) == kSpace) {
      g = true;
      i += width;
      continue;
    }
    if (g && len > 0) d[len++] = ' ';
    g = false;
    for (std::size_t j = 0; j < width && len < limit; ++j)
      d[len++] = text[i + j];
    i += width;
  }
  gap = g;
  // A pending space and its character can take len to limit + 1 when one byte was free; the space
  // stays and the character is cut.
  out.resize(std::min(len, limit));
}

std::string collapseWS(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  appendCollapsed(text, gap, std::string::npos, out);
  return out;
}

// Tokens are never empty and hold no white space, so a word that is empty or contains white space
// is not found. Invalid bytes count as part of a token.
bool containsWord(std::string_view list, std::string_view word) {
  std::size_t len;
  for (std::size_t i = 0; i < list.size();) {
    if (classAt(list, i, len) == kSpace) {
      i += len;
      continue;
    }
    const std::size_t start = i;
    while (i < list.size() && classAt(list, i, len) != kSpace)
      i += len;
    if (list.substr(start, i - start) == word) return true;
  }
  return false;
}

std::int64_t countWords(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  std::int64_t words = 0;
  bool inWord = false;
#if defined(LINKLOOM_HTML_SSE2)
  // Sixteen ASCII bytes at a time: a word starts at each word byte whose predecessor
  // is not one. Blocks holding other bytes take the per-character path below.
  const __m128i high = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(v) != 0) {
      const char* blockEnd = p + 16;
      // A character may straddle the block end, so it is decoded against the whole rest of the
      // text and p may pass blockEnd; the next block starts wherever p stands.
      while (p < blockEnd) {
        std::size_t len;
        bool w = classAt(std::string_view(p, static_cast<std::size_t>(end - p)), 0, len) == kWord;
        words += w && !inWord;
        inWord = w;
        p += len;
      }
      continue;
    }
    // Setting bit 0x20 folds upper case onto lower case. Digits are tested on v instead, because
    // the same bit would turn control bytes 0x10 to 0x19 into digits.
    const __m128i lower = _mm_or_si128(v, high);
    const __m128i alpha = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(alpha, digit)));
    // For "ab c" the low bits of m are 0b1011 and m << 1 is 0b10110, which leaves 0b1001: two
    // starts. inWord clears bit 0 when the word began in the block before.
    const unsigned starts = m & ~((m << 1) | (inWord ? 1u : 0u)) & 0xFFFFu;
    words += popcount16(starts);
    inWord = (m >> 15) & 1u;
    p += 16;
  }
#endif
  while (p < end) {
    std::size_t len;
    bool w = classAt(std::string_view(p, static_cast<std::size_t>(end - p)), 0, len) == kWord;
    words += w && !inWord;
    inWord = w;
    p += len;
  }
  return words;
}

}  // namespace spider
