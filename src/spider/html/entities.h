// HTML character reference decoding by the HTML5 tokenizer's rules.
#pragma once

#include <string>
#include <string_view>

namespace spider {

// Where a reference stands: attribute values keep a legacy name without ";" that is
// followed by "=" or a letter or digit as written ("?a=1&copy=2" stays as it is),
// which text content decodes.
enum class refContext { text, attribute };

// Appends text to out with every character reference decoded: named references from
// the full HTML5 table (the longest matching name wins, legacy names also without ";"),
// decimal and hexadecimal references with ";" optional. Numeric references to 0,
// surrogates or values above U+10FFFF give U+FFFD; 0x80 to 0x9F give the Windows-1252
// character at that position where it has one. Anything that is not a reference is
// copied unchanged.
void appendDecoded(std::string_view text, refContext where, std::string& out);

// Returns text with its character references decoded (see appendDecoded).
std::string decodeEntities(std::string_view text, refContext where);

}  // namespace spider
