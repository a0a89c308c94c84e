// The one shape of a failure passed as a value: std::expected<T, apperr::Error>.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace apperr {

// A failure: the catalogue code a user is shown and what went wrong, for the log.
struct Error {
  std::string Code;    // an "LL-E" code of the catalogue (codes.h); empty only for a
                       // command-line parser's own message, which the catalogue lacks
  std::string Detail;  // what failed and why; may be empty

  // "CODE: detail", the code alone when there is no detail, the detail alone when
  // there is no code.
  std::string Text() const {
    if (Code.empty()) return Detail;
    return Detail.empty() ? Code : Code + ": " + Detail;
  }

  bool operator==(const Error&) const = default;
};

// The Error of a shown text that begins with its code ("LL-E131: Invalid request header.
// (...)"), for the modules that still report a failure as such a text: the code is kept
// apart and the rest becomes the detail, so that Text() gives the same text again. A
// text without a leading code is kept whole as the code.
inline Error FromCodedText(std::string_view text) {
  constexpr std::size_t kCodeLength = 7;  // "LL-E" and three digits
  if (text.starts_with("LL-E") && text.size() > kCodeLength + 2 &&
      text.substr(kCodeLength, 2) == ": ") {
    return {std::string(text.substr(0, kCodeLength)), std::string(text.substr(kCodeLength + 2))};
  }
  return {std::string(text), ""};
}

}  // namespace apperr
