// The cleaning of every text cell the CSV reports write.
#pragma once

#include <string>
#include <string_view>

namespace spider {

// Cleans the text of one report cell: drops invalid UTF-8, the C0 control characters
// other than tab (NUL, ESC, ...), DEL and the C1 controls, turns line breaks into
// blanks and trims white space.
std::string CleanCell(std::string_view text);

// `cell` with an apostrophe in front when a spreadsheet would read the text of a CSV
// file as a formula (a first character "=", "+", "@", their full-width forms, or "-"
// unless the text is a negative number made of digits and dots). A workbook's text
// cell is never a formula and needs no guard.
std::string GuardFormula(std::string cell);

// CleanCell, then GuardFormula: a cell as a CSV file holds it.
std::string CSVSafe(std::string_view text);

}  // namespace spider
