// The checks that keep every header we send inside its own line, the settings'
// "Name: value" header lines, and the check of the proxy address.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "apperr/error.h"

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
// Fails with apperr::kInvalidHeader, the text "LL-E131: Invalid request header.
// (<why>)" naming the header but never quoting its value (it may be a secret).
[[nodiscard]] std::expected<void, apperr::Error> CheckHeader(std::string_view name,
                                                             std::string_view value);

// Parses one settings line "Name: value": the name before the first colon and the
// value after it, each trimmed of blanks and tabs (a CR or LF stays and is refused),
// then checked by CheckHeader.
// Host and Content-Length (any letter case) are refused, as the client sets them
// from the request itself. Fails like CheckHeader; the error never quotes the value.
[[nodiscard]] std::expected<HeaderLine, apperr::Error> ParseHeaderLine(std::string_view line);

// Checks the proxy setting before a run uses it. Trimmed of ASCII white space, it is
// either empty (the environment's proxy applies) or "scheme://[user[:password]@]host
// [:port]" with the scheme http, https, socks5 or socks5h in any letter case, a
// non-empty host (an IPv6 address in brackets), a port of 1 to 65535 when a colon
// follows the host, and no blank or control character anywhere; a path after the host
// is left to the client. Fails with apperr::kInvalidProxy and the fixed
// detail "invalid proxy URL", which never quotes the setting: it may hold a password.
[[nodiscard]] std::expected<void, apperr::Error> CheckProxyURL(std::string_view proxy);

// The form of a settings header line that may be stored or shown: its name (before
// the first colon, trimmed) followed by ": [REDACTED]", as a value may be a secret
// (a bearer token, a cookie). A line without a colon gives "[REDACTED]".
std::string MaskedHeaderLine(std::string_view line);

}  // namespace spider
