// UTF-8 text rules for every room: reading a character, Unicode white space and Unicode
// lower case, each written once with one rule for bytes that are not valid UTF-8. The
// ASCII-only twins for protocol fields are in ascii.h. All functions are pure and
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace spider {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One character read by decodeUTF8.
struct UTF8Char {
  char32_t CodePoint = 0;  // the code point; kReplacementChar for an invalid piece
  std::uint32_t Len = 0;   // bytes read: 1 to 4, 0 only for empty text
  bool Valid = false;      // false for an invalid piece (and for empty text)
};

// Length of the invalid piece at the start of s, whose first bytes are not a valid UTF-8
// sequence: the longest start of a valid sequence there, or the first byte alone. Each
// piece stands for one U+FFFD, the rule browsers decode by.
std::uint32_t invalidUTF8Length(std::string_view s);

// Reads the character at the start of s. Overlong forms, surrogates, values above
// U+10FFFF and cut sequences are not valid: such bytes are read as one invalid piece
// (invalidUTF8Length) that stands for U+FFFD; callers that keep bytes as they are copy
// the piece unchanged.
inline UTF8Char decodeUTF8(std::string_view s) {
  if (s.empty()) return {};
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  const unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1, true};
  if (c0 >= 0xC2 && c0 <= 0xF4) {
    if (c0 < 0xE0) {
      if (s.size() >= 2 && continuation(b(1))) {
        return {(char32_t(c0 & 0x1F) << 6) | (b(1) & 0x3F), 2, true};
      }
    } else if (c0 < 0xF0) {
      const unsigned char lo = c0 == 0xE0 ? 0xA0 : 0x80, hi = c0 == 0xED ? 0x9F : 0xBF;
      if (s.size() >= 3 && b(1) >= lo && b(1) <= hi && continuation(b(2))) {
        return {(char32_t(c0 & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F), 3,
                true};
      }
    } else {
      const unsigned char lo = c0 == 0xF0 ? 0x90 : 0x80, hi = c0 == 0xF4 ? 0x8F : 0xBF;
      if (s.size() >= 4 && b(1) >= lo && b(1) <= hi && continuation(b(2)) && continuation(b(3))) {
        return {(char32_t(c0 & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
                    (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F),
                4, true};
      }
    }
  }
  return {kReplacementChar, invalidUTF8Length(s), false};
}

// Length of the leading run of ASCII bytes of text.
std::size_t asciiPrefixLength(std::string_view text);

// The offset of the first invalid piece of text (decodeUTF8), or text.size() when all of
// it is valid UTF-8.
std::size_t validUTF8Prefix(std::string_view text);

// text with every invalid piece (invalidUTF8Length) replaced by one U+FFFD, as a browser
// decodes it; valid text comes back unchanged.
std::string toValidUTF8(std::string_view text);

// True for the Unicode White_Space characters (tab to carriage return, space, U+0085,
// U+00A0 and the space, line and paragraph separators).
bool isUnicodeSpace(char32_t cp);

// text without leading and trailing Unicode white space (isUnicodeSpace): page text and
// pasted URLs may be framed by no-break and other wide spaces. Invalid bytes are not white
// space. TrimASCIISpace (ascii.h) is the twin for protocol fields, where only ASCII blanks
// count.
std::string_view trimUnicodeSpace(std::string_view text);

// Appends text with every code point mapped to its simple lower-case form (so "Ä" becomes
// "ä"); invalid bytes are copied unchanged. LowerASCII (ascii.h) is the twin that lowers
// ASCII letters only.
void appendLowerUnicode(std::string_view text, std::string& out);

// text lower-cased as appendLowerUnicode does.
std::string lowerUnicode(std::string_view text);

// True when lowerUnicode(text) equals lower, which must be lower-case ASCII.
bool lowerUnicodeEquals(std::string_view text, std::string_view lower);

}  // namespace spider
