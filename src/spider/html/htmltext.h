// Text rules of the HTML scanner over the UTF-8 rules of base/utf8.h: repair of invalid
// text, white space collapsing, word counting and tokens. All functions are pure and
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace spider {

// Returns text with every invalid piece of UTF-8 (invalidUTF8Length) replaced by one
// U+FFFD, as a browser decodes the page, so an href's bytes end up percent-encoded as a
// browser requests them. Valid text is returned as it is, without copying; otherwise the
// repaired copy is built in storage and a view of it is returned.
std::string_view repairUTF8(std::string_view text, std::string& storage);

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
