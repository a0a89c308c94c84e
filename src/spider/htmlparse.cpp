/*
 * Reads a page in one forward pass and gathers its title, first heading, links, meta data, image
 * and mixed-content counts, and visible text. ParseHTML repairs the bytes first, and scan then
 * cuts the text into runs, comments and tags: runs go to addText, tags to startElement and
 * endElement, which share the capture flags and buffers. Nothing is copied up front, so tag names,
 * attributes and seen hrefs are views into the text, which has to outlive the scanner. Entities
 * stay encoded in the buffers until an end tag or finish decodes them. finish runs last and once,
 * because it moves the result out.
 */
#include "spider/htmlparse.h"

#include <cstring>
#include <deque>
#include <initializer_list>
#include <unordered_set>

#include "spider/entities.h"
#include "spider/normalize.h"

namespace spider {
namespace {

constexpr std::size_t npos = std::string_view::npos;

enum class tagKind { other, a, h1, img, link, meta, title, script, style, noscript, svg };

// Folds only a, so lower has to be in lower case already. Bytes from 0x80 on must match exactly.
bool asciiIEquals(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(a[i]);
    if (c >= 'A' && c <= 'Z') c += 32;
    if (c != static_cast<unsigned char>(lower[i])) return false;
  }
  return true;
}

bool hasHighByte(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// The kind of a tag from its name, in any letter case.
tagKind classifyTag(std::string_view name) {
  std::string lowered;
  // A few non-ASCII letters have an ASCII lower case: the Kelvin sign U+212A becomes "k", so "lin"
  // plus that sign is still link. Plain ASCII names skip the allocation. The lowered string has to
  // stay in this scope because name then points into it.
  if (hasHighByte(name)) {
    lowered = lowerText(name);
    name = lowered;
  }
  struct entry {
    std::string_view name;
    tagKind kind;
  };
  static constexpr entry kTags[] = {{"a", tagKind::a},           {"h1", tagKind::h1},
                                    {"img", tagKind::img},       {"svg", tagKind::svg},
                                    {"link", tagKind::link},     {"meta", tagKind::meta},
                                    {"title", tagKind::title},   {"style", tagKind::style},
                                    {"script", tagKind::script}, {"noscript", tagKind::noscript}};
  for (const entry& e : kTags)
    if (asciiIEquals(name, e.name)) return e.kind;
  return tagKind::other;
}

std::string_view rawTagName(tagKind k) {
  switch (k) {
    case tagKind::script:
      return "script";
    case tagKind::style:
      return "style";
    case tagKind::noscript:
      return "noscript";
    // Stands for svg, so call this only with one of the four raw-text kinds, as scan does.
    default:
      return "svg";
  }
}

// Calls f(name, value) for each attribute of text in order; name is raw (not
// lower-cased), value raw and empty for a name without "=".
template <class F>
void forEachAttr(std::string_view t, F&& f) {
  const std::size_t n = t.size();
  std::size_t i = 0;
  for (;;) {
    // A "/" separates attributes just as a space does, so the slash of a self-closing tag yields
    // no name.
    while (i < n && (isTagSpace(t[i]) || t[i] == '/'))
      ++i;
    if (i >= n) return;
    const std::size_t nameStart = i;
    while (i < n && !isTagSpace(t[i]) && t[i] != '/' && t[i] != '=')
      ++i;
    std::string_view name = t.substr(nameStart, i - nameStart);
    while (i < n && isTagSpace(t[i]))
      ++i;
    // No "=" follows, so i already stands on the next name or at the end. In "checked alt=x" this
    // reports checked with an empty value, and the next round starts at alt.
    if (i >= n || t[i] != '=') {
      if (!name.empty()) f(name, std::string_view());
      continue;
    }
    ++i;
    while (i < n && isTagSpace(t[i]))
      ++i;
    if (i >= n) {
      f(name, std::string_view());
      return;
    }
    const char q = t[i];
    if (q == '"' || q == '\'') {
      const std::size_t start = i + 1;
      const void* close = std::memchr(t.data() + start, q, n - start);
      // A quote that is never closed makes the value run to the end of the text.
      const std::size_t end = close ? static_cast<const char*>(close) - t.data() : n;
      f(name, t.substr(start, end - start));
      i = close ? end + 1 : n;
    } else {
      const std::size_t start = i;
      // Only a space ends an unquoted value; "/" belongs to it, so href=/a/b gives "/a/b".
      while (i < n && !isTagSpace(t[i]))
        ++i;
      f(name, t.substr(start, i - start));
    }
  }
}

// Looks up the attributes named in names (lower-case) in attribute text; out[i] gets
// the last value of names[i], empty when absent.
void lookupAttrs(std::string_view text, std::initializer_list<std::string_view> names,
                 std::string_view* out) {
  // Nothing is written for an absent name, so out must come in as empty views, one for each name.
  // A repeated attribute overwrites the earlier value.
  forEachAttr(text, [&](std::string_view name, std::string_view value) {
    std::size_t i = 0;
    for (std::string_view want : names) {
      if (lowerEquals(name, want)) out[i] = value;
      ++i;
    }
  });
}

std::string_view lookupAttr(std::string_view text, std::string_view name) {
  std::string_view value;
  lookupAttrs(text, {name}, &value);
  return value;
}

// The mixed-content test: the value, trimmed and lower-cased, begins with "http://".
bool isPlainHttp(std::string_view value) {
  value = trimSpace(value);
  return value.size() >= 7 && asciiIEquals(value.substr(0, 7), "http://");
}

// Entity-decodes an attribute value, copying only when it holds a "&".
std::string_view decodeAttr(std::string_view value, std::string& storage) {
  // The result points into either value or storage, so both must live as long as it is used.
  if (value.find('&') == npos) return value;
  storage.clear();
  appendDecoded(value, refContext::attribute, storage);
  return storage;
}

std::string decodeCollapse(std::string_view text) {
  // Decoding comes before collapsing so that white space written as an entity, such as a no-break
  // space, collapses too.
  if (text.find('&') == npos) return collapseWS(text);
  return collapseWS(decodeEntities(text, refContext::text));
}

// Link targets in order of first appearance, each listed once. The deque keeps the
// strings in place so that the set can refer to them.
struct linkList {
  std::deque<std::string> urls;
  std::unordered_set<std::string_view> seen;

  void add(std::string url) {
    // The set holds views, so the string is moved into the deque first and the view is then taken
    // from its final place. A vector would move short strings, and the characters inside them,
    // whenever it grew.
    if (seen.contains(url)) return;
    urls.push_back(std::move(url));
    seen.insert(urls.back());
  }
  // Empties the strings that seen refers to, so nothing may be added afterwards.
  std::vector<std::string> take() {
    return std::vector<std::string>(std::make_move_iterator(urls.begin()),
                                    std::make_move_iterator(urls.end()));
  }
};

// Serves one page and one run call. It keeps views and a pointer to the page URL, so the text and
// the URL must both outlive it.
class scanner {
 public:
  scanner(std::string_view text, const std::optional<Url>& pageURL)
      : text_(text), page_(pageURL ? &*pageURL : nullptr) {
    // Without a page URL https_ stays false and page_ null: no links are collected and no mixed
    // content is counted.
    if (page_ != nullptr) {
      https_ = asciiIEquals(page_->scheme, "https");
      pageHost_ = Hostname(*page_);
    }
  }

  htmlInfo run() {
    scan();
    return finish();
  }

 private:
  void scan() {
    const char* s = text_.data();
    const std::size_t n = text_.size();
    std::size_t pos = 0;
    // pos stands on the first unread byte, and every branch moves it forward. An unfinished
    // comment, tag or raw-text element ends the scan; what was gathered so far is kept, but a
    // title or h1 still open is not stored.
    while (pos < n) {
      if (s[pos] != '<') {
        const void* lt = std::memchr(s + pos, '<', n - pos);
        const std::size_t end = lt ? static_cast<const char*>(lt) - s : n;
        addText(text_.substr(pos, end - pos));
        pos = end;
        continue;
      }
      if (n - pos >= 4 && std::memcmp(s + pos, "<!--", 4) == 0) {
        // Comments are taken before tags because a quote or ">" inside one would mislead
        // findTagEnd. The search starts after the four opening bytes, so "<!-->" does not close
        // itself.
        const std::size_t close = text_.find("-->", pos + 4);
        if (close == npos) return;
        pos = close + 3;
        continue;
      }
      const std::size_t gt = findTagEnd(pos + 1);
      if (gt == npos) return;
      std::string_view tag = trimSpace(text_.substr(pos + 1, gt - pos - 1));
      pos = gt + 1;
      // Skips empty tags, declarations such as the doctype, and processing instructions.
      if (tag.empty() || tag[0] == '!' || tag[0] == '?') continue;
      const bool endTag = tag[0] == '/';
      if (endTag) tag = trimSpace(tag.substr(1));
      std::size_t k = 0;
      while (k < tag.size() && !isTagSpace(tag[k]) && tag[k] != '/')
        ++k;
      const tagKind kind = classifyTag(tag.substr(0, k));
      const std::string_view attrs = tag.substr(k);
      if (endTag) {
        endElement(kind);
      } else if (kind == tagKind::script || kind == tagKind::style || kind == tagKind::noscript ||
                 kind == tagKind::svg) {
        // Tested before the self-closing check, so a script closed with "/>" counts as well.
        if (kind == tagKind::script && https_ && isPlainHttp(lookupAttr(attrs, "src")))
          ++info_.MixedContent;
        std::string_view trimmed = trimSpace(attrs);
        // A self-closed element has no content. Skipping from here would swallow the page up to
        // some later end tag of the same name.
        if (!trimmed.empty() && trimmed.back() == '/') continue;
        // The content never reaches addText, so scripts, styles and the text of svg or noscript
        // add nothing to the words, and tags inside them are not acted on.
        pos = skipRawText(pos, rawTagName(kind));
        if (pos == npos) return;
      } else {
        startElement(kind, attrs);
      }
    }
  }

  // Index of the ">" that ends the tag whose text starts at from, skipping ">" inside
  // quoted runs; npos when there is none. Each byte is looked at a bounded number of
  // times: the quote scan only moves forward and ">" is searched again only past a
  // quoted run that crossed it.
  std::size_t findTagEnd(std::size_t from) const {
    const char* s = text_.data();
    const std::size_t n = text_.size();
    const void* found = std::memchr(s + from, '>', n - from);
    if (found == nullptr) return npos;
    std::size_t gt = static_cast<const char*>(found) - s;
    std::size_t i = from;
    for (;;) {
      // For the tag text a title="x>y" followed by ">", counted from 0, gt starts at 10. The quote
      // opened at 8 closes at 12, so i becomes 13, past gt; the new search finds 13 and that is
      // returned.
      while (i < gt && s[i] != '"' && s[i] != '\'')
        ++i;
      if (i == gt) return gt;
      const void* close = std::memchr(s + i + 1, s[i], n - i - 1);
      // An open quote leaves the tag without an end, which makes scan stop.
      if (close == nullptr) return npos;
      i = static_cast<const char*>(close) - s + 1;
      if (i > gt) {
        found = std::memchr(s + i, '>', n - i);
        if (found == nullptr) return npos;
        gt = static_cast<const char*>(found) - s;
      }
    }
  }

  // Skips a raw-text element's content from from: returns the index just past the ">"
  // after the first "</" + name (any letter case), or npos when either is missing.
  std::size_t skipRawText(std::size_t from, std::string_view name) const {
    const char* s = text_.data();
    const std::size_t n = text_.size();
    std::size_t i = from;
    for (;;) {
      const void* lt = i < n ? std::memchr(s + i, '<', n - i) : nullptr;
      if (lt == nullptr) return npos;
      i = static_cast<const char*>(lt) - s;
      // The length test comes first, so neither s[i + 1] nor the name is read past the end.
      if (n - i >= 2 + name.size() && s[i + 1] == '/' &&
          asciiIEquals(text_.substr(i + 2, name.size()), name)) {
        const std::size_t after = i + 2 + name.size();
        const void* gt = std::memchr(s + after, '>', n - after);
        if (gt == nullptr) return npos;
        return static_cast<const char*>(gt) - s + 1;
      }
      ++i;
    }
  }

  void addText(std::string_view run) {
    // Title and heading runs are joined without a space, so a word split by inline tags stays
    // whole: "He<b>llo</b>" gives "Hello".
    if (capturingTitle_) titleBuf_.append(run);
    if (capturingH1_) h1Buf_.append(run);
    // The cap is tested before appending, so the last run may overshoot it. The space keeps text
    // on both sides of a tag apart: "<td>a</td><td>b</td>" gives " a b", two words.
    if (textBuf_.size() < kHTMLTextBufferCap) {
      textBuf_.push_back(' ');
      textBuf_.append(run);
    }
  }

  void startElement(tagKind kind, std::string_view attrs) {
    switch (kind) {
      case tagKind::a:
        if (page_ != nullptr) addLink(lookupAttr(attrs, "href"));
        break;
      case tagKind::h1:
        ++info_.H1Count;
        // Every h1 is counted, but capture starts only while no heading text is stored. An empty
        // first h1 therefore leaves the place to the next one, and a new start tag discards what
        // an unclosed one had collected.
        if (info_.H1.empty()) {
          h1Buf_.clear();
          capturingH1_ = true;
        }
        break;
      case tagKind::img: {
        std::string_view v[2];
        lookupAttrs(attrs, {"alt", "src"}, v);
        ++info_.ImagesTotal;
        // A missing, empty or blank alt all count the same.
        if (trimSpace(v[0]).empty()) ++info_.MissingAltCount;
        if (https_ && isPlainHttp(v[1])) ++info_.MixedContent;
        break;
      }
      case tagKind::link:
        linkTag(attrs);
        break;
      case tagKind::meta:
        metaTag(attrs);
        break;
      case tagKind::title:
        // Same rule as for h1: the first title with text wins. A title inside svg never gets here,
        // since scan skips svg content.
        if (info_.Title.empty()) {
          titleBuf_.clear();
          capturingTitle_ = true;
        }
        break;
      default:
        break;
    }
  }

  void endElement(tagKind kind) {
    if (kind == tagKind::h1) {
      // The flag makes a stray end tag harmless to the stored text: without a start tag there is
      // nothing to store.
      if (capturingH1_ && info_.H1.empty()) info_.H1 = decodeCollapse(h1Buf_);
      capturingH1_ = false;
    } else if (kind == tagKind::title) {
      if (capturingTitle_ && info_.Title.empty()) info_.Title = decodeCollapse(titleBuf_);
      capturingTitle_ = false;
    }
  }

  void addLink(std::string_view rawHref) {
    // The same attribute text always resolves the same way; skip repeats early.
    if (!seenHrefs_.insert(rawHref).second) return;
    std::string storage;
    std::optional<std::string> target = ResolveLink(*page_, decodeAttr(rawHref, storage));
    if (!target) return;
    std::optional<Url> parsed = ParseURL(*target);
    if (!parsed) return;
    linkList& list = SameSiteHost(Hostname(*parsed), pageHost_) ? internal_ : external_;
    list.add(std::move(*target));
  }

  void linkTag(std::string_view attrs) {
    std::string_view v[2];
    lookupAttrs(attrs, {"rel", "href"}, v);
    std::string storage;
    // href may point into storage, which is why storage is declared in this scope.
    const std::string_view href = trimSpace(decodeAttr(v[1], storage));
    if (href.empty()) return;
    const std::string rel = lowerText(trimSpace(v[0]));
    // The first canonical link with an href wins.
    if (info_.Canonical.empty() && containsWord(rel, "canonical")) {
      std::optional<std::string> target;
      if (page_ != nullptr) target = ResolveLink(*page_, href);
      // Without a page URL, or when resolving fails, the href is kept as written.
      info_.Canonical = target ? std::move(*target) : std::string(href);
    }
    // A tag that is both stylesheet and preload still adds one.
    if (https_ && (containsWord(rel, "stylesheet") || containsWord(rel, "preload")) &&
        isPlainHttp(href))
      ++info_.MixedContent;
  }

  void metaTag(std::string_view attrs) {
    std::string_view v[2];
    lookupAttrs(attrs, {"name", "content"}, v);
    const std::string_view name = trimSpace(v[0]);
    // Both names feed the same field, in page order: "noindex" and then "nofollow" give "noindex,
    // nofollow".
    const bool robots = lowerEquals(name, "robots") || lowerEquals(name, "googlebot");
    const bool description = !robots && info_.MetaDesc.empty() && lowerEquals(name, "description");
    if (!robots && !description) return;
    std::string storage;
    std::string content = collapseWS(decodeAttr(v[1], storage));
    // Leaving early keeps stray separators out of MetaRobots and lets a later description fill an
    // empty one.
    if (content.empty()) return;
    if (description) {
      info_.MetaDesc = std::move(content);
      return;
    }
    if (!info_.MetaRobots.empty()) info_.MetaRobots += ", ";
    info_.MetaRobots += content;
  }

  htmlInfo finish() {
    std::string decoded;
    std::string_view visible = textBuf_;
    // Decoding has to precede counting, or "&amp;" would count as the word "amp". decoded owns the
    // bytes that visible then refers to.
    if (visible.find('&') != npos) {
      decoded = decodeEntities(visible, refContext::text);
      visible = decoded;
    }
    // The count covers the whole buffer, while PageText keeps only its head.
    info_.WordCount = collapseHeadAndCount(visible, kHTMLPageTextCap, info_.PageText);
    info_.InternalURLs = internal_.take();
    info_.ExternalURLs = external_.take();
    return std::move(info_);
  }

  std::string_view text_;
  const Url* page_;
  bool https_ = false;
  std::string_view pageHost_;
  htmlInfo info_;
  std::string textBuf_, titleBuf_, h1Buf_;
  bool capturingTitle_ = false, capturingH1_ = false;
  std::unordered_set<std::string_view> seenHrefs_;
  linkList internal_, external_;
};

}  // namespace

htmlInfo ParseHTML(std::string_view body, const std::optional<Url>& pageURL) {
  // Holds the repaired copy when one is needed, and must be declared outside the scanner
  // expression because the scanner reads from it.
  std::string repaired;
  return scanner(repairUTF8(body, repaired), pageURL).run();
}

std::unordered_map<std::string, std::string> parseAttrs(std::string_view text) {
  std::unordered_map<std::string, std::string> attrs;
  forEachAttr(text, [&](std::string_view name, std::string_view value) {
    // Names are lowered before they are stored, so "ID=1 id=2" leaves one entry, id with "2".
    // Values stay undecoded.
    attrs.insert_or_assign(lowerText(name), std::string(value));
  });
  return attrs;
}

// Compares whole words byte by byte, so callers lower-case the list first. "canonical" is found in
// "alternate canonical" but not in "non-canonical".
bool containsWord(std::string_view list, std::string_view word) {
  for (std::size_t i = 0; i < list.size();) {
    char32_t cp;
    std::size_t len = decodeUTF8(list.substr(i), cp);
    if (len != 0 && isUnicodeSpace(cp)) {
      i += len;
      continue;
    }
    std::size_t start = i;
    while (i < list.size()) {
      len = decodeUTF8(list.substr(i), cp);
      if (len != 0 && isUnicodeSpace(cp)) break;
      // An invalid byte counts as part of the word and moves i by one, so the loop always
      // advances.
      i += len == 0 ? 1 : len;
    }
    if (list.substr(start, i - start) == word) return true;
  }
  return false;
}

}  // namespace spider
