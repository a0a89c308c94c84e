#include "spider/html/htmltext.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "spider/base/simd.h"
#include "spider/base/utf8.h"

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

// Class of the character at text[i] and its length in bytes (an invalid piece is one
// "other" character).
unsigned char classAt(std::string_view text, std::size_t i, std::size_t& len) {
  unsigned char k = kClass[static_cast<unsigned char>(text[i])];
  len = 1;
  if (k != kHigh) return k;
  const UTF8Char ch = decodeUTF8(text.substr(i));
  len = ch.Len;
  if (!ch.Valid) return kOther;
  if (isUnicodeSpace(ch.CodePoint)) return kSpace;
  return isWordCP(ch.CodePoint) ? kWord : kOther;
}

}  // namespace

std::string_view repairUTF8(std::string_view text, std::string& storage) {
  if (validUTF8Prefix(text) == text.size()) return text;
  storage = toValidUTF8(text);
  return storage;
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
#if defined(LINKLOOM_SSE2)
  std::size_t scalarEnd = 0;  // no block fast path before this index
#endif
  while (i < n && len < limit) {
#if defined(LINKLOOM_SSE2)
    // Sixteen ASCII bytes whose white space characters stand alone strictly inside the
    // block come out as they are, each white space character as one blank.
    if (i >= scalarEnd && n - i >= 16 && limit - len >= 17) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      const __m128i ws = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('\t' - 1)),
                                                    _mm_cmplt_epi8(v, _mm_set1_epi8('\r' + 1))));
      const unsigned wsBits = static_cast<unsigned>(_mm_movemask_epi8(ws));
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
      scalarEnd = i + 16;
    }
#endif
    // ASCII bytes one at a time, up to where the next block could start; when none can
    // (too little text or room left, which only shrink), up to the end of the run.
#if defined(LINKLOOM_SSE2)
    const std::size_t stop = n - i < 16 || limit - len < 17 ? n : std::max(scalarEnd, i + 1);
#else
    const std::size_t stop = n;
#endif
    for (; i < stop && len < limit; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80) break;
      // Branch-free: a pending space goes out before a visible character.
      const bool space = kClass[c] == kSpace;
      d[len] = ' ';
      len += g && !space && len > 0;
      d[len] = static_cast<char>(c);
      len += !space;
      g = space;
    }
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
#if defined(LINKLOOM_SSE2)
  // Sixteen ASCII bytes at a time: a word starts at each word byte whose predecessor
  // is not one. Blocks holding other bytes take the per-character path below.
  const __m128i high = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(v) != 0) {
      const char* blockEnd = p + 16;
      while (p < blockEnd) {
        std::size_t len;
        bool w = classAt(std::string_view(p, static_cast<std::size_t>(end - p)), 0, len) == kWord;
        words += w && !inWord;
        inWord = w;
        p += len;
      }
      continue;
    }
    const __m128i lower = _mm_or_si128(v, high);
    const __m128i alpha = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(alpha, digit)));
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
