// The checks that keep every header we send inside its own line, and the settings'
// "Name: value" header lines.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace spider {

// One request header taken from the settings.
struct HeaderLine {
  std::string Name;
  std::string Value;

  bool operator==(const HeaderLine&) const = default;
};

// Checks a header before it is sent: the name must be a non-empty HTTP token (letters,
// digits and !#$%&'*+-.^_`|~) and the value must hold no control character other than
// the horizontal tab, so no CR, LF or NUL can end the line or start another request.
// Returns "LL-E131: Invalid request header. (<why>)" naming the header but never
// quoting its value (it may be a secret), or nullopt when the header may be sent.
std::optional<std::string> CheckHeader(std::string_view name, std::string_view value);

// Parses one settings line "Name: value": the name before the first colon and the
// value after it, each trimmed of blanks and tabs (a CR or LF stays and is refused),
// then checked by CheckHeader.
// Host and Content-Length (any letter case) are refused, as the client sets them
// from the request itself. The error text never quotes the value.
std::expected<HeaderLine, std::string> ParseHeaderLine(std::string_view line);

}  // namespace spider
