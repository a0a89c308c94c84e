#include "spider/url/normalize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace spider {
namespace {

// Expected result of one row; nullptr means rejected.
struct Row {
  const char* input;
  const char* want;
};

// Checks one row for NormalizeURL. A failed ASSERT_TRUE returns from this helper alone, so the
// caller's loop still runs its remaining rows.
void expectNormalized(const Row& r) {
  const std::optional<std::string> got = NormalizeURL(r.input);
  if (r.want == nullptr) {
    // value_or supplies the text for the message, since the optional holds nothing when the
    // expectation is met.
    EXPECT_FALSE(got.has_value()) << "[" << r.input << "] gave " << got.value_or("");
  } else {
    ASSERT_TRUE(got.has_value()) << "[" << r.input << "] rejected";
    EXPECT_EQ(*got, r.want) << "[" << r.input << "]";
    // Both sides are optionals, so the second pass must accept the text as well as leave it
    // unchanged.
    EXPECT_EQ(NormalizeURL(*got), got) << "not idempotent: [" << r.input << "]";
  }
}

TEST(NormalizeURL, Examples) {
  const Row rows[] = {
      {"example.com", "https://example.com/"},
      {"  HTTP://Example.COM:80/Path?q=1#top  ", "http://example.com/Path?q=1"},
      {"https://example.com:443", "https://example.com/"},
      {"http://example.com:443/", "http://example.com:443/"},
      {"https://example.com:8443/a/", "https://example.com:8443/a/"},
      {"https://www.example.com/", "https://www.example.com/"},
      {"https://example.com?x=1", "https://example.com/?x=1"},
      {"https://example.com#frag", "https://example.com/"},
      {"//cdn.example.com/x.js", "https://cdn.example.com/x.js"},
      {"localhost:8080/admin", "https://localhost:8080/admin"},
      {"intranet", nullptr},
      {"sftp://example.com", nullptr},
      {"FTP://example.com", nullptr},
      {"example.com:abc", nullptr},
  };
  for (const Row& r : rows)
    expectNormalized(r);
}

TEST(NormalizeURL, EdgeCases) {
  // A port is dropped when it is empty or spelled exactly like the default, so ":0443" stays.
  // Lower-casing covers the host, including non-ASCII letters and the hex digits of an escape
  // there, but not the user information. An existing escape such as "%7E" is kept, while the lone
  // "%" of "50%" becomes "%25". A "://" inside the query does not count as a scheme, so the login
  // row still gets its prefix. Some literals are split in two because a hex escape would otherwise
  // swallow a following letter such as the "C" of "CHER".
  const Row rows[] = {
      {"a.com b.com", nullptr},
      {"example.com#x", "https://example.com/"},
      {"MAILTO:x@example.com", nullptr},
      {"JavaScript:void(0)", nullptr},
      {"tel:123", nullptr},
      {"data:text/html,x", nullptr},
      {"file:///etc/passwd", nullptr},
      {"https://[::1]:8080/", "https://[::1]:8080/"},
      {"https://[::1]", "https://[::1]/"},
      {"http://[FE80::1]:80/", "http://[fe80::1]/"},
      {"example.com.", "https://example.com./"},
      {"https://example.com/a/../b", "https://example.com/a/../b"},
      {"https://example.com/A/b/?Z=1&a=2", "https://example.com/A/b/?Z=1&a=2"},
      {"https://example.com/?", "https://example.com/?"},
      {"https://example.com?", "https://example.com/?"},
      {"https://example.com/#", "https://example.com/"},
      {"https://example.com:/x", "https://example.com/x"},
      {"https://Example.com:0443/", "https://example.com:0443/"},
      {"HTTPS://LOCALHOST", "https://localhost/"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
      {"user:pw@Example.com", "https://user:pw@example.com/"},
      {"https://User@Example.com/", "https://User@example.com/"},
      {"https://", nullptr},
      {"https:///path", nullptr},
      {"", nullptr},
      {" \t\r\n", nullptr},
      {"\xC2\xA0https://example.com/\xE3\x80\x80", "https://example.com/"},
      {"https://example.com/a b?q=c d", "https://example.com/a%20b?q=c%20d"},
      {"https://example.com/caf\xC3\xA9", "https://example.com/caf%C3%A9"},
      {"https://example.com/%7Euser", "https://example.com/%7Euser"},
      {"https://example.com/50%", "https://example.com/50%25"},
      {"https://B\xC3\x9C"
       "CHER.de/",
       "https://b\xC3\xBC"
       "cher.de/"},
      {"example.com/login?next=https://example.com/",
       "https://example.com/login?next=https://example.com/"},
      {"ws://example.com/", nullptr},
      {"foo:bar", nullptr},
      {"https://exa%6Dple.com/", "https://exa%6dple.com/"},
  };
  for (const Row& r : rows)
    expectNormalized(r);
}

TEST(ParseInputURLs, Example) {
  // The first two fields normalise to the same text and give one entry. "//skip" is a comment
  // here, although NormalizeURL alone would read a leading "//" as a URL without its scheme. The
  // quoted field loses its quotes and its fragment, the ftp field is rejected, and the last one
  // loses its parentheses, which leaves three URLs in input order.
  const std::string text =
      "example.com, https://Example.com/\n"
      "# comment\n"
      "//skip\n"
      "\"https://shop.example.com/a#x\"; ftp://old.example.com\n"
      "(www.example.com)\n";
  const std::vector<std::string> want = {"https://example.com/", "https://shop.example.com/a",
                                         "https://www.example.com/"};
  EXPECT_EQ(ParseInputURLs(text), want);
}

TEST(ParseInputURLs, EdgeCases) {
  // Each row expects a whole list, so a rejected field shows as a missing entry or an empty list
  // and needs no nullptr.
  struct ListRow {
    const char* text;
    std::vector<std::string> want;
  };
  const ListRow rows[] = {
      {"\"'()<>\"", {}},
      {"a.com b.com", {}},
      {"#example.com\n", {}},
      {"//example.com", {}},
      {"example.com#x", {"https://example.com/"}},
      {"", {}},
      {",,;;\t\r\n", {}},
      {"b.com\r\na.com\tb.com;c.com,,a.com",
       {"https://b.com/", "https://a.com/", "https://c.com/"}},
      {"  <https://example.com/a>  ", {"https://example.com/a"}},
      {"((\"example.com\"))", {"https://example.com/"}},
      {"https://example.org/wiki/Foo_(bar)", {"https://example.org/wiki/Foo_(bar)"}},
      {"(https://example.org/a_(b))", {"https://example.org/a_(b)"}},
      {"\"https://example.org/a_(b)\"", {"https://example.org/a_(b)"}},
      {"(example.org))", {"https://example.org/"}},
      {"intranet, example.org", {"https://example.org/"}},
      {"mailto:x@y.com; y.com", {"https://y.com/"}},
      {"\xEF\xBB\xBF"
       "example.com\nb.com",
       {"https://example.com/", "https://b.com/"}},
      {"\xEF\xBB\xBF"
       "https://example.com/a",
       {"https://example.com/a"}},
  };
  for (const ListRow& r : rows) {
    EXPECT_EQ(ParseInputURLs(r.text), r.want) << "[" << r.text << "]";
  }
}

TEST(ResolveLink, Examples) {
  const URL base = *ParseURL("https://example.com/dir/page.html");
  const Row rows[] = {
      {"other.html", "https://example.com/dir/other.html"},
      {"/root", "https://example.com/root"},
      {"../up/", "https://example.com/up/"},
      {"?p=2", "https://example.com/dir/page.html?p=2"},
      {"page#section", "https://example.com/dir/page"},
      {"//cdn.example.net/lib.js", "https://cdn.example.net/lib.js"},
      {"https://Example.com:443/A#b", "https://example.com/A"},
      {"#top", nullptr},
      {"javascript:void(0)", nullptr},
      {"tel:123", nullptr},
      {"about:blank", nullptr},
  };
  for (const Row& r : rows) {
    const std::optional<std::string> got = ResolveLink(base, r.input);
    if (r.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << "[" << r.input << "] gave " << got.value_or("");
    } else {
      ASSERT_TRUE(got.has_value()) << "[" << r.input << "] rejected";
      EXPECT_EQ(*got, r.want) << "[" << r.input << "]";
    }
  }
}

TEST(ResolveLink, EdgeCases) {
  struct BaseRow {
    const char* base;
    const char* href;
    const char* want;
  };
  const BaseRow rows[] = {
      {"http://example.com/a/b", "//cdn.example.com/x", "http://cdn.example.com/x"},
      {"https://example.com/a/b", "/a/../b", "https://example.com/b"},
      {"https://example.com/a/./b/../c", "?y", "https://example.com/a/./b/../c?y"},
      {"https://example.com/a/./b/../c", "d", "https://example.com/a/d"},

      {"https://example.com/dir/p?q=1", "?", "https://example.com/dir/p?"},
      {"https://example.com/dir/p?q=1", "x", "https://example.com/dir/x"},
      {"https://example.com/", "../../../x", "https://example.com/x"},
      {"https://example.com/", "  /x  ", "https://example.com/x"},
      {"https://example.com/", "MAILTO:x@example.com", nullptr},
      {"https://example.com/", "Data:text/plain,x", nullptr},
      {"https://example.com/", "blob:https://example.com/1", nullptr},
      {"https://example.com/", "ftp://example.com/f", nullptr},
      {"https://example.com/", "file:///c:/x", nullptr},
      {"https://example.com/", "skype:someone?call", nullptr},
      {"https://example.com/", "http:x", nullptr},
      {"https://example.com/", "https:user@example.org:0/p", nullptr},
      {"https://example.com/", "", nullptr},
      {"https://example.com/", "   ", nullptr},
      {"https://example.com/", "//intranet/x", nullptr},
      {"https://example.com/", "http://a.com b.com/", nullptr},
      {"https://example.com/", "http://example.com:8x/", nullptr},
      {"https://example.com/d/", "a b.html", "https://example.com/d/a%20b.html"},
      {"https://example.com/d/", "caf\xC3\xA9?x=\"y\"",
       "https://example.com/d/caf%C3%A9?x=%22y%22"},
      {"https://example.com/d/", "%7E/./x", "https://example.com/d/%7E/x"},
      {"https://example.com/d/", "HTTP://EXAMPLE.COM:80", "http://example.com/"},
      {"https://example.com/d/", "https://[::1]:8443/./a", "https://[::1]:8443/a"},
      {"https://user@example.com:8443/d/", "x", "https://user@example.com:8443/d/x"},
      {"https://example.com", "x", "https://example.com/x"},
      {"https://example.com/d/", "/long/\npath.html", "https://example.com/long/path.html"},
      {"https://example.com/d/", "a\tb\r\nc", "https://example.com/d/abc"},
      {"https://example.com/d/", "/a/very/long/path/na\tme.html",
       "https://example.com/a/very/long/path/name.html"},
      {"https://example.com/d/", "x.html\r\n", "https://example.com/d/x.html"},
      {"https://example.com/d/",
       "/aaaaaaaa\x0B\x01"
       "bbb",
       "https://example.com/aaaaaaaa%0B%01bbb"},
      {"https://example.com/d/", "\n#top", nullptr},
  };
  for (const BaseRow& r : rows) {
    const std::optional<URL> base = ParseURL(r.base);
    ASSERT_TRUE(base.has_value()) << r.base;
    const std::optional<std::string> got = ResolveLink(*base, r.href);
    if (r.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << r.base << " + [" << r.href << "] gave " << got.value_or("");
    } else {
      ASSERT_TRUE(got.has_value()) << r.base << " + [" << r.href << "] rejected";
      EXPECT_EQ(*got, r.want) << r.base << " + [" << r.href << "]";
      EXPECT_EQ(NormalizeURL(*got), got) << r.base << " + [" << r.href << "]";
    }
  }
}

// The page resolver copies a prepared directory for links relative to it and hands
// every other link to the general path; both must give ResolveLink's answer. The
// bases cover clean and dot-holding directories, letter case, ports, user
// information, IP literals, queries and a missing path; the links every kind of
// reference.
TEST(LinkResolver, AgreesWithResolveLink) {
  const char* const bases[] = {
      "https://example.com/dir/page.html",
      "https://EXAMPLE.com:443/Dir/Sub/page.html?q=1#f",
      "http://example.com:8080/a/b/",
      "https://example.com/a//b/p",
      "http://example.com",
      "https://user:pw@example.com/d/p",
      "https://[::1]:8443/x/y",
      "https://example.com/a/./b/../c",
      "https://example.com/a/../",
      "https://example.com/a/..",
      "https://example.com/.hidden/p",
      "https://example.com/a%20b/c%2E/p",
      "https://example.com/caf\xC3\xA9/p",
      "https://example.com/a b/p",
      "https://intranet/x",
      "ftp://example.com/a/b",
  };
  const char* const hrefs[] = {
      "other.html",
      "sub/x.html",
      "./x",
      "../x",
      "../../../../x",
      "..//x",
      "./../x",
      ".././x",
      "../../",
      "./.",
      "../..",
      "...//x",
      "..",
      ".",
      "./",
      "../",
      "a/./b/../c",
      "a/..",
      "a/.",
      ".x/..y/...",
      "%2E%2E/x",
      "a b.html",
      "caf\xC3\xA9?x=\"y\"",
      "x?",
      "x?q=1#frag",
      "?p=2",
      "?",
      "#top",
      "page#section",
      "/root",
      "/a/../b",
      "//cdn.example.net/lib.js",
      "//intranet/x",
      "https://Example.com:443/A#b",
      "HTTP://EXAMPLE.COM:80",
      "http:x",
      "mailto:x@example.com",
      "Data:text/plain,x",
      "  x  ",
      "a\tb\r\nc",
      "\n#top",
      "",
      "http://example.com:8x/",
      "x:y",
      "a:b/c",
      "a~b_c-d.html",
      "x#",
      "a.html#x\ty",
      "page.html# ",
      "..#x",
      "a/b/..#f",
      "x.html#a:b?c",
      "sub/./x/../y.html#\xC3\xA9",
  };
  for (const char* b : bases) {
    const std::optional<URL> base = ParseURL(b);
    ASSERT_TRUE(base.has_value()) << b;
    const LinkResolver resolver(*base);
    for (const char* h : hrefs) {
      EXPECT_EQ(resolver.Resolve(h), ResolveLink(*base, h)) << b << " + [" << h << "]";
    }
  }
}

}  // namespace
}  // namespace spider
