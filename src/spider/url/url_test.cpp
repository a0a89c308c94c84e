#include "spider/url/url.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace spider {
namespace {

// Builds the expected URL of a row; absent components are written as nullptr.
URL makeUrl(const char* scheme, const char* userinfo, const char* host, const char* port,
            const char* path, const char* query, const char* fragment, bool authority = true) {
  URL u;
  u.scheme = scheme;
  u.hasAuthority = authority;
  u.hasUserinfo = userinfo != nullptr;
  u.userinfo = userinfo ? userinfo : "";
  u.host = host;
  u.hasPort = port != nullptr;
  u.port = port ? port : "";
  u.path = path;
  u.hasQuery = query != nullptr;
  u.query = query ? query : "";
  u.hasFragment = fragment != nullptr;
  u.fragment = fragment ? fragment : "";
  return u;
}

TEST(ParseReference, SplitsComponents) {
  struct Row {
    const char* input;
    URL want;
  };
  const Row rows[] = {
      {"http://user:pw@Example.COM:8080/a/B?x=1#f",
       makeUrl("http", "user:pw", "Example.COM", "8080", "/a/B", "x=1", "f")},
      {"https://h", makeUrl("https", nullptr, "h", nullptr, "", nullptr, nullptr)},
      {"https://h/?", makeUrl("https", nullptr, "h", nullptr, "/", "", nullptr)},
      {"https://h/#", makeUrl("https", nullptr, "h", nullptr, "/", nullptr, "")},
      {"https://h:/", makeUrl("https", nullptr, "h", "", "/", nullptr, nullptr)},
      {"https://@h/", makeUrl("https", "", "h", nullptr, "/", nullptr, nullptr)},
      {"https://[::1]:8080/x", makeUrl("https", nullptr, "[::1]", "8080", "/x", nullptr, nullptr)},
      {"https://h?a/b#c?d", makeUrl("https", nullptr, "h", nullptr, "", "a/b", "c?d")},
      {"https://a@b@h/", makeUrl("https", "a%40b", "h", nullptr, "/", nullptr, nullptr)},
      {"//cdn.example.net/x",
       makeUrl("", nullptr, "cdn.example.net", nullptr, "/x", nullptr, nullptr)},
      {"?p=2", makeUrl("", nullptr, "", nullptr, "", "p=2", nullptr, false)},
      {"../up/", makeUrl("", nullptr, "", nullptr, "../up/", nullptr, nullptr, false)},
      {"1a:b", makeUrl("", nullptr, "", nullptr, "1a:b", nullptr, nullptr, false)},
      {"mailto:x@y.z", makeUrl("mailto", nullptr, "", nullptr, "x@y.z", nullptr, nullptr, false)},
      {"file:///etc", makeUrl("file", nullptr, "", nullptr, "/etc", nullptr, nullptr)},
      {"", makeUrl("", nullptr, "", nullptr, "", nullptr, nullptr, false)},
  };
  for (const Row& r : rows) {
    const std::optional<URL> got = ParseReference(r.input);
    ASSERT_TRUE(got.has_value()) << r.input;
    EXPECT_EQ(*got, r.want) << r.input << " gave " << Serialize(*got);
  }
}

TEST(ParseReference, PercentEncodesWhatMayNotAppearRaw) {
  struct Row {
    const char* input;
    const char* want;
  };
  const Row rows[] = {
      {"https://h/a b", "https://h/a%20b"},
      {"https://h/\xC3\xBC", "https://h/%C3%BC"},
      {"https://h/\xFF", "https://h/%FF"},
      {"https://h/<>\"{}|\\^`", "https://h/%3C%3E%22%7B%7D%7C%5C%5E%60"},
      {"https://h/\t\x7F", "https://h/%09%7F"},
      {"https://h/%7e%2F", "https://h/%7e%2F"},
      {"https://h/100%", "https://h/100%25"},
      {"https://h/%zz%4", "https://h/%25zz%254"},
      {"https://h/a[1]:@!$&'()*+,;=-._~", "https://h/a[1]:@!$&'()*+,;=-._~"},
      {"https://h/?q=a b&x[]=1&r=/?", "https://h/?q=a%20b&x[]=1&r=/?"},
      {"https://h/p#a#b c", "https://h/p#a%23b%20c"},
      {"https://us er:p\"w@h/", "https://us%20er:p%22w@h/"},
      {"https://b\xC3\xBC"
       "cher.de/",
       "https://b\xC3\xBC"
       "cher.de/"},
      {"a b/c", "a%20b/c"},
  };
  for (const Row& r : rows) {
    const std::optional<URL> got = ParseReference(r.input);
    ASSERT_TRUE(got.has_value()) << r.input;
    EXPECT_EQ(Serialize(*got), r.want) << r.input;
  }
}

TEST(ParseReference, RejectsMalformedAuthority) {
  // The byte \xFF fails here although \xC3\xBC passes in the test above: a raw non-ASCII host has
  // to be valid UTF-8. A backslash does not end the host, so "a\b" is rejected as a whole.
  const char* rows[] = {
      "https://h:abc/",   "https://h:80a/", "http://h:8080:90/", "https://a.com b.com/",
      "https://a.com\t/", "https://h\x01/", "https://h\xFF/",    "https://h%zz/",
      "https://a<b/",     "https://a\\b/",  "https://[::1/",     "https://[::1]x/",
      "https://[1:2]/",   "https://[]/",    "https://[v.x]/",    "https://exa mple.com",
  };
  for (const char* input : rows) {
    EXPECT_FALSE(ParseReference(input).has_value()) << input;
  }
}

TEST(ParseReference, ChecksIpLiterals) {
  struct Row {
    const char* host;
    bool ok;
  };
  // An address has eight groups, and "::" must stand for at least one: seven groups plus "::"
  // pass, eight plus "::" do not. A dotted IPv4 tail needs four numbers up to 255 without leading
  // zeros. A zone needs the escaped "%25" and a name after it.
  const Row rows[] = {
      {"[::]", true},
      {"[::1]", true},
      {"[1:2:3:4:5:6:7:8]", true},
      {"[1::]", true},
      {"[1:2:3:4:5:6:7::]", true},
      {"[::ffff:192.0.2.1]", true},
      {"[FE80::1%25eth0]", true},
      {"[v1.fe:x]", true},
      {"[:::]", false},
      {"[1:2:3:4:5:6:7:8:9]", false},
      {"[1:2:3:4:5:6:7:8::]", false},
      {"[12345::]", false},
      {"[1::2::3]", false},
      {"[1:]", false},
      {":1]", false},
      {"[::1.2.3]", false},
      {"[::256.1.1.1]", false},
      {"[::01.2.3.4]", false},
      {"[fe80::1%eth0]", false},
      {"[fe80::1%25]", false},
      {"[g::1]", false},
  };
  for (const Row& r : rows) {
    const std::string text = std::string("http://") + r.host + "/";
    EXPECT_EQ(ParseReference(text).has_value(), r.ok) << r.host;
  }
}

TEST(ParseURL, NeedsScheme) {
  EXPECT_TRUE(ParseURL("http://h/").has_value());
  EXPECT_TRUE(ParseURL("urn:x").has_value());
  EXPECT_FALSE(ParseURL("//h/").has_value());
  EXPECT_FALSE(ParseURL("h/p").has_value());
  EXPECT_FALSE(ParseURL("http://h:x/").has_value());
}

TEST(Serialize, RoundTripsParsedValues) {
  const char* rows[] = {"http://u:p@h:1/a/./b/../c?q=1&r#f",
                        "https://h",
                        "https://h/?",
                        "https://h:/#",
                        "//h",
                        "?",
                        "#",
                        "a/b",
                        "",
                        "/a%20b",
                        "urn:isbn:1",
                        "https://[::1]:8080/",
                        "1a:b"};
  for (const char* input : rows) {
    const std::optional<URL> u = ParseReference(input);
    ASSERT_TRUE(u.has_value()) << input;
    EXPECT_EQ(Serialize(*u), input);
    EXPECT_EQ(ParseReference(Serialize(*u)), u) << input;
  }
}

// The normal and abnormal examples of RFC 3986 reference resolution.
TEST(Resolve, FollowsReferenceResolutionExamples) {
  struct Row {
    const char* ref;
    const char* want;
  };
  const Row rows[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  const URL base = *ParseURL("http://a/b/c/d;p?q");
  for (const Row& r : rows) {
    const std::optional<URL> ref = ParseReference(r.ref);
    ASSERT_TRUE(ref.has_value()) << r.ref;
    EXPECT_EQ(Serialize(Resolve(base, *ref)), r.want) << r.ref;
  }
}

TEST(Resolve, MergesWithEmptyBasePath) {
  const URL base = *ParseURL("http://a?q");
  EXPECT_EQ(Serialize(Resolve(base, *ParseReference("g"))), "http://a/g");
  EXPECT_EQ(Serialize(Resolve(base, *ParseReference("#f"))), "http://a?q#f");
}

TEST(RemoveDotSegments, RemovesDotSteps) {
  struct Row {
    const char* input;
    const char* want;
  };
  // An empty step counts as a step: in "/a//../b" the ".." removes only the empty one, giving
  // "/a/b". Escaped dots are not decoded, so "/%2E%2E/x" stays. A final "." or ".." leaves a
  // trailing slash, as in "/a/b/.." to "/a/".
  const Row rows[] = {
      {"/a/b/c/./../../g", "/a/g"},
      {"mid/content=5/../6", "mid/6"},
      {"/a/../b", "/b"},
      {"/..", "/"},
      {"/.", "/"},
      {"..", ""},
      {".", ""},
      {"../../x", "x"},
      {"/a/b/..", "/a/"},
      {"/a//../b", "/a/b"},
      {"/.//x", "//x"},
      {"/%2E%2E/x", "/%2E%2E/x"},
      {"", ""},
      {"/a/.b/..c/", "/a/.b/..c/"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(RemoveDotSegments(r.input), r.want) << r.input;
  }
}

TEST(RemoveDotSegmentsInPlace, LeavesPrefixAlone) {
  std::string s = "https://h/../a/./b/..";
  RemoveDotSegmentsInPlace(s, 9);
  EXPECT_EQ(s, "https://h/a/");
}

TEST(RemoveDotSegmentsAfterCleanPrefix, AgreesWithWholeRemoval) {
  // Each directory starts and ends with "/" and has no real dot step, as the function requires;
  // "/.a/b../" and "/%2E/" only look close to one. Paths such as "../../../x" climb out of the
  // appended part, back into the directory and up to the root.
  const char* const dirs[] = {"/", "/a/", "/a/b/", "/a//", "/.a/b../", "/%2E/"};
  const char* const paths[] = {"x",   "../x", "../../../x", "..",  ".",     "./",      "../",
                               "a/.", "a/..", "./a/../b",   ".x/", "..y/z", "%2E%2E/x"};
  for (const char* d : dirs) {
    for (const char* p : paths) {
      const std::string text = std::string("https://h") + d + p;
      std::string whole = text, resumed = text;
      RemoveDotSegmentsInPlace(whole, 9);
      // The last argument is the index of the directory's closing slash: for "/a/b/" it is 9 + 5 -
      // 1 = 13.
      RemoveDotSegmentsAfterCleanPrefix(resumed, 9, 9 + std::strlen(d) - 1);
      EXPECT_EQ(resumed, whole) << text;
    }
  }
}

TEST(Hostname, DropsPortAndBrackets) {
  struct Row {
    const char* url;
    const char* host;
    const char* origin;
  };
  const Row rows[] = {
      {"https://Example.com:8443/a", "Example.com", "https://Example.com:8443"},
      {"http://u:p@[::1]:80/", "::1", "http://[::1]:80"},
      {"https://h:/x", "h", "https://h"},
      {"https://h?q", "h", "https://h"},
      {"mailto:x@y", "", ""},
  };
  for (const Row& r : rows) {
    const URL u = *ParseURL(r.url);
    EXPECT_EQ(Hostname(u), r.host) << r.url;
    EXPECT_EQ(Origin(u), r.origin) << r.url;
  }
}

}  // namespace
}  // namespace spider
