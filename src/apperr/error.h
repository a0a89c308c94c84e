// The one shape of a failure passed as a value: std::expected<T, apperr::Error>.
#pragma once

#include <string>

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

}  // namespace apperr
