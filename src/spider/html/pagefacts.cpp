#include "spider/html/pagefacts.h"

#include <utility>

#include "spider/base/ascii.h"
#include "spider/base/utf8.h"
#include "spider/html/attrs.h"
#include "spider/html/bytescan.h"
#include "spider/html/entities.h"
#include "spider/html/htmltext.h"
#include "spider/url/normalize.h"
#include "spider/url/site_host.h"

namespace spider {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The host name (no port) of a URL made by ResolveLink, read straight from its text
// when the authority is plain; otherwise parsed. nullopt when it does not parse.
std::optional<std::string_view> resolvedHost(std::string_view url, std::optional<URL>& parsed) {
  // ResolveLink writes one of the two schemes; no search is needed for them.
  const std::size_t sep = url.starts_with("https://")  ? 5
                          : url.starts_with("http://") ? 4
                                                       : url.find("://");
  if (sep != npos) {
    const std::size_t start = sep + 3;
    std::size_t end = start, colon = npos;
    bool plain = true;
    for (; end < url.size(); ++end) {
      const char c = url[end];
      if (c == '/' || c == '?' || c == '#') break;
      if (c == '@' || c == '[' || c == '%') plain = false;
      if (c == ':' && colon == npos) colon = end - start;
    }
    if (end > start && plain) return url.substr(start, colon == npos ? end - start : colon);
  }
  parsed = ParseURL(url);
  if (!parsed) return std::nullopt;
  return Hostname(*parsed);
}

// The mixed-content test: the value, trimmed and lower-cased, begins with "http://".
bool isPlainHTTP(std::string_view value) {
  value = trimUnicodeSpace(value);
  return value.size() >= 7 && EqualsIgnoreCaseASCII(value.substr(0, 7), "http://");
}

// Entity-decodes an attribute value, copying only when it holds a "&".
std::string_view decodeAttr(std::string_view value, std::string& storage) {
  if (!containsByte(value, '&')) return value;
  storage.clear();
  appendDecoded(value, refContext::attribute, storage);
  return storage;
}

std::string decodeCollapse(std::string_view text) {
  if (text.find('&') == npos) return collapseWS(text);
  return collapseWS(decodeEntities(text, refContext::text));
}

}  // namespace

pageFacts::pageFacts(std::string_view text, const std::optional<URL>& pageURL)
    : text_(text), page_(pageURL ? &*pageURL : nullptr), base_(page_) {
  info_.PageText.reserve(kHTMLPageTextCap);
  if (page_ != nullptr) {
    resolver_.emplace(*page_);
    https_ = EqualsIgnoreCaseASCII(page_->scheme, "https");
    pageHost_ = Hostname(*page_);
  }
}

std::size_t pageFacts::addText(std::size_t pos) {
  const char* s = text_.data();
  const std::size_t n = text_.size();
  if (textBytes_ >= kHTMLTextBufferCap) {
    const std::size_t end = static_cast<std::size_t>(findByte(s + pos, s + n, '<') - s);
    capture(text_.substr(pos, end - pos));
    return end;
  }
  // Short runs of white space between tags are the most common: no full scan.
  std::size_t k = pos;
  while (k < n && k - pos < 8 && asciiClass(static_cast<unsigned char>(s[k])) == 1)
    ++k;
  if (k < n && s[k] == '<') {
    capture(text_.substr(pos, k - pos));
    textBytes_ += 1 + (k - pos);
    gap_ = true;
    return k;
  }
  const textRun r = scanTextRun(text_, pos);
  std::string_view run = text_.substr(pos, r.end - pos);
  capture(run);
  textBytes_ += 1 + run.size();
  gap_ = true;
  if (r.plain) {
    info_.WordCount += r.words;
    if (!r.blank && info_.PageText.size() < kHTMLPageTextCap)
      appendCollapsed(run, gap_, kHTMLPageTextCap, info_.PageText);
    return r.end;
  }
  addWords(run);
  return r.end;
}

void pageFacts::addTextOnly(std::string_view run) {
  capture(run);
  if (textBytes_ >= kHTMLTextBufferCap) return;
  textBytes_ += 1 + run.size();
  gap_ = true;
  addWords(run);
}

void pageFacts::addWords(std::string_view run) {
  if (run.find('&') != npos) {
    decoded_.clear();
    appendDecoded(run, refContext::text, decoded_);
    run = decoded_;
  }
  info_.WordCount += countWords(run);
  if (info_.PageText.size() < kHTMLPageTextCap)
    appendCollapsed(run, gap_, kHTMLPageTextCap, info_.PageText);
}

void pageFacts::startTag(tagKind kind, std::string_view attrs) {
  switch (kind) {
    case tagKind::a:
      if (page_ != nullptr) addLink(lookupAttr(attrs, textEnd(), "href"));
      break;
    case tagKind::base:
      baseTag(attrs);
      break;
    case tagKind::h1:
      ++info_.H1Count;
      if (info_.H1.empty()) {
        h1Buf_.clear();
        capturingH1_ = true;
      }
      break;
    case tagKind::img: {
      std::string_view v[2];
      lookupAttrs(attrs, textEnd(), {"alt", "src"}, v);
      ++info_.ImagesTotal;
      if (trimUnicodeSpace(v[0]).empty()) ++info_.MissingAltCount;
      if (https_ && isPlainHTTP(v[1])) ++info_.MixedContent;
      break;
    }
    case tagKind::link:
      linkTag(attrs);
      break;
    case tagKind::meta:
      metaTag(attrs);
      break;
    case tagKind::title:
      if (info_.Title.empty()) {
        titleBuf_.clear();
        capturingTitle_ = true;
      }
      break;
    default:
      break;
  }
}

