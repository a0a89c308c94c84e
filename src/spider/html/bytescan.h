// Byte scanning of page text: the searches the scanner repeats at every tag and text
// run. Each has an SSE2 fast path over blocks of sixteen bytes and a plain twin that
// gives the same answers; simd.h says which are compiled.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "spider/base/simd.h"

namespace spider {

// Byte classes of tag text: tag space, "/" and "=".
enum : unsigned char { kTagSpace = 1, kSlash = 2, kEquals = 4 };

constexpr std::array<unsigned char, 256> makeTagClasses() {
  std::array<unsigned char, 256> t{};
  for (char c : {' ', '\t', '\n', '\f', '\r'})
    t[static_cast<unsigned char>(c)] = kTagSpace;
  t['/'] = kSlash;
  t['='] = kEquals;
  return t;
}
inline constexpr std::array<unsigned char, 256> kTagClass = makeTagClasses();

// True when c belongs to one of classes.
inline bool hasClass(char c, unsigned char classes) {
  return (kTagClass[static_cast<unsigned char>(c)] & classes) != 0;
}

// First c in [p, end), or end. Inline, for the short distances inside tags where a
// library call costs more than the search.
inline const char* findByte(const char* p, const char* end, char c) {
#if defined(LINKLOOM_SSE2)
  const __m128i want = _mm_set1_epi8(c);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(v, want)))
      return p + std::countr_zero(static_cast<unsigned>(m));
  }
#endif
  // Eight bytes at a time by the zero-byte test on the bytes XOR c.
  const std::uint64_t ones = 0x0101010101010101ull, pattern = ones * static_cast<unsigned char>(c);
  for (; end - p >= 8; p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    w ^= pattern;
    if (const std::uint64_t hit = (w - ones) & ~w & (ones << 7))
      return p + std::countr_zero(hit) / 8;
  }
  for (; p < end; ++p)
    if (*p == c) return p;
  return end;
}

// True when c occurs in s.
inline bool containsByte(std::string_view s, char c) {
  return findByte(s.data(), s.data() + s.size(), c) != s.data() + s.size();
}

// findByte for a text that may be read up to limit (>= end): whole blocks of sixteen
// bytes while they lie before limit, so that short ranges take no byte loop.
inline const char* findByteBefore(const char* p, const char* end,
                                  [[maybe_unused]] const char* limit, char c) {
#if defined(LINKLOOM_SSE2)
  const __m128i want = _mm_set1_epi8(c);
  for (; p < end && limit - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(v, want))) {
      const char* hit = p + std::countr_zero(static_cast<unsigned>(m));
      return hit < end ? hit : end;
    }
  }
  if (p >= end) return end;
#endif
  return findByte(p, end, c);
}

// Length of the name at t[i, t.size()): up to the first byte of the classes in stops
// (tag space and "/" for a tag name, "=" as well for an attribute name) or the end,
// reading up to limit (>= the end of t). ascii gets whether the name is all ASCII.
inline std::size_t nameLength(std::string_view t, std::size_t i, [[maybe_unused]] const char* limit,
                              unsigned char stops, bool& ascii) {
  const std::size_t n = t.size();
#if defined(LINKLOOM_SSE2)
  if (limit - (t.data() + i) >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + i));
    const __m128i ctl = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\v')),
                                         _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('\t' - 1)),
                                                       _mm_cmplt_epi8(v, _mm_set1_epi8('\r' + 1))));
    __m128i stop = _mm_or_si128(_mm_or_si128(ctl, _mm_cmpeq_epi8(v, _mm_set1_epi8(' '))),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8('/')));
    if (stops & kEquals) stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('=')));
    const unsigned found =
        static_cast<unsigned>(_mm_movemask_epi8(stop)) | (n - i < 16 ? ~0u << (n - i) : 0u);
    if (found != 0) {
      const unsigned len = static_cast<unsigned>(std::countr_zero(found));
      ascii = (static_cast<unsigned>(_mm_movemask_epi8(v)) & ((1u << len) - 1)) == 0;
      return len;
    }
  }
#endif
  unsigned char bits = 0;
  std::size_t k = i;
  for (; k < n && !hasClass(t[k], stops); ++k)
    bits |= t[k];
  ascii = (bits & 0x80) == 0;
  return k - i;
}

// Index of the ">" that ends the tag whose text starts at text[from], skipping ">"
// inside quoted runs (a double or single quote up to the next of the same); npos when
// there is none.
std::size_t findTagEnd(std::string_view text, std::size_t from);

// Where the first "</" + name (name in lower case, matched in any letter case) at or
// after text[from] starts, and the index just past the ">" after it; npos for both
// when either is missing. This is how the content of a raw-text or text-only element
// is found.
struct endTagAt {
  std::size_t Start, Next;
};
endTagAt findEndTag(std::string_view text, std::size_t from, std::string_view name);

// One text run from text[pos] up to the next "<" (or the end). A plain run (ASCII
// without "&", the usual case) gets its word count and blank flag in the same pass
// that finds its end; other runs are left to the general path.
struct textRun {
  std::size_t end;
  bool plain = true;
  bool blank = true;       // only white space (plain runs)
  std::int64_t words = 0;  // plain runs
};
textRun scanTextRun(std::string_view text, std::size_t pos);

// ASCII classes for text runs: 1 for white space, 2 for letters and digits, else 0.
constexpr unsigned char asciiClass(unsigned char c) {
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return 2;
  return 0;
}

}  // namespace spider
