#include "linkloom/fold_search.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

#include "spider/base/ascii.h"
#include "spider/base/utf8.h"

namespace linkloom {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// Lower-cases eight ASCII bytes: a byte's high bit is set after adding (0x80 - 'A') when
// it is 'A' or above, and after adding (0x80 - 'Z' - 1) when it is above 'Z'; where the
// two differ, the byte is a capital and gets 0x20 added.
constexpr std::uint64_t lowerASCIIWord(std::uint64_t word) {
  const std::uint64_t atLeastA = word + (0x80 - 'A') * kOnes;
  const std::uint64_t aboveZ = word + (0x80 - 'Z' - 1) * kOnes;
  return word | (((atLeastA ^ aboveZ) & kHighBits) >> 2);
}

}  // namespace

void appendCaseFolded(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // A run of ASCII bytes is copied and lower-cased in one pass.
    const std::size_t at = out.size();
    std::size_t copied = 0;
    out.resize_and_overwrite(at + static_cast<std::size_t>(end - p), [&](char* d, std::size_t) {
      char* w = d + at;
      while (end - p >= 8) {  // eight ASCII bytes at a time
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & kHighBits) break;
        word = lowerASCIIWord(word);
        std::memcpy(w, &word, 8);
        p += 8;
        w += 8;
      }
      while (p < end && *p < 0x80)
        *w++ = spider::LowerASCIIChar(static_cast<char>(*p++));
      copied = static_cast<std::size_t>(w - (d + at));
      return at + copied;
    });
    if (copied > 0) continue;
    const spider::UTF8Char ch = spider::decodeUTF8(
        std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)));
    if (!ch.Valid) {
      out.append(reinterpret_cast<const char*>(p), ch.Len);
      p += ch.Len;
      continue;
    }
    const auto cp = static_cast<utf8proc_int32_t>(ch.CodePoint);
    utf8proc_int32_t folded[8];
    int boundclass = 0;
    utf8proc_ssize_t n = utf8proc_decompose_char(cp, folded, 8, UTF8PROC_CASEFOLD, &boundclass);
    if (n <= 0 || n > 8) {
      folded[0] = cp;
      n = 1;
    }
    for (utf8proc_ssize_t k = 0; k < n; ++k) {
      utf8proc_uint8_t buf[4];
      const utf8proc_ssize_t m = utf8proc_encode_char(folded[k], buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
    }
    p += ch.Len;
  }
}

std::string caseFolded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendCaseFolded(out, text);
  return out;
}

}  // namespace linkloom