void pageFacts::endTag(tagKind kind) {
  if (kind == tagKind::h1) {
    if (capturingH1_ && info_.H1.empty()) info_.H1 = decodeCollapse(h1Buf_);
    capturingH1_ = false;
  } else if (kind == tagKind::title) {
    if (capturingTitle_ && info_.Title.empty()) info_.Title = decodeCollapse(titleBuf_);
    capturingTitle_ = false;
  }
}

void pageFacts::addLink(std::string_view rawHref) {
  // The normaliser drops the fragment, so hrefs that agree up to their first "#"
  // resolve alike: a repeat of such a prefix changes nothing and is skipped early.
  // Hrefs holding a "&" are not keyed, as a reference may encode a "#".
  if (rawHref.empty() || rawHref[0] == '#') return;
  const std::size_t fragment = static_cast<std::size_t>(
      findByte(rawHref.data(), rawHref.data() + rawHref.size(), '#') - rawHref.data());
  if (!containsByte(rawHref, '&') && !seenHrefs_.insert(rawHref.substr(0, fragment))) return;
  std::string storage;
  std::optional<std::string> target = resolver_->Resolve(decodeAttr(rawHref, storage));
  if (!target) return;
  std::optional<URL> parsed;
  std::optional<std::string_view> host = resolvedHost(*target, parsed);
  if (!host) return;
  // Links to one host come in runs; remember the last verdict.
  if (!lastHostValid_ || *host != lastHost_) {
    lastHost_.assign(*host);
    lastHostSame_ = SameSiteHost(*host, pageHost_);
    lastHostValid_ = true;
  }
  linkList& list = lastHostSame_ ? internal_ : external_;
  list.add(std::move(*target));
}

// The first base element with an href sets the base of the links and the canonical
// link after it: its href resolved against the page URL. An href that does not
// resolve to an http or https URL leaves the page URL as the base.
void pageFacts::baseTag(std::string_view attrs) {
  if (baseSeen_ || page_ == nullptr) return;
  bool hasHref = false;
  std::string_view rawHref;
  forEachAttr(attrs, textEnd(), [&](std::string_view name, bool ascii, std::string_view value) {
    if (!nameIs(name, ascii, "href")) return;
    hasHref = true;
    rawHref = value;
  });
  if (!hasHref) return;
  baseSeen_ = true;
  std::string storage;
  std::optional<std::string> target = ResolveLink(*page_, decodeAttr(rawHref, storage));
  if (target) baseURL_ = ParseURL(*target);
  if (!baseURL_) return;
  base_ = &*baseURL_;
  resolver_.emplace(*base_);
  // Raw hrefs seen so far were resolved against the page URL.
  seenHrefs_ = viewSet();
}

void pageFacts::linkTag(std::string_view attrs) {
  std::string_view v[2];
  lookupAttrs(attrs, textEnd(), {"rel", "href"}, v);
  std::string storage;
  const std::string_view href = trimUnicodeSpace(decodeAttr(v[1], storage));
  if (href.empty()) return;
  const std::string rel = lowerUnicode(trimUnicodeSpace(v[0]));
  if (info_.Canonical.empty() && containsWord(rel, "canonical")) {
    std::optional<std::string> target;
    if (base_ != nullptr) target = ResolveLink(*base_, href);
    info_.Canonical = target ? std::move(*target) : std::string(href);
  }
  if (https_ && (containsWord(rel, "stylesheet") || containsWord(rel, "preload")) &&
      isPlainHTTP(href))
    ++info_.MixedContent;
}

void pageFacts::metaTag(std::string_view attrs) {
  std::string_view v[2];
  lookupAttrs(attrs, textEnd(), {"name", "content"}, v);
  const std::string_view name = trimUnicodeSpace(v[0]);
  const bool robots = lowerUnicodeEquals(name, "robots") || lowerUnicodeEquals(name, "googlebot");
  const bool description =
      !robots && info_.MetaDesc.empty() && lowerUnicodeEquals(name, "description");
  if (!robots && !description) return;
  std::string storage;
  std::string content = collapseWS(decodeAttr(v[1], storage));
  if (content.empty()) return;
  if (description) {
    info_.MetaDesc = std::move(content);
    return;
  }
  if (!info_.MetaRobots.empty()) info_.MetaRobots += ", ";
  info_.MetaRobots += content;
}

htmlInfo pageFacts::finish() {
  if (info_.PageText.size() > kHTMLPageTextCap) info_.PageText.resize(kHTMLPageTextCap);
  info_.InternalURLs = internal_.take();
  info_.ExternalURLs = external_.take();
  return std::move(info_);
}

void pageFacts::rawTextTag(tagKind kind, std::string_view attrs) {
  if (kind == tagKind::script && https_ && isPlainHTTP(lookupAttr(attrs, textEnd(), "src")))
    ++info_.MixedContent;
}

}  // namespace spider
