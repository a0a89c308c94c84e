#include "spider/html/htmlparse.h"

#include "support/alloc_counter.h"
#include "support/html_invariants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace spider {
namespace {

using strings = std::vector<std::string>;

const std::optional<URL> kHTTPSPage = ParseURL("https://example.com/dir/page.html");
const std::optional<URL> kHTTPPage = ParseURL("http://example.com/dir/page.html");

TEST(ParseHTML, TitleAndHeading) {
  struct row {
    std::string html, title, h1;
    std::int64_t h1Count;
  } rows[] = {
      {"<title>Shop</title>", "Shop", "", 0},
      {"<TITLE>  Tom &amp;\n Jerry </TiTlE>", "Tom & Jerry", "", 0},
      {"<title></title><title>Shop</title>", "Shop", "", 0},
      {"<title> </title><title>Shop</title>", "Shop", "", 0},
      {"<title>Never closed", "", "", 0},
      {"<title>A<b>B</b>C</title>", "A<b>B</b>C", "", 0},
      {"<title>A < B and x<b>bold</b>y</title>", "A < B and x<b>bold</b>y", "", 0},
      {"<title>a <!-- b</title><meta name=description content=D><h1>H</h1>", "a <!-- b", "H", 1},
      {"<title>x &lt;&#60; <!-- y --></title>", "x << <!-- y -->", "", 0},
      {"<textarea><h1>no</h1><!--</textarea><h1>yes</h1>", "", "yes", 1},
      {"<title>T</ title >", "", "", 0},  // the end tag's name follows "</" directly
      {"<title/>X</title>", "X", "", 0},
      {"<title>One</title><title>Two</title>", "One", "", 0},
      {"<h1><img src=x.png></h1><h1>Welcome</h1>", "", "Welcome", 2},
      {"<h1>One</h1><h1>Two</h1><H1>", "", "One", 3},
      {"<h1 class=x>Caf&eacute;  &amp; bar</h1>", "", "Caf\xC3\xA9 & bar", 1},
      {"<h1>open <h1>restart</h1>", "", "restart", 2},
      {"<h1>never closed", "", "", 1},
      {"<h10>x</h10>", "", "", 0},
  };
  for (const row& r : rows) {
    htmlInfo info = ParseHTML(r.html, kHTTPSPage);
    EXPECT_EQ(info.Title, r.title) << r.html;
    EXPECT_EQ(info.H1, r.h1) << r.html;
    EXPECT_EQ(info.H1Count, r.h1Count) << r.html;
  }
}

TEST(ParseHTML, MetaDescriptionAndRobots) {
  struct row {
    std::string html, desc, robots;
  } rows[] = {
      {R"(<meta name="description" content="  A  page &amp; more ">)", "A page & more", ""},
      {R"(<meta name="description" content=""><meta name="description" content="Second">)",
       "Second", ""},
      {R"(<meta name="description" content="First"><meta name="description" content="Second">)",
       "First", ""},
      {R"(<META NAME=" Description " CONTENT="Upper">)", "Upper", ""},
      {R"(<meta name="robots" content="noindex"><meta name="robots" content="nofollow">)", "",
       "noindex, nofollow"},
      {R"(<meta name="googlebot" content="noarchive"><meta name="robots" content="  ">)", "",
       "noarchive"},
      {R"(<meta name="Robots" content="noindex,  follow">)", "", "noindex, follow"},
      {R"(<meta property="description" content="no name">)", "", ""},
  };
  for (const row& r : rows) {
    htmlInfo info = ParseHTML(r.html, kHTTPSPage);
    EXPECT_EQ(info.MetaDesc, r.desc) << r.html;
    EXPECT_EQ(info.MetaRobots, r.robots) << r.html;
  }
}

TEST(ParseHTML, LinksSplitBySite) {
  struct row {
    std::string html;
    strings internal, external;
  } rows[] = {
      {R"(<a href="/a">x</a><A HREF='b'>y</A>)",
       {"https://example.com/a", "https://example.com/dir/b"},
       {}},
      {R"(<a href="https://www.example.com/w">)", {"https://www.example.com/w"}, {}},
      {R"(<a href="https://blog.example.com/">)", {}, {"https://blog.example.com/"}},
      {R"(<a href="https://other.org/x"><a href="https://other.org/x#frag">)",
       {},
       {"https://other.org/x"}},
      {R"(<a href=""><a href="#top"><a href="mailto:a@example.com"><a>)", {}, {}},
      {R"(<a href="/a"><a href="/a"><a href="https://example.com/a">)",
       {"https://example.com/a"},
       {}},
      {R"(<a href="?q=1&amp;lang=en">)", {"https://example.com/dir/page.html?q=1&lang=en"}, {}},
      {R"(<a href="?q=1&copy=2">)", {"https://example.com/dir/page.html?q=1&copy=2"}, {}},
      {"<a href=/x/>t</a>", {"https://example.com/x/"}, {}},
      {"<a href=\"/x\" href=\"/y\">", {"https://example.com/y"}, {}},
      {"<a class=\"c\"\nhref=\"//cdn.example.net/f\">", {}, {"https://cdn.example.net/f"}},
  };
  for (const row& r : rows) {
    htmlInfo info = ParseHTML(r.html, kHTTPSPage);
    EXPECT_EQ(info.InternalURLs, r.internal) << r.html;
    EXPECT_EQ(info.ExternalURLs, r.external) << r.html;
  }
}

// Even an absolute link is dropped without a page URL, since there is no host to sort it by.
TEST(ParseHTML, NoLinksWithoutPageURL) {
  htmlInfo info = ParseHTML(R"(<a href="https://example.com/">x</a>)", std::nullopt);
  EXPECT_TRUE(info.InternalURLs.empty());
  EXPECT_TRUE(info.ExternalURLs.empty());
  // The one word shows that the scan did run, so the empty lists come from the absent page URL and
  // not from an early stop.
  EXPECT_EQ(info.WordCount, 1);
}

TEST(ParseHTML, ImagesAltAndMixedContent) {
  struct row {
    std::string html;
    bool https;
    std::int64_t images, missingAlt, mixed;
  } rows[] = {
      {R"(<img src="a.png" alt="A"><img src="b.png"><IMG ALT="  " SRC=c.png>)", true, 3, 2, 0},
      {R"(<img src="HTTP://cdn.example.com/a.png" alt=x>)", true, 1, 0, 1},
      {R"(<img src=" http://cdn.example.com/a.png" alt=x>)", true, 1, 0, 1},
      {R"(<img src="//cdn.example.com/a.png" alt=x>)", true, 1, 0, 0},
      {R"(<img src="http://cdn.example.com/a.png" alt=x>)", false, 1, 0, 0},
      {R"(<script src="http://cdn.example.com/a.js"></script>)", true, 0, 0, 1},
      {R"(<script src="http://cdn.example.com/a.js"></script>)", false, 0, 0, 0},
      {R"(<link rel="stylesheet" href="http://cdn.example.com/a.css">)", true, 0, 0, 1},
      {R"(<link rel="Preload  font" href="http://cdn.example.com/f.woff">)", true, 0, 0, 1},
      {R"(<link rel="icon" href="http://cdn.example.com/i.ico">)", true, 0, 0, 0},
      {R"(<link rel="stylesheet" href="https://cdn.example.com/a.css">)", true, 0, 0, 0},
      {R"(<a href="http://other.org/">)", true, 0, 0, 0},
  };
  for (const row& r : rows) {
    htmlInfo info = ParseHTML(r.html, r.https ? kHTTPSPage : kHTTPPage);
    EXPECT_EQ(info.ImagesTotal, r.images) << r.html;
    EXPECT_EQ(info.MissingAltCount, r.missingAlt) << r.html;
    EXPECT_EQ(info.MixedContent, r.mixed) << r.html;
  }
}

TEST(ParseHTML, CanonicalLink) {
  struct row {
    std::string html;
    bool withURL;
    std::string canonical;
  } rows[] = {
      {R"(<link rel="canonical" href="/c">)", true, "https://example.com/c"},
      {R"(<link rel=" CANONICAL " href=" https://Example.COM/c ">)", true, "https://example.com/c"},
      {R"(<link rel="canonical" href="/first"><link rel="canonical" href="/second">)", true,
       "https://example.com/first"},
      {R"(<link rel="canonical" href=""><link rel="canonical" href="/second">)", true,
       "https://example.com/second"},
      {R"(<link rel="canonical" href="/c">)", false, "/c"},
      {R"(<link rel="canonical" href="mailto:a@b.c">)", true, "mailto:a@b.c"},
      {R"(<link rel="canonicalx" href="/c">)", true, ""},
      {R"(<link rel="alternate canonical" href="/c?a=1&amp;b=2">)", true,
       "https://example.com/c?a=1&b=2"},
  };
  for (const row& r : rows) {
    htmlInfo info = ParseHTML(r.html, r.withURL ? kHTTPSPage : std::nullopt);
    EXPECT_EQ(info.Canonical, r.canonical) << r.html;
  }
}

// The first base element with an href is the base of the links and the canonical link
// after it; the split into internal and external links still follows the page's host.
TEST(ParseHTML, BaseElement) {
  struct row {
    std::string html;
    strings internal, external;
    std::string canonical;
  } rows[] = {
      {R"(<base href="https://example.com/b/"><a href="x"><link rel=canonical href="c">)",
       {"https://example.com/b/x"},
       {},
       "https://example.com/b/c"},
      {R"(<a href="x"><base href="/b/"><a href="x"><a href="/abs">)",
       {"https://example.com/dir/x", "https://example.com/b/x", "https://example.com/abs"},
       {},
       ""},
      {R"(<BASE HREF="sub/"><link rel="canonical" href="c?a=1">)",
       {},
       {},
       "https://example.com/dir/sub/c?a=1"},
      {R"(<base href="/first/"><base href="/second/"><a href="x">)",
       {"https://example.com/first/x"},
       {},
       ""},
      {R"(<base target="_top"><base href="/b/"><a href="x">)", {"https://example.com/b/x"}, {}, ""},
      {R"(<base href=""><base href="/b/"><a href="x">)", {"https://example.com/dir/x"}, {}, ""},
      {"<base href=\"javascript:void(0)\"><a href=\"x\">", {"https://example.com/dir/x"}, {}, ""},
      {R"(<base href="https://cdn.other.org/p/"><a href="x"><a href="https://example.com/y">)",
       {"https://example.com/y"},
       {"https://cdn.other.org/p/x"},
       ""},
      {R"(<base href="/b/?q=1#top"><a href="?z"><a href="#f"><a href="">)",
       {"https://example.com/b/?z"},
       {},
       ""},
      {R"(<base href="/a&amp;b/"><a href="x">)", {"https://example.com/a&b/x"}, {}, ""},
      {R"(<link rel="canonical" href="c"><base href="/b/">)", {}, {}, "https://example.com/dir/c"},
      {R"(<script><base href="/in-script/"></script><a href="x">)",
       {"https://example.com/dir/x"},
       {},
       ""},
  };
  for (const row& r : rows) {
    htmlInfo info = ParseHTML(r.html, kHTTPSPage);
    EXPECT_EQ(info.InternalURLs, r.internal) << r.html;
    EXPECT_EQ(info.ExternalURLs, r.external) << r.html;
    EXPECT_EQ(info.Canonical, r.canonical) << r.html;
  }
  // Without a page URL there is nothing to resolve against: the canonical link stays
  // as written.
  EXPECT_EQ(ParseHTML(R"(<base href="https://example.com/b/"><link rel=canonical href="c">)",
                      std::nullopt)
                .Canonical,
            "c");
}

// Visible text, stop rules and raw-text elements, seen through PageText and the links.
TEST(ParseHTML, ScanRulesAndRawText) {
  struct row {
    std::string html, text;
    strings internal;
  } rows[] = {
      {"a<!-- b <a href=/c> --> d", "a d", {}},
      {"a<!-- never closed <a href=/c>x</a>", "a", {}},
      {"a<!---->b", "a b", {}},
      {"a <b title='>' x=\"'>\"> c", "a c", {}},
      {"a <b class='open> <a href=/c>x</a>", "a", {}},
      {"a <b never closed", "a", {}},
      {"a<>b< >c", "a b c", {}},
      {"<!DOCTYPE html><?xml version=\"1.0\"?>t", "t", {}},
      {"a<script>var s = '<a href=/in>';</script>b", "a b", {}},
      {"a<SCRIPT type=x>x</Script >b<a href=/after>", "a b", {"https://example.com/after"}},
      {"a<script>never closed<a href=/after>", "a", {}},
      {"a<script>x</script<a href=/after>", "a", {}},
      {"a<script src=x.js /><a href=/y>b</a>", "a b", {"https://example.com/y"}},
      {"a<script/>b", "a b", {}},
      {"a<style>p{}</style>b", "a b", {}},
      {"<svg><a href=/s>t</a></svg>ok", "ok", {}},
      {"<noscript><a href=/n>n</a></noscript>y", "y", {}},
      {"</script>after", "after", {}},
      {"rock&amp;roll &lt;tag&gt;", "rock&roll <tag>", {}},
      {"<title>T</title><p>x\xC2\xA0 y</p>", "T x y", {}},
  };
  for (const row& r : rows) {
    htmlInfo info = ParseHTML(r.html, kHTTPSPage);
    EXPECT_EQ(info.PageText, r.text) << r.html;
    EXPECT_EQ(info.InternalURLs, r.internal) << r.html;
  }
}

TEST(ParseHTML, WordCount) {
  struct row {
    std::string html;
    std::int64_t words;
  } rows[] = {
      {"<p>rock&amp;roll</p>", 2},
      {"<p>don't e-mail 3.14</p>", 6},
      {"<title>Hi there</title><p>x</p>", 3},
      {"<p>ab\xFF"
       "cd</p>",
       2},
      {"<p>one</p><p>two</p>", 2},
      {"<p>one<b>two</b></p>", 2},  // a space is added between text runs
      {"<script>a b c</script><style>d e</style>", 0},
  };
  for (const row& r : rows)
    EXPECT_EQ(ParseHTML(r.html, kHTTPSPage).WordCount, r.words) << r.html;
}

TEST(ParseHTML, InvalidUTF8ReadsAsReplacementCharacters) {
  htmlInfo info = ParseHTML(
      "<title>caf\xFF\xFE"
      "e</title><title\xFF>x<a href=\"/caf\xE9\">c</a>",
      kHTTPSPage);
  EXPECT_EQ(info.Title,
            "caf\xEF\xBF\xBD\xEF\xBF\xBD"
            "e");
  // "title\uFFFD" names no title; the href's bad byte is requested as U+FFFD.
  EXPECT_EQ(info.PageText,
            "caf\xEF\xBF\xBD\xEF\xBF\xBD"
            "e x c");
  ASSERT_EQ(info.InternalURLs.size(), 1u);
  EXPECT_EQ(info.InternalURLs[0], "https://example.com/caf%EF%BF%BD");
}

TEST(ParseHTML, PageTextAndTextBufferCaps) {
  std::string words;
  for (int i = 0; i < 2000; ++i)
    words += "word ";
  htmlInfo info = ParseHTML("<p>" + words + "</p>", kHTTPSPage);
  EXPECT_EQ(info.WordCount, 2000);
  EXPECT_EQ(info.PageText.size(), kHTMLPageTextCap);
  EXPECT_EQ(info.PageText.substr(0, 10), "word word ");

  // Each run adds a space and nine bytes; runs are gathered while the buffer holds
  // fewer than kHTMLTextBufferCap bytes, so the run that crosses it is the last.
  std::string runs;
  for (int i = 0; i < 10000; ++i)
    runs += "<p>abcdefghi</p>";
  EXPECT_EQ(ParseHTML(runs, kHTTPSPage).WordCount, (kHTMLTextBufferCap + 9) / 10);

  std::string crossing = "<p>" + std::string(kHTMLTextBufferCap - 1, 'x') + " tail</p>after";
  EXPECT_EQ(ParseHTML(crossing, kHTTPSPage).WordCount, 2);

  // The cut may fall inside a multi-byte character.
  std::string wide;
  for (int i = 0; i < 3000; ++i)
    wide += "\xC3\xA9";
  EXPECT_EQ(ParseHTML(wide, kHTTPSPage).PageText, wide.substr(0, kHTMLPageTextCap));
}

TEST(ParseAttrs, Rules) {
  using attrMap = std::unordered_map<std::string, std::string>;
  // Slashes between attributes separate names just as spaces do, so "x/y" is two names, but inside
  // a bare value they belong to it. A closing quote ends the value without needing a space, so c=d
  // directly after it is a new attribute. An unclosed quote runs to the end of the text, and a
  // value with no name before it is stored under the empty name.
  struct row {
    std::string in;
    attrMap out;
  } rows[] = {
      {"", {}},
      {R"( href="/a" CLASS='x y')", {{"href", "/a"}, {"class", "x y"}}},
      {"href=/a/", {{"href", "/a/"}}},
      {"src=a.png/>", {{"src", "a.png/>"}}},
      {"checked disabled", {{"checked", ""}, {"disabled", ""}}},
      {"a = \"1\" b =2", {{"a", "1"}, {"b", "2"}}},
      {"a=", {{"a", ""}}},
      {"a=1 a=2", {{"a", "2"}}},
      {"/ / x/y", {{"x", ""}, {"y", ""}}},
      {"v=\"unclosed", {{"v", "unclosed"}}},
      {"v='a\"b'c=d", {{"v", "a\"b"}, {"c", "d"}}},
      {"x=\"&amp;\"", {{"x", "&amp;"}}},
      {"DATA-X=KeepCase", {{"data-x", "KeepCase"}}},
      {"=v", {{"", "v"}}},
  };
  // The maps compare without regard to order, so the rows may list attributes in any sequence.
  for (const row& r : rows)
    EXPECT_EQ(parseAttrs(r.in), r.out) << r.in;
}

TEST(IsTagSpace, FiveCharacters) {
  // The character is printed as a number because most of these would be invisible in a failure
  // message.
  for (char c : {' ', '\t', '\n', '\f', '\r'})
    EXPECT_TRUE(isTagSpace(c)) << int(c);
  // '\v' is white space to std::isspace but does not separate attributes here, and '\xA0' is a
  // byte above ASCII that is negative where char is signed.
  for (char c : {'\v', 'a', '/', '\0', '\xA0'})
    EXPECT_FALSE(isTagSpace(c)) << int(c);
}

// Binary mode keeps line ends and other bytes exactly as stored, which the fingerprints depend on.
// A file that cannot be opened reads as an empty string, just like an empty file, so a caller that
// needs content has to check for it.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// FNV-1a over the texts, each followed by a line feed: one number that changes with any
// text, its place in the list or the length of the list.
std::uint64_t fingerprint(const strings& texts) {
  // An empty list returns this starting value unchanged.
  std::uint64_t h = 0xcbf29ce484222325ull;
  // The exclusive or comes before the multiplication, which is the order that FNV-1a prescribes.
  // Taking the byte as unsigned char keeps values from 0x80 up from being sign-extended into the
  // upper bits, and the unsigned product simply wraps at 64 bits.
  auto mix = [&](unsigned char c) { h = (h ^ c) * 0x100000001b3ull; };
  for (const std::string& t : texts) {
    for (char c : t)
      mix(static_cast<unsigned char>(c));
    // Without the separator {"ab", "c"} and {"a", "bc"} would hash alike. It also makes a list
    // holding one empty text differ from an empty list.
    mix('\n');
  }
  return h;
}

// Stands for a whole link list in an expected row. The first link adds nothing to the comparison
// that the hash lacks, but it gives a reader a hint of where a differing list starts.
struct linkFacts {
  std::size_t count;
  std::uint64_t fingerprint;
  std::string first;
  // The defaulted comparison covers every member and is what EXPECT_EQ uses on these values.
  bool operator==(const linkFacts&) const = default;
};

linkFacts factsOf(const strings& links) {
  // front() on an empty vector is undefined, so an empty list gets an empty first entry instead.
  return {links.size(), fingerprint(links), links.empty() ? std::string() : links.front()};
}

struct textFacts {
  std::size_t size;
  std::uint64_t fingerprint;
  bool operator==(const textFacts&) const = default;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// type it prints. Hexadecimal matches the way the rows write fingerprints, and std::dec puts the
// stream back because the base setting persists on it.
void PrintTo(const linkFacts& f, std::ostream* os) {
  *os << "{" << f.count << ", 0x" << std::hex << f.fingerprint << std::dec << ", " << f.first
      << "}";
}
void PrintTo(const textFacts& f, std::ostream* os) {
  *os << "{" << f.size << ", 0x" << std::hex << f.fingerprint << std::dec << "}";
}

// Real pages yield exactly what was read from them once and checked by eye: every field
// of the record, the link lists by count, fingerprint and first entry, the page text by
// size and fingerprint. A scanner that loses words, links or tags changes some figure.
TEST(ParseHTML, CorpusPages) {
  struct row {
    std::string file, url;
    std::string title, desc, h1;
    std::int64_t h1Count;
    std::string canonical, robots;
    linkFacts internal, external;
    std::int64_t images, missingAlt, mixed, words;
    textFacts pageText;
  } rows[] = {
      {"jsoup_baidu-cn-home.html",
       "http://www.baidu.com/",
       // A GB2312 page read as UTF-8: each invalid piece is one U+FFFD.
       "\xEF\xBF\xBD\xD9\xB6\xEF\xBF\xBD\xD2\xBB\xEF\xBF\xBD\xC2\xA3\xEF\xBF\xBD\xEF\xBF\xBD\xEF"
       "\xBF\xBD"
       "\xEF\xBF\xBD\xD6\xAA\xEF\xBF\xBD\xEF\xBF\xBD",
       "",
       "",
       0,
       "",
       "",
       {3, 0xbb7725b03e07d2e8ull, "http://www.baidu.com/gaoji/preferences.html"},
       {17, 0x22402fd3ff67e17eull, "http://passport.baidu.com/?login&tpl=mn"},
       2,
       2,
       0,
       29,
       {424, 0xa5a6ffbf57d5ad56ull}},
      {"jsoup_google-ipod.html",
       "http://www.google.com/search?q=ipod",
       "ipod - Google Search",
       "",
       "Google",
       1,
       "",
       "",
       {74, 0x216bea711dc199faull,
        "http://www.google.com/products?hl=en&q=ipod&um=1&ie=UTF-8&sa=N&tab=wf"},
       {42, 0x8328c17e637d452cull,
        "http://images.google.com/images?hl=en&q=ipod&um=1&ie=UTF-8&sa=N&tab=wi"},
       18,
       15,
       0,
       791,
       {4096, 0xd827240fc9a6b308ull}},
      {"jsoup_news-com-au-home.html",
       "http://www.news.com.au/",
       "News.com.au | News from Australia and around the world online | NewsComAu",
       "News from Australia and the world, featuring the latest national, world, business, sport, "
       "entertainment and technology news. Drawing on News Limited's worldwide resources and "
       "newspapers.",
       "News.com.au",
       1,
       "",
       "noarchive",
       {193, 0xa65e2ce551c89d06ull, "http://www.news.com.au/help/sitemap/"},
       {132, 0xa28d826eb987c754ull, "http://www.foxsports.com.au/"},
       49,
       3,
       0,
       3082,
       {4096, 0xd729822787a7dc47ull}},
      {"jsoup_nyt-article-1.html",
       "http://www.nytimes.com/2010/07/26/business/global/26bp.html",
       "BP to Replace Hayward as Chief Executive - NYTimes.com",
       "Mr. Hayward, the oil giant’s embattled chief executive, will be replaced by Robert Dudley, "
       "the American executive who is in charge of BP’s operations in the Gulf of Mexico.",
       "As BP Lays Out Future, It Will Not Include Hayward",
       1,
       "http://www.nytimes.com/2010/07/26/business/global/26bp.html",
       "NOARCHIVE",
       {110, 0x7109b7895eee3237ull,
        "http://www.nytimes.com/adx/bin/adx_click.html?type=goto&opzn&page=www.nytimes.com/yr/mo/"
        "day/business&pos=Bar1&sn2=1a50cb9d/923a393f&sn1=636d5f07/"
        "630a7ca5&camp=nyt2010-circ-tr-bar1_international_366RU&ad=093009-TR_bar1_366RU&goto=https%"
        "3A%2F%2Ftimesreader%2Enytimes%2Ecom%2Fwebapp%2Fwcs%2Fstores%2Fservlet%2FTimesReaderOffer%"
        "3FstoreId%3D10001%26catalogId%3D10001%26campaignId%3D366RU"},
       {32, 0x2e696fa42265cf54ull, "http://topics.nytimes.com/top/reference/timestopics"},
       20,
       11,
       0,
       1794,
       {4096, 0x7907b7d33495ef20ull}},
      {"jsoup_yahoo-jp.html",
       "http://www.yahoo.co.jp/",
       "Yahoo! JAPAN",
       "日本最大級のポータルサイト。検索、オークション、ニュース、メール、コミュニティ、ショッピン"
       "グ、など80以上のサービスを展開。あなたの生活をより豊かにする「ライフ・エンジン」を目指して"
       "いきます。",
       "",
       1,
       "",
       "",
       {229, 0x6459c8fa3c88b591ull,
        "http://www.yahoo.co.jp/_ylh=X3oDMTB0NWxnaGxsBF9TAzIwNzcyOTYyNjUEdGlkAzEyBHRtcGwDZ2Ex/r/"
        "mlg"},
       {1, 0x510384a54f77ee74ull,
        "http://ard.yahoo.co.jp/SIG=159vsrdra/M=300463584.301237582.302729324.301811783/"
        "D=jp_toppage/S=2077296265:TCT/Y=jp/EXP=1263274380/"
        "L=W7OfVXxTi7.AGhNCaI7zhhPLpUVaCEtL7WwABi6R/B=783YAXxTsG0-/J=1263267180406688/A=301109748/"
        "SIG=11lq33mb9/R=0/*http://xbrand.yahoo.co.jp/category/travel/4267/"},
       8,
       1,
       0,
       412,
       {4096, 0xe287a3a8c9af99beull}},
      {"readability_cnet-svg-classes.html",
       "https://www.cnet.com/a",
       "Twitter Lite se estrena en México, Venezuela y otros nueve países - CNET en Español",
       "Twitter Lite llega a 11 países de América Latina, para ayudar a los usuarios con mala "
       "señal de sus redes móviles.",
       "Twitter Lite se estrena en 11 países de América Latina",
       1,
       "https://www.cnet.com/es/noticias/twitter-lite-america-latina/",
       "",
       {70, 0x86508bc0eee4f06aull, "https://www.cnet.com/es/noticias/twitter-lite-america-latina/"},
       {13, 0x46e046814f248dceull, "http://www.cnetnews.com.cn/"},
       4,
       1,
       0,
       614,
       {3888, 0x4a2e525a3b537336ull}},
      {"readability_engadget.html",
       "https://www.engadget.com/a",
       "Xbox One X review: A console that keeps up with gaming PCs",
       "The Xbox One X is the ultimate video game system. It sports more horsepower than any "
       "system ever. And it plays more titles in native 4K than Sony's PlayStation...",
       "Xbox One X review: A console that keeps up with gaming PCs",
       2,
       "https://www.engadget.com/2017/11/03/xbox-one-x-review/",
       "noodp,noydir",
       {71, 0x13632057dd22fc7bull, "https://www.engadget.com/"},
       {38, 0x32a5586bf6fd392eull,
        "https://www.facebook.com/dialog/"
        "share?app_id=132746074315&display=popup&href=https%3A%2F%2Fwww.engadget.com%2F2017%2F11%"
        "2F03%2Fxbox-one-x-review%2F"},
       35,
       25,
       0,
       1594,
       {4096, 0x48d540d9eddba92aull}},
      {"readability_table-style-attributes.html",
       "http://www.example.org/a",
       "linux video",
       "",
       "",
       0,
       "",
       "",
       {5, 0xd6a7a262ff166bbcull, "http://www.example.org/gruntle/bittybox.html"},
       {12, 0xa0bda97983a02c91ull, "http://slashdot.org/article.pl?sid=03/01/24/1440207"},
       1,
       0,
       0,
       1690,
       {4096, 0x83f13c09aa402be8ull}},
      {"readability_wikipedia-4.html",
       "https://en.wikipedia.org/wiki/Page",
       "List of films featuring time loops - Wikipedia",
       "",
       "List of films featuring time loops",
       1,
       "",
       "",
       {190, 0x49f6ee9e882fe270ull,
        "https://en.wikipedia.org/wiki/List_of_films_featuring_time_loops"},
       {91, 0x3928353e0ee61949ull,
        "https://www.cosmicneed.com/2021/08/24/in-the-loop-repeat-performance/"},
       7,
       2,
       0,
       4118,
       {4096, 0x264cee6ec3ef9af9ull}},
  };
  for (const row& r : rows) {
    std::string body = readFile(std::filesystem::path(LINKLOOM_HTML_CORPUS_DIR) / r.file);
    ASSERT_FALSE(body.empty()) << r.file;
    htmlInfo info = ParseHTML(body, ParseURL(r.url));
    EXPECT_EQ(info.Title, r.title) << r.file;
    EXPECT_EQ(info.MetaDesc, r.desc) << r.file;
    EXPECT_EQ(info.H1, r.h1) << r.file;
    EXPECT_EQ(info.H1Count, r.h1Count) << r.file;
    EXPECT_EQ(info.Canonical, r.canonical) << r.file;
    EXPECT_EQ(info.MetaRobots, r.robots) << r.file;
    EXPECT_EQ(factsOf(info.InternalURLs), r.internal) << r.file;
    EXPECT_EQ(factsOf(info.ExternalURLs), r.external) << r.file;
    EXPECT_EQ(info.ImagesTotal, r.images) << r.file;
    EXPECT_EQ(info.MissingAltCount, r.missingAlt) << r.file;
    EXPECT_EQ(info.MixedContent, r.mixed) << r.file;
    EXPECT_EQ(info.WordCount, r.words) << r.file;
    EXPECT_EQ((textFacts{info.PageText.size(), fingerprint({info.PageText})}), r.pageText)
        << r.file;
  }
}

// The files of one fuzz target's committed corpus, in name order.
std::vector<std::filesystem::path> fuzzCorpus(std::string_view target) {
  std::vector<std::filesystem::path> files;
  // The iterator does not descend into subdirectories, and it throws if the directory does not
  // exist, which fails the calling test.
  for (const auto& e : std::filesystem::directory_iterator(
           std::filesystem::path(LINKLOOM_FUZZ_CORPUS_DIR) / target))
    if (e.is_regular_file()) files.push_back(e.path());
  // Directory iteration has no specified order, so sorting makes failures appear in the same
  // sequence on each machine.
  std::sort(files.begin(), files.end());
  return files;
}

// Every committed fuzz input, and every real page under each page URL the fuzz target
// uses, keeps the invariants the fuzz target checks.
TEST(ParseHTML, FuzzCorpusKeepsInvariants) {
  const std::vector<std::filesystem::path> files = fuzzCorpus("parse_html");
  // With no files the loop below would pass without having checked anything.
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    const std::string data = readFile(file);
    // An input without a first byte has no page URL selector, and data[0] below would not name a
    // real byte of it.
    if (data.empty()) continue;
    // The first byte picks the page URL and the rest is the page, so a one-byte input tests an
    // empty body. The view points into data, which outlives the call.
    EXPECT_EQ(testsupport::HTMLInvariantBroken(std::string_view(data).substr(1),
                                               testsupport::FuzzPageURL(data[0])),
              "")
        << file.filename();
  }
  for (const auto& e : std::filesystem::directory_iterator(LINKLOOM_HTML_CORPUS_DIR)) {
    // Other files may sit beside the pages in this directory; they are not treated as HTML.
    if (e.path().extension() != ".html") continue;
    const std::string body = readFile(e.path());
    for (std::uint8_t selector : {0, 1, 2})
      EXPECT_EQ(testsupport::HTMLInvariantBroken(body, testsupport::FuzzPageURL(selector)), "")
          << e.path().filename() << " page URL " << int(selector);
  }
}

TEST(ParseAttrs, FuzzCorpusKeepsInvariants) {
  const std::vector<std::filesystem::path> files = fuzzCorpus("parse_attrs");
  ASSERT_FALSE(files.empty());
  // Here the whole file is the attribute text, with no selector byte in front, so an empty file is
  // a valid input and is not skipped.
  for (const auto& file : files)
    EXPECT_EQ(testsupport::AttrInvariantBroken(readFile(file)), "") << file.filename();
}

// Adversarial pages of 2 MiB: the scan finishes with a bounded number of allocations,
// independent of how the bytes are arranged.
TEST(ParseHTML, LargeInputsStayLinear) {
  constexpr std::size_t kPage = 2 * 1024 * 1024;
  struct row {
    std::string name, html;
    std::size_t links;
    std::int64_t images;
    long long maxAllocations;
  };
  std::string nested;
  while (nested.size() < kPage)
    nested += "<div><span class=\"a\">";
  std::string links;
  for (int i = 0; i < 100000; ++i)
    links += "<a href=\"/p/" + std::to_string(i) + "\">x</a> ";
  std::string giantValue = "<a href=\"/" + std::string(kPage, 'v') + "\">x</a>";
  std::string manyAttrs = "<img";
  while (manyAttrs.size() < kPage)
    manyAttrs += " a=\"1\" b='>'";
  manyAttrs += ">";
  std::string quotes = "<p";
  while (quotes.size() < kPage)
    quotes += " \"\"";
  quotes += ">";
  std::string lessThans(kPage, '<');
  row rows[] = {
      {"nested unclosed tags", nested, 0, 0, 100},
      {"100,000 links", links, 100000, 0, 100000LL * 12},
      {"one giant attribute", giantValue, 1, 0, 100},
      {"one tag with many attributes", manyAttrs, 0, 1, 100},
      {"one tag with many quotes", quotes, 0, 0, 100},
      {"only less-than signs", lessThans, 0, 0, 100},
  };
  for (const row& r : rows) {
    long long before = heapAllocations();
    htmlInfo info = ParseHTML(r.html, kHTTPSPage);
    long long used = heapAllocations() - before;
    EXPECT_EQ(info.InternalURLs.size(), r.links) << r.name;
    EXPECT_EQ(info.ImagesTotal, r.images) << r.name;
    EXPECT_LE(used, r.maxAllocations) << r.name;
  }
}

}  // namespace
}  // namespace spider
