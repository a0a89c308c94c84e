// The cleaning of every text cell the CSV reports write.
#pragma once

#include <string>
#include <string_view>

namespace spider {

// Cleans one CSV cell: drops invalid UTF-8 and the C0 control characters other than tab
// (NUL, ESC, ...), turns line breaks into blanks, trims white
// space, and puts an apostrophe in front of text a spreadsheet would read as a formula
// (a first character "=", "+", "@", their full-width forms, or "-" unless the text is
// a negative number made of digits and dots).
std::string CSVSafe(std::string_view text);

}  // namespace spider
