#include "spider/html/htmlparse.h"

#include <cstring>

#include "spider/base/utf8.h"
#include "spider/html/bytescan.h"
#include "spider/html/pagefacts.h"
#include "spider/html/tagname.h"

namespace spider {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// trimUnicodeSpace with a fast answer for the usual tag text, which starts and ends with a
// visible ASCII character.
std::string_view trimTag(std::string_view t) {
  if (!t.empty()) {
    const unsigned char a = static_cast<unsigned char>(t.front());
    const unsigned char b = static_cast<unsigned char>(t.back());
    if (a > ' ' && a < 0x80 && b > ' ' && b < 0x80) return t;
  }
  return trimUnicodeSpace(t);
}

// The main loop: one forward pass that splits the text into text runs, comments, tags
// and skipped raw-text content, and hands runs and tags to facts in order; the content
// of a title or textarea is one text run up to its end tag. It stops early, keeping
// what was found, at a comment without "-->", a tag without ">" and a raw-text or
// text-only element without its end tag.
void scan(std::string_view text, pageFacts& facts) {
  const char* s = text.data();
  const std::size_t n = text.size();
  const char* const limit = s + n;
  std::size_t pos = 0;
  while (pos < n) {
    if (s[pos] != '<') {
      pos = facts.addText(pos);
      continue;
    }
    // An end tag only matters while a title or h1 is being captured; otherwise only
    // its end needs finding.
    if (pos + 1 < n && s[pos + 1] == '/' && !facts.capturing()) {
      const std::size_t gt = findTagEnd(text, pos + 1);
      if (gt == npos) return;
      pos = gt + 1;
      continue;
    }
    if (n - pos >= 4 && s[pos + 1] == '!' && std::memcmp(s + pos, "<!--", 4) == 0) {
      const std::size_t close = text.find("-->", pos + 4);
      if (close == npos) return;
      pos = close + 3;
      continue;
    }
    const std::size_t gt = findTagEnd(text, pos + 1);
    if (gt == npos) return;
    std::string_view tag = trimTag(text.substr(pos + 1, gt - pos - 1));
    pos = gt + 1;
    if (tag.empty() || tag[0] == '!' || tag[0] == '?') continue;
    const bool endTag = tag[0] == '/';
    if (endTag) tag = trimTag(tag.substr(1));
    std::size_t k;
    const tagKind kind = tagKindOf(tag, limit, k);
    if (kind == tagKind::other) continue;
    const std::string_view attrs = tag.substr(k);
    if (endTag) {
      facts.endTag(kind);
    } else if (isRawText(kind)) {
      facts.rawTextTag(kind, attrs);
      const std::string_view trimmed = trimUnicodeSpace(attrs);
      if (!trimmed.empty() && trimmed.back() == '/') continue;
      pos = findEndTag(text, pos, rawTagName(kind)).Next;
      if (pos == npos) return;
    } else if (isTextOnly(kind)) {
      const endTagAt end = findEndTag(text, pos, rawTagName(kind));
      if (end.Next == npos) return;
      facts.startTag(kind, attrs);
      if (end.Start > pos) facts.addTextOnly(text.substr(pos, end.Start - pos));
      facts.endTag(kind);
      pos = end.Next;
    } else {
      facts.startTag(kind, attrs);
    }
  }
}

}  // namespace

htmlInfo ParseHTML(std::string_view body, const std::optional<URL>& pageURL) {
  std::string repaired;
  const std::string_view text = repairUTF8(body, repaired);
  pageFacts facts(text, pageURL);
  scan(text, facts);
  return facts.finish();
}

}  // namespace spider
