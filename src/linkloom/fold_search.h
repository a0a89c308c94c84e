// Unicode case folding for the results list's search. Portable.
#pragma once

#include <string>
#include <string_view>

namespace linkloom {

// Appends `text` under Unicode case folding to `out` (utf8proc's full folds, so "Über"
// and "über" fold alike and "ß" folds to "ss"). Bytes that are not valid UTF-8 are
// appended as they are.
void appendCaseFolded(std::string& out, std::string_view text);

// `text` under Unicode case folding.
std::string caseFolded(std::string_view text);

}  // namespace linkloom
