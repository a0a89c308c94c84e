// Unicode text helpers of the HTML scanner: UTF-8 decoding and repair, white space,
// letter case and word counting. All functions are pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace spider {

// Decodes the UTF-8 sequence at the start of s. Returns its length in bytes (1 to 4)
// and stores the code point in cp, or returns 0 when the bytes there are not a valid
// sequence (overlong forms, surrogates and values above U+10FFFF included) or s is
// empty.
std::size_t decodeUTF8(std::string_view s, char32_t& cp);

// Returns text with every run of bytes that is not valid UTF-8 replaced by one space.
// Valid text is returned as it is, without copying; otherwise the repaired copy is
// built in storage and a view of it is returned.
std::string_view repairUTF8(std::string_view text, std::string& storage);

// True for the Unicode White_Space characters (tab to carriage return, space, U+0085,
// U+00A0 and the space, line and paragraph separators).
bool isUnicodeSpace(char32_t cp);

// text without leading and trailing Unicode white space (isUnicodeSpace): page text
// may be framed by no-break and other wide spaces. TrimASCIISpace (base/ascii.h) is the
// twin for protocol fields, where only ASCII blanks count.
std::string_view trimUnicodeSpace(std::string_view text);

// text with every code point mapped to its simple lower-case form (so "Ä" becomes
// "ä"); bytes that are not valid UTF-8 are copied unchanged. LowerASCII (base/ascii.h)
// is the twin that lowers ASCII letters only.
std::string lowerUnicode(std::string_view text);

// True when lowerUnicode(text) equals lower, which must be lower-case ASCII.
bool lowerUnicodeEquals(std::string_view text, std::string_view lower);

// Splits text at runs of Unicode white space and joins the pieces with single spaces;
// leading and trailing white space is dropped.
std::string collapseWS(std::string_view text);

// Number of words in text: maximal runs of Unicode letters and decimal digits. Every
// other character, and every byte that is not valid UTF-8, separates words.
std::int64_t countWords(std::string_view text);

// True when word equals one of the Unicode-white-space-separated tokens of list exactly.
bool containsWord(std::string_view list, std::string_view word);

// Appends text to out the way collapseWS joins it, stopping once out holds cap bytes
// (the cut may fall inside a multi-byte character). gap carries the state between calls:
// true when white space was seen and not yet written. Start with gap false and an
// empty out; a final gap is never written.
void appendCollapsed(std::string_view text, bool& gap, std::size_t cap, std::string& out);

}  // namespace spider
