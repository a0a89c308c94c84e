#include "spider/html/bytescan.h"

#include "spider/base/ascii.h"

namespace spider {

constexpr std::size_t npos = std::string_view::npos;

std::size_t findTagEnd(std::string_view text, std::size_t from) {
  const char* s = text.data();
  const char* const end = s + text.size();
  const char* p = s + from;
  char quote = 0;
#if defined(LINKLOOM_SSE2)
  // Each block is loaded once; its quotes and ">" are then taken in order from bit masks.
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned gt =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('>'))));
    const unsigned dq =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
    const unsigned sq =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\''))));
    unsigned events = gt | dq | sq;
    while (events != 0) {
      if (quote != 0) {
        const unsigned closing = (quote == '"' ? dq : sq) & events;
        if (closing == 0) break;
        const unsigned bit = closing & (~closing + 1);
        events &= ~(bit | (bit - 1));
        quote = 0;
        continue;
      }
      const unsigned bit = events & (~events + 1);
      if (gt & bit) return static_cast<std::size_t>(p - s) + std::countr_zero(bit);
      quote = (dq & bit) ? '"' : '\'';
      events &= events - 1;
    }
  }
#endif
  for (; p < end; ++p) {
    const char c = *p;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '>') {
      return static_cast<std::size_t>(p - s);
    } else if (c == '"' || c == '\'') {
      quote = c;
    }
  }
  return npos;
}

endTagAt findEndTag(std::string_view text, std::size_t from, std::string_view name) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t i = from;
  for (;;) {
    const void* lt = i < n ? std::memchr(s + i, '<', n - i) : nullptr;
    if (lt == nullptr) return {npos, npos};
    i = static_cast<const char*>(lt) - s;
    if (n - i >= 2 + name.size() && s[i + 1] == '/' &&
        EqualsIgnoreCaseASCII(text.substr(i + 2, name.size()), name)) {
      const std::size_t after = i + 2 + name.size();
      const void* gt = std::memchr(s + after, '>', n - after);
      if (gt == nullptr) return {npos, npos};
      return {i, static_cast<std::size_t>(static_cast<const char*>(gt) - s + 1)};
    }
    ++i;
  }
}

textRun scanTextRun(std::string_view text, std::size_t pos) {
  const char* s = text.data();
  const std::size_t n = text.size();
  textRun r{n};
  const char* p = s + pos;
  const char* const end = s + n;
  bool inWord = false;
#if defined(LINKLOOM_SSE2)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned lt =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('<'))));
    const unsigned inRun = lt ? (1u << std::countr_zero(lt)) - 1 : 0xFFFFu;
    const unsigned special = static_cast<unsigned>(
        _mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('&'))));
    if (special & inRun) {
      r.plain = false;
      break;
    }
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i alpha = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                       _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('\t' - 1)),
                                                     _mm_cmplt_epi8(v, _mm_set1_epi8('\r' + 1))));
    const unsigned word =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(alpha, digit))) & inRun;
    const unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(space));
    // A word starts at each word byte whose predecessor is not one.
    r.words += popcount16(word & ~((word << 1) | (inWord ? 1u : 0u)) & 0xFFFFu);
    if (~spaces & inRun) r.blank = false;
    if (lt) {
      r.end = static_cast<std::size_t>(p - s) + std::countr_zero(lt);
      return r;
    }
    inWord = (word >> 15) & 1u;
    p += 16;
  }
#endif
  for (; r.plain && p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '<') {
      r.end = static_cast<std::size_t>(p - s);
      return r;
    }
    if (c >= 0x80 || c == '&') {
      r.plain = false;
      break;
    }
    const unsigned char k = asciiClass(c);
    r.words += k == 2 && !inWord;
    inWord = k == 2;
    r.blank = r.blank && k == 1;
  }
  const void* lt = p < end ? std::memchr(p, '<', static_cast<std::size_t>(end - p)) : nullptr;
  r.end = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - s) : n;
  return r;
}

}  // namespace spider
