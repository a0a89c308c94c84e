/*
 * Decides whether a header name and value may be sent, and parses settings lines into such pairs.
 * ParseHeaderLine splits and trims, then relies on CheckHeader for the character rules before it
 * refuses the names the client sets itself. Errors come back as one line of text without the
 * value.
 */
#include "spider/base/request_header.h"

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

// Optional white space around a header value: blanks and tabs, never CR or LF.
std::string_view trimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

std::string invalid(std::string_view why) {
  return apperr::Format(apperr::kInvalidHeader) + " (" + std::string(why) + ")";
}

}  // namespace

std::optional<std::string> CheckHeader(std::string_view name, std::string_view value) {
  if (name.empty()) return invalid("a header needs a name");
  for (unsigned char c : name) {
    if (!isTokenChar(c)) {
      // The name is only quoted when it is printable, so the error stays one line.
      bool printable = true;
      // The whole name is tested, not just the bad character: \"X Token\" is quoted, while a name
      // with CR LF gets the general message.
      for (unsigned char n : name)
        printable = printable && n >= 0x20 && n < 0x7F;
      return invalid(printable ? "\"" + std::string(name) + "\" is not a valid header name"
                               : std::string("a header name holds a control character"));
    }
  }
  // unsigned char matters: as negative chars, UTF-8 bytes from 0x80 up would fall below 0x20 and
  // be refused.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      return invalid(std::string(name) + ": the value holds a control character such as CR or LF");
    }
  }
  return std::nullopt;
}

std::expected<HeaderLine, std::string> ParseHeaderLine(std::string_view line) {
  // Only the first colon splits, so \"X-Time: 12:30\" keeps the value \"12:30\".
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos)
    return std::unexpected(invalid("a line without \"Name: value\""));
  HeaderLine h{std::string(trimOWS(line.substr(0, colon))),
               std::string(trimOWS(line.substr(colon + 1)))};
  if (std::optional<std::string> err = CheckHeader(h.Name, h.Value)) return std::unexpected(*err);
  const std::string lower = LowerASCII(h.Name);
  if (lower == "host" || lower == "content-length") {
    return std::unexpected(invalid(h.Name + " is set by the client and cannot be given"));
  }
  return h;
}

}  // namespace spider
