// The invariants the HTML scanner keeps whatever the bytes. The fuzz targets abort on a
// broken one; the scanner tests run every committed fuzz input through the same checks,
// in the build with the fast paths and in the one without them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "spider/base/utf8.h"
#include "spider/html/entities.h"
#include "spider/html/htmlparse.h"
#include "spider/html/htmltext.h"

namespace testsupport {

// The page URL of a parse_html fuzz input, picked by its first byte (https, http or
// none); the rest of the input is the body.
inline const std::optional<spider::URL>& FuzzPageURL(std::uint8_t selector) {
  static const std::optional<spider::URL> pages[] = {
      spider::ParseURL("https://example.com/dir/page.html"),
      spider::ParseURL("http://www.example.com/"), std::nullopt};
  return pages[selector % 3];
}

namespace detail {

inline bool validUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const spider::UTF8Char c = spider::decodeUTF8(s.substr(i));
    if (!c.Valid) return false;
    i += c.Len;
  }
  return true;
}

inline bool cleanText(std::string_view s) {
  return validUTF8(s) && spider::trimUnicodeSpace(s) == s && spider::collapseWS(s) == s;
}

inline bool distinctAbsolute(const std::vector<std::string>& links) {
  std::set<std::string_view> seen;
  for (const std::string& l : links)
    if (!(l.starts_with("http://") || l.starts_with("https://")) || !seen.insert(l).second)
      return false;
  return true;
}

}  // namespace detail

// A tail that cannot change what the scan finds (an unclosed comment ends it), long
// enough that every block-wise fast path has whole blocks up to the body's last byte.
inline constexpr std::string_view kInertTail =
    "<!--xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";

// Names the first invariant that ParseHTML(body, page) breaks, or returns an empty
// text: clean text fields, bounded page text, counts that agree, distinct absolute
// links only with a page URL, mixed content only on https pages, and the same record
// when kInertTail follows the body.
inline std::string HTMLInvariantBroken(std::string_view body,
                                       const std::optional<spider::URL>& page) {
  const spider::htmlInfo info = spider::ParseHTML(body, page);
  if (!detail::cleanText(info.Title)) return "Title is not clean text";
  if (!detail::cleanText(info.H1)) return "H1 is not clean text";
  if (!detail::cleanText(info.MetaDesc)) return "MetaDesc is not clean text";
  if (!detail::validUTF8(info.MetaRobots)) return "MetaRobots is not UTF-8";
  if (info.PageText.size() > spider::kHTMLPageTextCap) return "PageText over its cap";
  if (info.MissingAltCount < 0 || info.MissingAltCount > info.ImagesTotal)
    return "MissingAltCount outside 0..ImagesTotal";
  if (info.H1Count < 0 || info.WordCount < 0 || info.MixedContent < 0) return "negative count";
  if (info.WordCount > static_cast<std::int64_t>(body.size())) return "more words than bytes";
  if (!page && !(info.InternalURLs.empty() && info.ExternalURLs.empty()))
    return "links without a page URL";
  if ((!page || page->scheme != "https") && info.MixedContent != 0)
    return "mixed content off https";
  if (!detail::distinctAbsolute(info.InternalURLs)) return "InternalURLs not distinct absolute";
  if (!detail::distinctAbsolute(info.ExternalURLs)) return "ExternalURLs not distinct absolute";
  std::string padded(body);
  padded += kInertTail;
  if (!(spider::ParseHTML(padded, page) == info)) return "an inert tail changes the record";
  return {};
}

// Names the first invariant that the attribute parser or the text helpers break on text,
// or returns an empty text: attribute values are slices of the input and names hold no
// "=" or "/"; decoding keeps valid UTF-8 valid and text without "&" unchanged; repair
// gives valid UTF-8; collapsing white space is idempotent, keeps the word count and
// agrees with appendCollapsed fed in two halves.
inline std::string AttrInvariantBroken(std::string_view text) {
  for (const auto& [name, value] : spider::parseAttrs(text)) {
    if (text.find(value) == std::string_view::npos) return "value not a slice of the input";
    if (name.find('=') != std::string::npos || name.find('/') != std::string::npos)
      return "name holds = or /";
  }
  const bool valid = detail::validUTF8(text);
  for (spider::refContext where : {spider::refContext::text, spider::refContext::attribute}) {
    const std::string decoded = spider::decodeEntities(text, where);
    if (valid && !detail::validUTF8(decoded)) return "decoding broke UTF-8";
    if (text.find('&') == std::string_view::npos && decoded != text)
      return "decoding changed text without references";
  }
  std::string repaired;
  const std::string_view clean = spider::repairUTF8(text, repaired);
  if (!detail::validUTF8(clean)) return "repair left invalid UTF-8";
  const std::string collapsed = spider::collapseWS(clean);
  if (spider::collapseWS(collapsed) != collapsed) return "collapseWS not idempotent";
  if (spider::countWords(collapsed) != spider::countWords(clean))
    return "collapseWS changed the word count";
  if (spider::trimUnicodeSpace(collapsed) != collapsed) return "collapseWS left outer white space";
  std::string head;
  bool gap = false;
  const std::size_t half = clean.size() / 2;
  spider::appendCollapsed(clean.substr(0, half), gap, 64, head);
  spider::appendCollapsed(clean.substr(half), gap, 64, head);
  if ((half == 0 || (clean[half] & 0xC0) != 0x80) &&
      head != std::string_view(collapsed).substr(0, 64))
    return "appendCollapsed in halves differs from collapseWS";
  return {};
}

}  // namespace testsupport
