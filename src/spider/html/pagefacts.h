// The audit rules of the scanner: what each text run and tag adds to a page's record.
// The main loop finds the runs and tags in document order and hands them here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "spider/html/htmlparse.h"
#include "spider/html/linkset.h"
#include "spider/html/tagname.h"
#include "spider/url/normalize.h"
#include "spider/url/url.h"

namespace spider {

// Gathers the htmlInfo of one page whose whole (valid UTF-8) text is text, by the tag
// table: links split by site and resolved against the page URL or the first base
// element's, the first title and h1 with the h1 count, the canonical link, the robots
// and description meta tags, images and missing alt texts, mixed content on https
// pages, and the visible text with its word count.
class pageFacts {
 public:
  // pageURL must outlive the object.
  pageFacts(std::string_view text, const std::optional<URL>& pageURL);

  // The text run starting at text[pos]: captured for the title and h1, and while
  // fewer than kHTMLTextBufferCap bytes of runs (each with one space before it) are
  // gathered, added to the visible text. Returns the index where the run ends.
  std::size_t addText(std::size_t pos);
  // The content of a text-only element (title, textarea): one text run, whatever "<"
  // it holds, counted and captured as addText does.
  void addTextOnly(std::string_view run);

  // A start tag of a kind other than a raw-text element, with its attribute text.
  void startTag(tagKind kind, std::string_view attrs);
  // The start tag of a raw-text element: a script's src is tested for mixed content.
  void rawTextTag(tagKind kind, std::string_view attrs);
  // An end tag.
  void endTag(tagKind kind);

  // True while a title or h1 is being captured, the only time end tags matter.
  bool capturing() const { return capturingTitle_ || capturingH1_; }

  // The record; the object is spent.
  htmlInfo finish();

 private:
  // Counts the words of a text run that may hold character references and adds it to
  // the page text.
  void addWords(std::string_view run);
  // Every text run passes here; inline, as it rarely has anything to do.
  void capture(std::string_view run) {
    if (capturingTitle_) titleBuf_.append(run);
    if (capturingH1_) h1Buf_.append(run);
  }
  void addLink(std::string_view rawHref);
  void baseTag(std::string_view attrs);
  void linkTag(std::string_view attrs);
  void metaTag(std::string_view attrs);
  // The end of the page text: tag and attribute text may be read up to here.
  const char* textEnd() const { return text_.data() + text_.size(); }

  std::string_view text_;
  const URL* page_;
  const URL* base_;  // the page URL, or the base element's URL once one is seen
  std::optional<URL> baseURL_;
  std::optional<LinkResolver> resolver_;  // of base_, while there is one
  bool baseSeen_ = false;
  bool https_ = false;
  std::string_view pageHost_;
  htmlInfo info_;
  std::size_t textBytes_ = 0;  // bytes of text runs gathered, spaces included
  bool gap_ = false;           // white space pending in PageText
  std::string titleBuf_, h1Buf_;
  std::string decoded_;  // a text run with its references decoded
  bool capturingTitle_ = false, capturingH1_ = false;
  viewSet seenHrefs_;
  std::string lastHost_;
  bool lastHostSame_ = false, lastHostValid_ = false;
  linkList internal_, external_;
};

}  // namespace spider
