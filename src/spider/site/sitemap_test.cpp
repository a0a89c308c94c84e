#include "spider/site/sitemap.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "spider/base/context.h"
#include "spider/net/http.h"
#include "spider/url/normalize.h"
#include "support/routed_server.h"
#include "support/test_client.h"

namespace spider {
namespace {

using Strings = std::vector<std::string>;

// Makes one complete gzip member. Adding 16 to MAX_WBITS asks zlib for the gzip wrapper in place
// of its own, so the result starts with the 1F 8B bytes that ParseSitemapXML looks for. Two
// results joined together form a valid multi-member stream.
std::string gzipBytes(std::string_view plain) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH has room to
  // complete and must answer Z_STREAM_END.
  std::string out(deflateBound(&zs, plain.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // The unused tail has to go: gunzip treats bytes after the end of a member as the start of
  // another one, so leftover zeros would turn a good stream into an error.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The values go in without XML escaping, so a caller passing a bare "&" or "<" would get a
// document that is not well-formed.
std::string urlset(const Strings& locs) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (const std::string& l : locs)
    s += "<url><loc>" + l + "</loc></url>\n";
  return s + "</urlset>\n";
}

// One row of the parser table. On success both lists are compared in full, order and duplicates
// included; when error is set the lists are not looked at and stay empty.
struct ParseCase {
  const char* name;
  std::string data;
  Strings urls;
  Strings sitemaps;
  const char* error;  // substring of the expected error, or nullptr for success
};

TEST(ParseSitemapXML, Table) {
  // 1,107 bytes in all, more than the 1,024 that are searched for a marker. A URL set placed
  // behind it is therefore not noticed, and since the text starts with "<" it is refused instead
  // of being read as a plain list.
  const std::string longComment = "<!--" + std::string(1100, 'x') + "-->";
  // Rows that expect success with two empty lists differ from the failing ones: the document was
  // well-formed but no entry survived. The damaged gzip row passes its length, 19, because the
  // bytes hold a NUL at which a plain C string would end. Both gzip failures match on the "gzip"
  // prefix alone, which leaves zlib's own wording free to differ.
  const ParseCase cases[] = {
      {"urlset",
       urlset({"https://Example.com/a", "example.com/b#frag", "https://example.com/a"}),
       {"https://example.com/a", "https://example.com/b", "https://example.com/a"},
       {},
       nullptr},
      {"index",
       "<sitemapindex><sitemap><loc>https://example.com/s1.xml</loc></sitemap>"
       "<sitemap><loc> https://example.com/s2.xml </loc><lastmod>2024</lastmod></sitemap>"
       "</sitemapindex>",
       {},
       {"https://example.com/s1.xml", "https://example.com/s2.xml"},
       nullptr},
      {"markers in any case, root name unchecked",
       "<URLSET><url><loc>https://example.com/a</loc></url></URLSET><!-- <urlset -->",
       {"https://example.com/a"},
       {},
       nullptr},
      {"element names compared exactly",
       "<urlset><URL><loc>https://example.com/a</loc></URL></urlset>",
       {},
       {},
       nullptr},
      {"only direct children of the root",
       "<urlset><group><url><loc>https://example.com/deep</loc></url></group>"
       "<url><x><loc>https://example.com/deeper</loc></x></url></urlset>",
       {},
       {},
       nullptr},
      {"prefixed element names match by local name",
       "<urlset xmlns:s=\"urn:s\"><s:url><s:loc>https://example.com/a</s:loc></s:url></urlset>",
       {"https://example.com/a"},
       {},
       nullptr},
      {"loc text taken whole with CDATA and entities",
       "<urlset><url><loc>https://example.com/p<![CDATA[?a=1&b=2]]>&amp;c=3&#43;</loc></url>"
       "</urlset>",
       {"https://example.com/p?a=1&b=2&c=3+"},
       {},
       nullptr},
      {"nested elements inside loc do not add text",
       "<urlset><url><loc>https://example.com/a<b>junk</b></loc></url></urlset>",
       {"https://example.com/a"},
       {},
       nullptr},
      {"a later loc of one entry replaces an earlier one",
       "<urlset><url><loc>https://example.com/1</loc><loc>https://example.com/2</loc></url>"
       "</urlset>",
       {"https://example.com/2"},
       {},
       nullptr},
      {"rejected loc values dropped",
       urlset({"mailto:a@example.com", "/page.html", "intranet", "", "https://example.com/ok"}),
       {"https://example.com/ok"},
       {},
       nullptr},
      {"byte-order mark and blank lines before a URL set",
       "\n\r\n\xEF\xBB\xBF\n\n  " + urlset({"https://example.com/a"}) + "\n\n",
       {"https://example.com/a"},
       {},
       nullptr},
      {"gzip by content",
       gzipBytes(urlset({"https://example.com/gz"})),
       {"https://example.com/gz"},
       {},
       nullptr},
      {"gzip of a plain list",
       gzipBytes("https://example.com/1\nhttps://example.com/2\n"),
       {"https://example.com/1", "https://example.com/2"},
       {},
       nullptr},
      {"concatenated gzip members",
       gzipBytes("https://example.com/1\n") + gzipBytes("https://example.com/2\n"),
       {"https://example.com/1", "https://example.com/2"},
       {},
       nullptr},
      {"damaged gzip", std::string("\x1f\x8b\x08\x00garbage-garbage", 19), {}, {}, "gzip"},
      {"truncated gzip",
       gzipBytes(urlset({"https://example.com/a"})).substr(0, 30),
       {},
       {},
       "gzip"},
      {"plain list",
       "https://example.com/1\nexample.com/2, https://example.com/3;\t"
       "https://example.com/1\n# comment\n",
       {"https://example.com/1", "https://example.com/2", "https://example.com/3"},
       {},
       nullptr},
      {"marker behind a long comment",
       longComment + urlset({"https://example.com/a"}),
       {},
       {},
       "not a recognized sitemap"},
      {"html page",
       "<!DOCTYPE html><html><body>Not found</body></html>",
       {},
       {},
       "not a recognized sitemap"},
      {"rss feed",
       "<?xml version=\"1.0\"?><rss><channel></channel></rss>",
       {},
       {},
       "not a recognized sitemap"},
      {"empty", "", {}, {}, "not a recognized sitemap"},
      {"white space only", " \n\t ", {}, {}, "not a recognized sitemap"},
      {"text without URLs", "hello world\nnothing here", {}, {}, "not a recognized sitemap"},
      {"malformed XML", "<urlset><url><loc>https://example.com/a</loc></url>", {}, {}, "xml"},
      {"junk after the root", urlset({"https://example.com/a"}) + "<urlset/>", {}, {}, "xml"},
      {"declared encoding other than UTF-8",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><urlset><url><loc>https://example.com/"
       "\xe9</loc></url></urlset>",
       {},
       {},
       "encoding"},
      {"declared UTF-8 in lower case",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><urlset><url><loc>https://example.com/a</loc>"
       "</url></urlset>",
       {"https://example.com/a"},
       {},
       nullptr},
      {"invalid UTF-8",
       "<urlset><url><loc>https://example.com/\xff</loc></url></urlset>",
       {},
       {},
       "xml"},
      {"undefined entity",
       "<urlset><url><loc>https://example.com/&nbsp;</loc></url></urlset>",
       {},
       {},
       "xml"},
      {"billion laughs",
       "<?xml version=\"1.0\"?><!DOCTYPE urlset [<!ENTITY a \"aaaaaaaaaa\">"
       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
       "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
       "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e "
       "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
       "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g "
       "\"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
       "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i "
       "\"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">"
       "]><urlset><url><loc>https://example.com/&i;</loc></url></urlset>",
       {},
       {},
       "entity"},
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE urlset [<!ENTITY x SYSTEM "
       "\"file:///nonexistent/secret\">]><urlset><url><loc>&x;</loc></url></urlset>",
       {},
       {},
       "entity"},
      {"external DTD is not loaded and its entities stay unknown",
       "<?xml version=\"1.0\"?><!DOCTYPE urlset SYSTEM \"http://127.0.0.1:1/x.dtd\">"
       "<urlset><url><loc>https://example.com/&x;</loc></url></urlset>",
       {},
       {},
       "entity"},
      {"plain DOCTYPE is accepted",
       "<?xml version=\"1.0\"?><!DOCTYPE urlset><urlset><url><loc>https://example.com/a</loc>"
       "</url></urlset>",
       {"https://example.com/a"},
       {},
       nullptr},
  };
  // ASSERT leaves the whole test at the first failing row, while EXPECT goes on to the next, so
  // the row name is streamed into each message.
  for (const ParseCase& c : cases) {
    const auto got = ParseSitemapXML(c.data);
    if (c.error == nullptr) {
      // The streamed text is evaluated only when the assertion fails. That matters here, as
      // error() may not be called on a result that holds a value.
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Text();
      EXPECT_EQ(got->URLs, c.urls) << c.name;
      EXPECT_EQ(got->Sitemaps, c.sitemaps) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      // The code is spelled out instead of using apperr::kSitemapXML, so changing that constant's
      // value makes this test fail.
      EXPECT_EQ(got.error().Code, "LL-E403") << c.name;
      EXPECT_NE(got.error().Detail.find(c.error), std::string::npos)
          << c.name << ": " << got.error().Text();
    }
  }
}

TEST(ParseSitemapXML, MarkerAtTheEdgeOfTheHead) {
  // The head is the first 1,024 bytes after trimming and removing the byte-order mark:
  // "<urlset" starting at byte 1017 is inside it, at byte 1018 it is not.
  for (std::size_t at : {1017u, 1018u}) {
    // The comment takes 4 + (at - 7) + 3 bytes, which puts "<urlset" exactly at offset `at` once
    // the byte-order mark is gone. The marker is 7 bytes long: from 1017 it ends at 1024 and fits,
    // from 1018 the head holds just "<urlse".
    const std::string doc = "\xEF\xBB\xBF<!--" + std::string(at - 7, 'x') +
                            "--><urlset><url><loc>https://example.com/a</loc></url></urlset>";
    EXPECT_EQ(ParseSitemapXML(doc).has_value(), at == 1017) << "marker at " << at;
  }
}

TEST(ParseSitemapXML, GzipOutputCappedAt16MiB) {
  // A plain list that inflates to 20 MiB: the part beyond 16 MiB is dropped silently.
  std::string plain;
  plain.reserve(20u << 20);
  // Line length grows with the number, from 27 bytes for page 0 to 32 for six-digit pages, so the
  // loop runs on total size and not on a fixed count.
  for (int i = 0; plain.size() < (20u << 20); ++i) {
    plain += "https://example.com/page/" + std::to_string(i) + "\n";
  }
  const auto got = ParseSitemapXML(gzipBytes(plain));
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  // Adds up the input bytes the returned addresses stand for, counting one more per address for
  // its newline. The cap falls six bytes into a line, leaving just "https:" of it, and the 527,760
  // whole lines before that make 16,777,210 bytes, which is within the 100 bytes of slack allowed
  // below.
  std::size_t kept = 0;
  for (const std::string& u : got->URLs)
    kept += u.size() + 1;
  EXPECT_LE(kept, kMaxSitemapBytes);
  EXPECT_GT(kept, kMaxSitemapBytes - 100);
  EXPECT_EQ(got->URLs.front(), "https://example.com/page/0");
}

// Opened as binary so that gzip data, line ends and byte-order marks arrive unchanged. A file that
// cannot be opened gives an empty string and no error, which the caller has to check for.
std::string readFixture(const std::string& rel) {
  std::ifstream in(LINKLOOM_FIXTURE_DIR "/sitemaps/" + rel, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Holds counts instead of addresses, so a fixture row shows how many entries were accepted but not
// which ones. As in ParseCase, a null error means success.
struct FixtureCase {
  const char* file;
  std::size_t urls;
  std::size_t sitemaps;
  const char* error;
};

// Runs sample files from other sitemap projects through the parser. The counts are those left
// after normalising, and a row with two zeros and no error is a document that parses but yields
// nothing.
TEST(ParseSitemapXML, Fixtures) {
  const FixtureCase cases[] = {
      {"crawler-commons/getXMLSitemapAsBytes_standard.xml", 5, 0, nullptr},
      {"crawler-commons/testSitemapIndex_0.xml", 0, 4, nullptr},
      {"crawler-commons/testSitemapXMLleadingWhiteSpace_0.xml", 5, 0, nullptr},
      {"crawler-commons/testSitemapXXE_0.xml", 0, 0, "entity"},
      // The normaliser trims U+00A0 and U+2000 too.
      {"crawler-commons/testStripUnicodeWhiteSpace_0.xml", 0, 2, nullptr},
      {"crawler-commons/testUnclosedSitemapIndexFile_1.xml", 0, 1, nullptr},
      {"crawler-commons/testUrlLocUrl_0.xml", 0, 0, nullptr},
      {"crawler-commons/atom.xml", 0, 0, "not a recognized sitemap"},
      {"crawler-commons/feed.rss", 0, 0, "not a recognized sitemap"},
      {"crawler-commons/sitemap-with-bom.txt", 2, 0, nullptr},
      {"crawler-commons/sitemap.badns.xml", 2, 0, nullptr},
      // Entries whose text is not inside a "loc" child give nothing.
      {"crawler-commons/sitemap.index.xml", 0, 0, nullptr},
      // A prefixed root element hides the "<urlset" marker.
      {"crawler-commons/sitemap.ns.xml", 0, 0, "not a recognized sitemap"},
      {"crawler-commons/sitemap.txt", 2, 0, nullptr},
      {"crawler-commons/sitemap.txt.gz", 5, 0, nullptr},
      {"crawler-commons/xmlSitemap.gz", 5, 0, nullptr},
      {"crawler-commons/hebdenbridgetimes-articles-sitemap.xml", 74, 0, nullptr},
      {"crawler-commons/sitemap-links.xml", 3, 0, nullptr},
      {"dpb587-go-sitemap/sitemapxml__TestParse_DocumentationSitemapindexExample.xml", 0, 2,
       nullptr},
      {"dpb587-go-sitemap/sitemapxml__TestParse_DocumentationUrlsetExample.xml", 5, 0, nullptr},
      {"dpb587-go-sitemap/textencoding__TestParse_DocumentationExample.txt", 2, 0, nullptr},
      {"dpb587-go-sitemap/xhtml__TestParse_DocumentationExample.xml", 3, 0, nullptr},
      {"dpb587-go-sitemap/googleimage__TestParse_DocumentationExample.xml", 2, 0, nullptr},
  };
  for (const FixtureCase& c : cases) {
    const std::string data = readFixture(c.file);
    // Without this check a missing fixture would reach the parser as empty input and fail with
    // "not a recognized sitemap", which is just what some rows expect, so they would pass without
    // testing anything.
    ASSERT_FALSE(data.empty()) << c.file;
    const auto got = ParseSitemapXML(data);
    if (c.error == nullptr) {
      ASSERT_TRUE(got.has_value()) << c.file << ": " << got.error().Text();
      EXPECT_EQ(got->URLs.size(), c.urls) << c.file;
      EXPECT_EQ(got->Sitemaps.size(), c.sitemaps) << c.file;
    } else {
      ASSERT_FALSE(got.has_value()) << c.file;
      EXPECT_NE(got.error().Detail.find(c.error), std::string::npos)
          << c.file << ": " << got.error().Text();
    }
  }
}

using testsupport::Route;
using testsupport::RoutedServer;

using testsupport::kTestAgent;
using testsupport::MakeNoRetryClient;

// The index counterpart of urlset, with the same lack of escaping. It leaves out the namespace,
// which the parser does not check.
std::string index(const Strings& locs) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sitemapindex>\n";
  for (const std::string& l : locs)
    s += "<sitemap><loc>" + l + "</loc></sitemap>\n";
  return s + "</sitemapindex>\n";
}

// n page URLs of base, numbered from first.
Strings pages(const std::string& base, const std::string& prefix, int first, int n) {
  // For example, base "B", prefix "p", first 0 and n 3 give B/p0, B/p1 and B/p2. The order is the
  // one in which a walk should discover them, so results can be compared directly.
  Strings out;
  for (int i = first; i < first + n; ++i)
    out.push_back(base + "/" + prefix + std::to_string(i));
  return out;
}

SitemapCollection collect(RoutedServer& srv, const std::string& path, int limit = 0,
                          int64_t timeoutSec = 3) {
  auto client = MakeNoRetryClient(timeoutSec);
  SitemapFileBudget files;
  return FetchSitemapRecursive(Context(), *client, srv.Base() + path, kTestAgent, limit,
                               {1, files});
}

TEST(FetchSitemapRecursive, IndexListingItselfIsRequestedOnce) {
  RoutedServer srv;
  const std::string b = srv.Base();
  srv.Set("/index.xml", {200, index({b + "/index.xml", b + "/pages.xml", b + "/index.xml"})});
  srv.Set("/pages.xml", {200, urlset({b + "/a", b + "/b"})});
  const SitemapCollection got = collect(srv, "/index.xml");
  EXPECT_FALSE(got.Error);
  EXPECT_EQ(got.URLs, (Strings{b + "/a", b + "/b"}));
  EXPECT_EQ(srv.Hits("/index.xml"), 1);
  EXPECT_EQ(srv.Hits("/pages.xml"), 1);
  EXPECT_EQ(srv.LastHeader("/pages.xml", "User-Agent"), kTestAgent);
  EXPECT_EQ(srv.LastHeader("/pages.xml", "Accept"),
            "application/xml,text/xml,application/gzip,*/*;q=0.5");
}

TEST(FetchSitemapRecursive, IndexesListingEachOther) {
  RoutedServer srv;
  const std::string b = srv.Base();
  // Different spellings of one address count as one.
  srv.Set("/i1.xml", {200, index({b + "/i2.xml"})});
  // The upper-case scheme and the "#top" fragment disappear in normalising, so this becomes the
  // address already visited as the top sitemap. Comparing the raw text would request /i1.xml a
  // second time.
  srv.Set("/i2.xml", {200, index({"HTTP://127.0.0.1:" + std::to_string(srv.Port()) + "/i1.xml#top",
                                  b + "/p.xml"})});
  srv.Set("/p.xml", {200, urlset({b + "/x"})});
  const SitemapCollection got = collect(srv, "/i1.xml");
  EXPECT_FALSE(got.Error);
  EXPECT_EQ(got.URLs, Strings{b + "/x"});
  EXPECT_EQ(srv.Hits("/i1.xml"), 1);
  EXPECT_EQ(srv.Hits("/i2.xml"), 1);
  EXPECT_EQ(srv.Hits("/p.xml"), 1);
}

TEST(FetchSitemapRecursive, FollowsThreeLevelsBelowTheTop) {
  // l0 (depth 0) .. l3 (depth 3) are read; what l3 lists would be depth 4.
  RoutedServer srv;
  const std::string b = srv.Base();
  // Routes go one level further than the walk may, so zero hits on /l4.xml and /u4.xml come from
  // the depth rule and not from a lack of anything to fetch. The document /l3.xml is taken at
  // depth 3, and its children would be at 4, above kMaxSitemapDepth.
  for (int d = 0; d <= 4; ++d) {
    const std::string n = std::to_string(d);
    const std::string next = std::to_string(d + 1);
    srv.Set("/l" + n + ".xml", {200, index({b + "/u" + next + ".xml", b + "/l" + next + ".xml"})});
    srv.Set("/u" + n + ".xml", {200, urlset({b + "/page" + n})});
  }
  const SitemapCollection got = collect(srv, "/l0.xml");
  EXPECT_FALSE(got.Error);
  EXPECT_EQ(got.URLs, (Strings{b + "/page1", b + "/page2", b + "/page3"}));
  for (int d = 0; d <= 3; ++d)
    EXPECT_EQ(srv.Hits("/l" + std::to_string(d) + ".xml"), 1) << d;
  EXPECT_EQ(srv.Hits("/l4.xml"), 0);
  EXPECT_EQ(srv.Hits("/u4.xml"), 0);
}

TEST(FetchSitemapRecursive, LimitStopsDownloadingAtOnce) {
  RoutedServer srv;
  const std::string b = srv.Base();
  // With the repeated p3 the list has 251 entries but 250 distinct pages. A limit of 100 must end
  // at p99; if the duplicate counted, the result would stop at p98.
  Strings first = pages(b, "p", 0, 250);
  first.insert(first.begin() + 10, b + "/p3");  // a duplicate does not count
  srv.Set("/index.xml", {200, index({b + "/first.xml", b + "/second.xml"})});
  srv.Set("/first.xml", {200, urlset(first)});
  srv.Set("/second.xml", {200, urlset(pages(b, "q", 0, 10))});
  srv.Set("/direct.xml", {200, urlset(first)});

  const SitemapCollection got = collect(srv, "/index.xml", 100);
  EXPECT_FALSE(got.Error);
  EXPECT_EQ(got.URLs, pages(b, "p", 0, 100));
  // Has to be checked before the unlimited run below, which does download /second.xml.
  EXPECT_EQ(srv.Hits("/second.xml"), 0);

  const SitemapCollection direct = collect(srv, "/direct.xml", 100);
  EXPECT_EQ(direct.URLs, pages(b, "p", 0, 100));

  // A limit of 0 means none: 250 distinct pages from the first child and 10 from the second.
  const SitemapCollection all = collect(srv, "/index.xml", 0);
  EXPECT_EQ(all.URLs.size(), 260u);
}

// The children one document lists are fetched at the same time, up to Workers of
// them: here every child answers only once all four are waiting, which a one-by-one
// walk never gets to (each child would time out).
TEST(FetchSitemapRecursive, ChildrenOfOneDocumentAreFetchedTogether) {
  RoutedServer srv;
  const std::string b = srv.Base();
  Strings children;
  for (int i = 0; i < 4; ++i) {
    const std::string path = "/c" + std::to_string(i) + ".xml";
    children.push_back(b + path);
    Route r(200, urlset({b + "/page" + std::to_string(i)}));
    r.hang = true;
    srv.Set(path, r);
  }
  srv.Set("/index.xml", {200, index(children)});
  std::thread releaser([&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (srv.TotalHits() < 5 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    srv.Release();
  });
  auto client = MakeNoRetryClient(3);
  SitemapFileBudget files;
  const SitemapCollection got =
      FetchSitemapRecursive(Context(), *client, b + "/index.xml", kTestAgent, 0, {4, files});
  releaser.join();
  EXPECT_EQ(got.URLs, pages(b, "page", 0, 4));
  EXPECT_FALSE(got.FileLimitReached);
}

// The run's sitemap file budget ends every collection once spent, and says so.
TEST(FetchSitemapRecursive, FileBudgetEndsTheCollection) {
  RoutedServer srv;
  const std::string b = srv.Base();
  Strings children;
  for (int i = 0; i < 10; ++i) {
    const std::string path = "/c" + std::to_string(i) + ".xml";
    children.push_back(b + path);
    srv.Set(path, {200, urlset({b + "/page" + std::to_string(i)})});
  }
  srv.Set("/index.xml", {200, index(children)});
  srv.Set("/other.xml", {200, urlset({b + "/other"})});
  auto client = MakeNoRetryClient();
  SitemapFileBudget files(5);
  const SitemapCollection got =
      FetchSitemapRecursive(Context(), *client, b + "/index.xml", kTestAgent, 0, {2, files});
  EXPECT_EQ(got.URLs, pages(b, "page", 0, 4));
  EXPECT_TRUE(got.FileLimitReached);
  EXPECT_FALSE(got.Error);
  EXPECT_EQ(srv.TotalHits(), 5);

  const SitemapCollection later =
      FetchSitemapRecursive(Context(), *client, b + "/other.xml", kTestAgent, 0, {2, files});
  EXPECT_TRUE(later.URLs.empty());
  EXPECT_TRUE(later.FileLimitReached);
  EXPECT_EQ(srv.Hits("/other.xml"), 0);
}

// The set of seen pages spans the whole walk, so it removes repeats within one sitemap as well as
// between siblings. A source is stored along with its page when the page is first seen, which
// keeps both lists the same length.
TEST(FetchSitemapRecursive, SamePageInTwoChildrenOnceAtFirstPosition) {
  RoutedServer srv;
  const std::string b = srv.Base();
  srv.Set("/index.xml", {200, index({b + "/a.xml", b + "/b.xml"})});
  srv.Set("/a.xml", {200, urlset({b + "/1", b + "/shared", b + "/shared"})});
  srv.Set("/b.xml", {200, urlset({b + "/shared", b + "/2"})});
  const SitemapCollection got = collect(srv, "/index.xml");
  EXPECT_EQ(got.URLs, (Strings{b + "/1", b + "/shared", b + "/2"}));
  // Each URL names the sitemap that listed it first.
  EXPECT_EQ(got.Sources, (Strings{b + "/a.xml", b + "/a.xml", b + "/b.xml"}));
}

// Covers three ways for a child to give nothing: a status outside 2xx, a timeout and a body that
// cannot be read. The good child comes last, so its page shows that none of them stopped the walk.
TEST(FetchSitemapRecursive, FailingChildrenAreIgnored) {
  RoutedServer srv;
  const std::string b = srv.Base();
  srv.Set("/index.xml",
          {200, index({b + "/missing.xml", b + "/slow.xml", b + "/html.xml", b + "/good.xml"})});
  srv.Set("/missing.xml", {404, "gone", "text/plain"});
  Route slow(200, urlset({b + "/never"}));
  slow.hang = true;
  srv.Set("/slow.xml", slow);
  srv.Set("/html.xml", {200, "<html><body>oops</body></html>", "text/html"});
  srv.Set("/good.xml", {200, urlset({b + "/ok"})});
  // The timeout is one second because the hanging child is never released and has to run into it.
  const SitemapCollection got = collect(srv, "/index.xml", 0, 1);
  EXPECT_FALSE(got.Error) << got.Error->Text();
  EXPECT_EQ(got.URLs, Strings{b + "/ok"});
  EXPECT_EQ(srv.Hits("/slow.xml"), 1);
  EXPECT_EQ(srv.Hits("/good.xml"), 1);
}

TEST(FetchSitemapRecursive, TopSitemapOutcomes) {
  RoutedServer srv;
  const std::string b = srv.Base();
  srv.Set("/missing.xml", {404, urlset({b + "/a"})});
  srv.Set("/moved.xml", {301, "", "text/plain", b + "/real.xml"});
  srv.Set("/real.xml", {200, urlset({b + "/a"})});
  srv.Set("/html.xml",
          {200, "<!DOCTYPE html>\n<html><head><title>Home</title></head></html>", "text/html"});
  srv.Set("/comment.xml", {200, "<!--" + std::string(2000, '-') + "-->\n" + urlset({b + "/a"})});
  srv.Set("/empty.xml", {200, "", "text/plain"});

  struct Case {
    const char* path;
    const char* error;  // nullptr: no error
  };
  const Case cases[] = {
      {"/missing.xml", "answered HTTP 404"},      {"/moved.xml", "answered HTTP 301"},
      {"/html.xml", "not a recognized sitemap"},  {"/comment.xml", "not a recognized sitemap"},
      {"/empty.xml", "not a recognized sitemap"},
  };
  for (const Case& c : cases) {
    const SitemapCollection got = collect(srv, c.path);
    EXPECT_TRUE(got.URLs.empty()) << c.path;
    if (c.error == nullptr) {
      EXPECT_FALSE(got.Error) << c.path << ": " << got.Error->Text();
    } else {
      ASSERT_TRUE(got.Error) << c.path;
      EXPECT_EQ(got.Error->Code, "LL-E403") << c.path;
      const std::string detail = got.Error->Detail;
      if (std::string_view(c.error).starts_with("answered")) {
        EXPECT_EQ(detail, b + c.path + " " + c.error) << c.path;
      } else {
        EXPECT_EQ(detail, c.error) << c.path;
      }
    }
  }
  EXPECT_EQ(srv.Hits("/real.xml"), 0);  // redirects are not followed
}

TEST(FetchSitemapRecursive, TopHostNotAnswering) {
  int port = 0;
  {
    RoutedServer gone;
    port = gone.Port();
  }
  auto client = MakeNoRetryClient();
  SitemapFileBudget files;
  const SitemapCollection got = FetchSitemapRecursive(
      Context(), *client, "http://127.0.0.1:" + std::to_string(port) + "/sitemap.xml", kTestAgent,
      0, {1, files});
  EXPECT_TRUE(got.URLs.empty());
  ASSERT_TRUE(got.Error);
  EXPECT_NE(got.Error->Detail.find("refused"), std::string::npos) << got.Error->Text();
}

TEST(FetchSitemapRecursive, TopAddressRejectedOrCancelled) {
  RoutedServer srv;
  auto client = MakeNoRetryClient();
  SitemapFileBudget files;
  const SitemapCollection rejected =
      FetchSitemapRecursive(Context(), *client, "mailto:a@example.com", kTestAgent, 0, {1, files});
  EXPECT_TRUE(rejected.URLs.empty());
  EXPECT_FALSE(rejected.Error);

  srv.Set("/s.xml", {200, urlset({srv.Base() + "/a"})});
  auto [ctx, cancel] = WithCancel(Context());
  cancel();
  const SitemapCollection cancelled =
      FetchSitemapRecursive(ctx, *client, srv.Base() + "/s.xml", kTestAgent, 0, {1, files});
  EXPECT_TRUE(cancelled.URLs.empty());
  ASSERT_TRUE(cancelled.Error);
  EXPECT_EQ(cancelled.Error->Detail, "context canceled");
  EXPECT_EQ(srv.TotalHits(), 0);
}

TEST(FetchSitemapRecursive, GzipByContentNotByName) {
  RoutedServer srv;
  const std::string b = srv.Base();
  // Names and content types contradict the contents here: gzip data is served as .dat with
  // text/html, and plain XML as .gz. The first two bytes of the body alone decide whether it is
  // inflated.
  srv.Set("/index", {200, index({b + "/sitemap.dat", b + "/plain.xml.gz", b + "/bom.xml"})});
  srv.Set("/sitemap.dat", {200, gzipBytes(urlset({b + "/gz"})), "text/html"});
  srv.Set("/plain.xml.gz", {200, urlset({b + "/plain"}), "application/x-gzip"});
  srv.Set("/bom.xml", {200, "\xEF\xBB\xBF\n\n\r\n" + urlset({b + "/bom"})});
  EXPECT_EQ(collect(srv, "/index").URLs, (Strings{b + "/gz", b + "/plain", b + "/bom"}));
}

TEST(FetchSitemapRecursive, PlainTextList) {
  RoutedServer srv;
  const std::string b = srv.Base();
  // Mixes newline, comma with space, semicolon and tab as separators, and repeats the first
  // address, which must come back once.
  srv.Set("/list.txt",
          {200, b + "/1\n" + b + "/2, " + b + "/3;" + b + "/1\t" + b + "/4\n", "text/plain"});
  EXPECT_EQ(collect(srv, "/list.txt").URLs, (Strings{b + "/1", b + "/2", b + "/3", b + "/4"}));
}

TEST(FetchSitemapRecursive, EntityDocumentsFailWithoutFetchingAnything) {
  RoutedServer srv;
  const std::string b = srv.Base();
  // Both external references below point to this path on the same server, so a parser that loaded
  // either of them would leave a hit.
  srv.Set("/secret.txt", {200, "secret", "text/plain"});
  srv.Set("/xxe.xml",
          {200, "<?xml version=\"1.0\"?>\n<!DOCTYPE urlset [\n<!ENTITY x SYSTEM \"" + b +
                    "/secret.txt\">\n]>\n<urlset><url><loc>" + b + "/&x;</loc></url></urlset>"});
  srv.Set("/dtd.xml",
          {200, "<?xml version=\"1.0\"?>\n<!DOCTYPE urlset SYSTEM \"" + b +
                    "/secret.txt\">\n<urlset><url><loc>" + b + "/&x;</loc></url></urlset>"});
  // Each level refers ten times to the one before, so l9 would expand to a billion copies of
  // "lol", about 3 GB. The parse stops at the first entity declaration, before anything is
  // expanded.
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE urlset [\n<!ENTITY l0 \"lol\">\n";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j)
      laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">\n";
  }
  laughs += "]>\n<urlset><url><loc>" + b + "/&l9;</loc></url></urlset>";
  srv.Set("/laughs.xml", {200, laughs});

  for (const char* path : {"/xxe.xml", "/dtd.xml", "/laughs.xml"}) {
    const SitemapCollection got = collect(srv, path);
    EXPECT_TRUE(got.URLs.empty()) << path;
    ASSERT_TRUE(got.Error) << path;
    // The shortened "entit" matches both messages: declared entities are refused as such, while
    // /dtd.xml declares none itself and fails on the unknown entity it refers to.
    EXPECT_NE(got.Error->Detail.find("entit"), std::string::npos)
        << path << ": " << got.Error->Text();
  }
  EXPECT_EQ(srv.Hits("/secret.txt"), 0);
}

TEST(FetchSitemapRecursive, BodyCappedAt16MiB) {
  RoutedServer srv;
  const std::string b = srv.Base();
  std::string list;
  for (int i = 0; list.size() < (20u << 20); ++i)
    list += b + "/page/" + std::to_string(i) + "\n";
  std::string xml = urlset({});
  // Eleven bytes are the ten of the closing line and the newline before it. The root stays open
  // for the entries added next.
  xml.resize(xml.size() - 11);  // drop "</urlset>\n"
  // Going 64 KiB past the cap makes sure that the closing tag lies in the part that is not read.
  for (int i = 0; xml.size() < kMaxSitemapBytes + (64u << 10); ++i) {
    xml += "<url><loc>" + b + "/page/" + std::to_string(i) + "</loc></url>\n";
  }
  xml += "</urlset>\n";
  srv.Set("/big.txt", {200, list, "text/plain"});
  srv.Set("/big.xml", {200, xml});

  // A plain list keeps what the first 16 MiB hold.
  const SitemapCollection got = collect(srv, "/big.txt");
  EXPECT_FALSE(got.Error);
  // The expected list is worked out from the same prefix because the server's port is part of each
  // address, so where the cut falls can vary between runs.
  EXPECT_EQ(got.URLs, ParseInputURLs(std::string_view(list).substr(0, kMaxSitemapBytes)));
  // A cut XML document fails to parse.
  const SitemapCollection cut = collect(srv, "/big.xml");
  // Entries read before the cut are not returned: the missing end tag fails the document as a
  // whole.
  EXPECT_TRUE(cut.URLs.empty());
  ASSERT_TRUE(cut.Error);
  EXPECT_NE(cut.Error->Detail.find("xml"), std::string::npos) << cut.Error->Text();
}

}  // namespace
}  // namespace spider
