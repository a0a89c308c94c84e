// Case-insensitive substring search under Unicode case folding, without allocating per
// searched text: ASCII texts are compared in place, others are folded into one reused
// buffer. Portable.
#pragma once

#include <string>
#include <string_view>

namespace linkloom {

// `text` under Unicode case folding (utf8proc's simple and full folds, so "Über" and
// "über" fold alike and "ß" folds to "ss"). Bytes that are not valid UTF-8 stay as they are.
std::string caseFolded(std::string_view text);

// Finds one folded needle in many texts. Not thread-safe: it keeps a scratch buffer.
class foldedFinder {
 public:
  // `needle` is searched for as given; pass the result of caseFolded.
  explicit foldedFinder(std::string needle);

  // Whether the needle occurs in `text` once both are case-folded; an empty needle
  // occurs everywhere.
  bool foundIn(std::string_view text);

 private:
  std::string needle_;
  bool asciiNeedle_ = true;
  std::string scratch_;
};

}  // namespace linkloom
