// Tag names: which of the tags the scanner acts on a tag's text names.
#pragma once

#include <cstddef>
#include <string_view>

namespace spider {

// The tags the scanner acts on; every other name is other.
enum class tagKind {
  other,
  a,
  base,
  h1,
  img,
  link,
  meta,
  title,
  textarea,
  script,
  style,
  noscript,
  svg
};

// The kind of the tag whose text (after "<" or "</", trimmed) is tag, its name matched
// in any letter case (Unicode simple lower case, so the Kelvin sign reads as "k"). k
// gets the length of the name, which ends at a tag space, "/" or the end; bytes up to
// limit (>= the end of tag) may be read.
tagKind tagKindOf(std::string_view tag, const char* limit, std::size_t& k);

// True for the raw-text elements script, style, noscript and svg, whose content is
// skipped up to their end tag.
constexpr bool isRawText(tagKind k) {
  return k == tagKind::script || k == tagKind::style || k == tagKind::noscript || k == tagKind::svg;
}

// True for title and textarea, whose content is text up to their end tag: no tag or
// comment starts inside them, but character references are read.
constexpr bool isTextOnly(tagKind k) {
  return k == tagKind::title || k == tagKind::textarea;
}

// The lower-case name of a raw-text or text-only element.
std::string_view rawTagName(tagKind k);

}  // namespace spider
