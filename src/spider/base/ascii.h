// ASCII text helpers for protocol and file-format fields (HTTP headers, robots.txt
// lines, sitemap heads, URL schemes and hosts, setting keys), where only ASCII letters
// and blanks have a meaning. Every other byte, UTF-8 included, is kept and compared as
// it is; the Unicode-aware twins for visible page text (trimUnicodeSpace, lowerUnicode)
// live in utf8.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace spider {

// c lower-cased when it is an ASCII capital letter (A-Z); every other byte unchanged.
constexpr char LowerASCIIChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when a and b have the same length and are equal once ASCII letters are
// lower-cased on both sides; bytes other than ASCII letters must match exactly.
constexpr bool EqualsIgnoreCaseASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerASCIIChar(a[i]) != LowerASCIIChar(b[i])) return false;
  }
  return true;
}

// True when text begins with prefix under the comparison of EqualsIgnoreCaseASCII.
constexpr bool StartsWithIgnoreCaseASCII(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoreCaseASCII(text.substr(0, prefix.size()), prefix);
}

// The text without leading and trailing ASCII white space (blank, tab, line feed, carriage
// return, vertical tab, form feed). A view into the argument.
std::string_view TrimASCIISpace(std::string_view text);

// A copy of the text with ASCII letters lower-cased; every other byte is unchanged.
std::string LowerASCII(std::string_view text);

}  // namespace spider
