// The HTML scanner: one forward pass over a page that collects what the audit needs.
// It is a small tag scanner, not a conforming HTML parser: it builds no tree, knows
// nothing of implied or misnested elements and never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spider/html/htmltext.h"
#include "spider/url/url.h"

namespace spider {

// Bytes of raw text runs gathered for the visible text; the run that crosses the cap
// is kept whole, nothing after it.
inline constexpr std::size_t kHTMLTextBufferCap = 65536;
// Bytes of visible text kept in htmlInfo::PageText.
inline constexpr std::size_t kHTMLPageTextCap = 4096;

// What ParseHTML found in one page. Text fields are entity-decoded with white space
// collapsed, except Canonical when it could not be resolved (then the decoded,
// trimmed attribute).
struct htmlInfo {
  std::string Title;     // first title element with non-empty text
  std::string MetaDesc;  // first non-empty meta description
  std::string H1;        // first h1 element with non-empty text
  std::int64_t H1Count = 0;
  std::string Canonical;                  // target of the first canonical link tag
  std::string MetaRobots;                 // robots and googlebot meta contents joined by ", "
  std::vector<std::string> InternalURLs;  // distinct same-site links, first appearance order
  std::vector<std::string> ExternalURLs;  // distinct other-site links, first appearance order
  std::int64_t ImagesTotal = 0;
  std::int64_t MissingAltCount = 0;  // img tags whose alt is absent or blank
  std::int64_t MixedContent = 0;     // plain-http resources on an https page
  std::int64_t WordCount = 0;        // words of the visible text
  std::string PageText;              // first kHTMLPageTextCap bytes of the visible text

  friend bool operator==(const htmlInfo&, const htmlInfo&) = default;
};

// Scans body, the raw bytes of a page whose final URL parsed as pageURL (nullopt when
// it did not parse: then no links are listed, the canonical link stays unresolved and
// nothing counts as mixed content). Bytes that are not valid UTF-8 read as U+FFFD, one
// per invalid piece, as a browser reads them. The content of a title or textarea is
// text up to its end tag. The scan ends early at an unclosed comment, a tag without ">"
// or an unclosed script, style, noscript, svg, title or textarea element, keeping what
// was found before.
htmlInfo ParseHTML(std::string_view body, const std::optional<URL>& pageURL);

// Parses the attribute part of a tag into a map from lower-case attribute name to raw
// (not entity-decoded) value; a later duplicate replaces an earlier one. Values may be
// double-quoted, single-quoted or bare (a bare value runs to the next tag space, so
// "/" and ">" belong to it); a name without "=" gets an empty value.
std::unordered_map<std::string, std::string> parseAttrs(std::string_view text);

// True for the characters that separate tag names and attributes: space, tab, line
// feed, form feed and carriage return.
constexpr bool isTagSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace spider
