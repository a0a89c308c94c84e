// ASCII text helpers for protocol and file-format fields (HTTP headers, robots.txt
// lines, sitemap heads), where only ASCII letters and blanks have a meaning.
#pragma once

#include <string>
#include <string_view>

namespace spider {

// The text without leading and trailing ASCII white space (blank, tab, line feed, carriage
// return, vertical tab, form feed). A view into the argument.
std::string_view TrimASCIISpace(std::string_view text);

// A copy of the text with ASCII letters lower-cased; every other byte is unchanged.
std::string LowerASCII(std::string_view text);

}  // namespace spider
