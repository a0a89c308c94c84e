#include "linkloom/fold_search.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace linkloom {

namespace {

constexpr bool isAsciiUpper(unsigned char c) {
  return c >= 'A' && c <= 'Z';
}

constexpr unsigned char asciiLower(unsigned char c) {
  return isAsciiUpper(c) ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

constexpr unsigned char asciiUpper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

bool hasNonAscii(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) return true;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) & 0x80) return true;
  return false;
}

// The next position at or after `from` holding `c`, or `end`.
const char* nextOf(const char* from, const char* end, unsigned char c) {
  const void* p = std::memchr(from, c, static_cast<std::size_t>(end - from));
  return p ? static_cast<const char*>(p) : end;
}

// Whether the lower-case ASCII `needle` occurs in `hay` ignoring ASCII case. The
// candidates for the first byte come from memchr over both of its cases.
bool asciiFind(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  const auto first = static_cast<unsigned char>(needle[0]);
  const unsigned char firstUp = asciiUpper(first);
  const char* p = hay.data();
  const char* last = hay.data() + (hay.size() - needle.size()) + 1;
  const char* nextLow = nextOf(p, last, first);
  const char* nextUp = firstUp == first ? last : nextOf(p, last, firstUp);
  while (true) {
    const char* at = std::min(nextLow, nextUp);
    if (at == last) return false;
    std::size_t i = 1;
    while (i < needle.size() &&
           asciiLower(static_cast<unsigned char>(at[i])) == static_cast<unsigned char>(needle[i]))
      ++i;
    if (i == needle.size()) return true;
    if (at == nextLow) nextLow = nextOf(at + 1, last, first);
    if (at == nextUp) nextUp = nextOf(at + 1, last, firstUp);
  }
}

void appendFolded(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    if (*p < 0x80) {
      out += static_cast<char>(asciiLower(*p));
      ++p;
      --left;
      continue;
    }
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t used = utf8proc_iterate(p, left, &cp);
    if (used <= 0) {
      out += static_cast<char>(*p);
      ++p;
      --left;
      continue;
    }
    utf8proc_int32_t folded[8];
    int boundclass = 0;
    utf8proc_ssize_t n = utf8proc_decompose_char(cp, folded, 8, UTF8PROC_CASEFOLD, &boundclass);
    if (n <= 0 || n > 8) {
      folded[0] = cp;
      n = 1;
    }
    for (utf8proc_ssize_t k = 0; k < n; ++k) {
      utf8proc_uint8_t buf[4];
      utf8proc_ssize_t m = utf8proc_encode_char(folded[k], buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
    }
    p += used;
    left -= used;
  }
}

}  // namespace

std::string caseFolded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendFolded(out, text);
  return out;
}

foldedFinder::foldedFinder(std::string needle)
    : needle_(std::move(needle)), asciiNeedle_(!hasNonAscii(needle_)) {}

bool foldedFinder::foundIn(std::string_view text) {
  if (needle_.empty()) return true;
  if (asciiNeedle_ && asciiFind(text, needle_)) return true;
  // Folding an ASCII text gives ASCII only, so the ASCII search has the last word.
  if (!hasNonAscii(text)) return false;
  scratch_.clear();
  appendFolded(scratch_, text);
  return scratch_.find(needle_) != std::string::npos;
}

}  // namespace linkloom
