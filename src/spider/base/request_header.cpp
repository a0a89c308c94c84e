#include "spider/base/request_header.h"

#include <array>

#include "apperr/codes.h"
#include "spider/base/ascii.h"

namespace spider {
namespace {

bool isTokenChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The view's length leaves out the literal's terminating null, so a NUL byte is not found and
  // counts as invalid.
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// Optional white space around a header value: blanks and tabs, never CR or LF.
std::string_view trimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

std::unexpected<apperr::Error> invalidHeader(std::string_view why) {
  return std::unexpected(apperr::WithReason(apperr::kInvalidHeader, why));
}

// The proxy kinds the client speaks; socks5 is sent as socks5h (see NewHTTPClient).
constexpr std::array<std::string_view, 4> kProxySchemes = {"http", "https", "socks5", "socks5h"};

bool isProxyScheme(std::string_view scheme) {
  for (std::string_view known : kProxySchemes) {
    if (EqualsIgnoreCaseASCII(scheme, known)) return true;
  }
  return false;
}

// ":" and a decimal port from 1 to 65535.
bool isPortPart(std::string_view s) {
  if (s.size() < 2 || s.size() > 6 || s.front() != ':') return false;
  long port = 0;
  for (unsigned char c : s.substr(1)) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535;
}

// The host and port of a proxy's authority (userinfo already removed).
bool isProxyHostPort(std::string_view hostPort) {
  if (hostPort.starts_with('[')) {
    const std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (unsigned char c : hostPort.substr(1, close - 1)) {
      const bool hex = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
      if (!hex && c != ':' && c != '.') return false;
    }
    const std::string_view port = hostPort.substr(close + 1);
    return port.empty() || isPortPart(port);
  }
  const std::size_t colon = hostPort.find(':');
  const std::string_view host = hostPort.substr(0, colon);
  if (host.empty() || host.find_first_of("[]") != std::string_view::npos) return false;
  return colon == std::string_view::npos || isPortPart(hostPort.substr(colon));
}

}  // namespace

std::expected<void, apperr::Error> CheckHeader(std::string_view name, std::string_view value) {
  if (name.empty()) return invalidHeader("a header needs a name");
  for (unsigned char c : name) {
    if (!isTokenChar(c)) {
      // The name is only quoted when it is printable, so the error stays one line.
      bool printable = true;
      for (unsigned char n : name)
        printable = printable && n >= 0x20 && n < 0x7F;
      return invalidHeader(printable ? "\"" + std::string(name) + "\" is not a valid header name"
                                     : std::string("a header name holds a control character"));
    }
  }
  for (unsigned char c : value) {
    if (isControl(c) && c != '\t') {
      return invalidHeader(std::string(name) +
                           ": the value holds a control character such as CR or LF");
    }
  }
  return {};
}

std::expected<HeaderLine, apperr::Error> ParseHeaderLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return invalidHeader("a line without \"Name: value\"");
  HeaderLine h{std::string(trimOWS(line.substr(0, colon))),
               std::string(trimOWS(line.substr(colon + 1)))};
  if (auto checked = CheckHeader(h.Name, h.Value); !checked)
    return std::unexpected(std::move(checked.error()));
  const std::string lower = LowerASCII(h.Name);
  if (lower == "host" || lower == "content-length") {
    return invalidHeader(h.Name + " is set by the client and cannot be given");
  }
  return h;
}

std::expected<void, apperr::Error> CheckProxyURL(std::string_view proxy) {
  const std::string_view text = TrimASCIISpace(proxy);
  if (text.empty()) return {};
  const auto invalid = [] {
    return std::unexpected(apperr::Error{std::string(apperr::kInvalidProxy), "invalid proxy URL"});
  };
  for (unsigned char c : text) {
    if (isControl(c) || c == ' ') return invalid();
  }
  const std::size_t separator = text.find("://");
  if (separator == std::string_view::npos || !isProxyScheme(text.substr(0, separator)))
    return invalid();
  std::string_view authority = text.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  if (!isProxyHostPort(authority)) return invalid();
  return {};
}

std::string MaskedHeaderLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return "[REDACTED]";
  return std::string(TrimASCIISpace(line.substr(0, colon))) + ": [REDACTED]";
}

}  // namespace spider
