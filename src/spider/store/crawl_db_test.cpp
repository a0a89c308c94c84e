#include "spider/store/crawl_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "spider/base/version.h"
#include "support/sqlite_cli.h"
#include "support/temp_dir.h"

namespace spider {
namespace {

namespace fs = std::filesystem;
using testsupport::SqliteCli;

// A record with every field set to a value of its own.
PageResult fullRecord() {
  PageResult r;
  r.InputURL = "https://a.test/old";
  r.FinalURL = "https://a.test/new";
  r.Host = "a.test";
  r.Depth = 2;
  r.Mode = "site";
  r.StatusCode = 200;
  r.StatusText = "OK";
  r.ContentType = "text/html";
  r.ResponseMS = 31;
  r.SizeBytes = 4096;
  r.RedirectChain = {{"https://a.test/old", 301, "/mid"}, {"https://a.test/mid", 302, "/new"}};
  r.RedirectLoop = false;
  r.RedirectSummary = "301 -> 302 -> 200";
  r.Title = "T";
  r.TitleLen = 1;
  r.MetaDesc = "D d";
  r.MetaDescLen = 3;
  r.H1 = "H";
  r.H1Count = 2;
  r.Canonical = "https://a.test/c";
  r.CanonicalStatus = "different-url";
  r.MetaRobots = "noindex";
  r.XRobotsTag = "nofollow";
  r.IsNoindex = true;
  r.IsNofollow = true;
  r.InternalURLs = {"https://a.test/x", "https://a.test/y"};
  r.ExternalURLs = {"https://b.test/z"};
  r.ImagesTotal = 5;
  r.MissingAltCount = 4;
  r.WordCount = 300;
  r.SSLValid = true;
  r.SSLExpiryDays = 40;
  r.MixedContent = 6;
  r.IsParked = true;
  r.ParkedReason = "why";
  r.IsDead = false;
  r.ErrorCode = "";
  r.ErrorMsg = "";
  r.DuplicateTitle = false;
  r.DuplicateMeta = true;
  r.Issues = {"first issue", "second issue"};
  r.Severity = "Warning";
  r.HealthScore = 77;
  r.Category = "Redirect";
  r.CheckedAt = "2026-01-02T03:04:05Z";
  SyncCounts(r);
  return r;
}

PageResult simpleRecord(std::string url, std::vector<std::string> internal) {
  PageResult r;
  r.InputURL = std::move(url);
  r.FinalURL = r.InputURL;
  r.StatusCode = 200;
  r.InternalURLs = URLList::From(internal);
  r.CheckedAt = "2026-01-02T03:04:05Z";
  SyncCounts(r);
  return r;
}

class CrawlDbTest : public ::testing::Test {
 protected:
  fs::path db() const { return tmp_.path() / kCrawlDbFile; }
  testsupport::TempDir tmp_{std::string("crawl-db-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

// Every field of the record reaches its column; the lists reach their tables in order;
// the end brings the rows up to the enriched and retried records.
TEST_F(CrawlDbTest, RecordsReachEveryTableAndTheEndUpdatesThemInPlace) {
  Settings used;
  used.ProxyURL = "http://user:secret@proxy.test:3128";
  auto w = CrawlDbWriter::Start(tmp_.path(), {{"https://a.test/", "https://www.a.test/x"}, used});
  PageResult full = fullRecord();
  PageResult retried =
      simpleRecord("https://a.test/flaky", {"https://a.test/x", "https://a.test/r"});
  retried.IsDead = true;
  retried.StatusCode = 0;
  retried.ErrorCode = "TIMEOUT";
  w->AddSitemapEntries({{"https://a.test/sitemap.xml", "https://a.test/x"},
                        {"https://a.test/sitemap.xml", "https://a.test/y"}});
  PageResult third = simpleRecord("https://a.test/third", {"https://a.test/r"});
  w->Add(full);
  w->Add(retried);
  w->Add(third);

  // Enrichment marks a broken link and rescores; the retry replaces a record; one
  // record was never delivered through the callback.
  PageResult enriched = full;
  enriched.BrokenOutboundURLs = {"https://b.test/z"};
  enriched.DuplicateTitle = true;
  enriched.Issues = {"only issue"};
  enriched.HealthScore = 70;
  SyncCounts(enriched);
  PageResult fixed = simpleRecord("https://a.test/flaky", {"https://a.test/y", "https://a.test/q"});
  fixed.CheckedAt = "2026-01-02T03:09:00Z";
  PageResult late = simpleRecord("https://a.test/late", {});
  Summary totals;
  totals.AvgScore = 64;
  const std::vector<PageResult> final = {enriched, fixed, third, late};
  w->Complete(final, totals, true);
  ASSERT_TRUE(w->Finish());

  EXPECT_EQ(SqliteCli(db(), "SELECT * FROM page WHERE id = 1"),
            "1|https://a.test/old|https://a.test/new|a.test|2|site|200|OK|text/html|31|4096|2|0|"
            "301 -> 302 -> 200|T|1|D d|3|H|2|https://a.test/c|different-url|noindex|nofollow|1|1|"
            "2|1|1|5|4|300|1|40|6|1|why|0|||1|1|Warning|70|Redirect|2026-01-02T03:04:05Z\n");
  struct Query {
    std::string sql, want;
  };
  const Query queries[] = {
      {"PRAGMA user_version", "3\n"},
      {"SELECT version, mode, site, seeds, stopped, health_score, ended_at IS NOT NULL FROM run",
       std::string(kProgramVersion) +
           "|site|https://a.test "
           "https://www.a.test|https://a.test/\nhttps://www.a.test/x|1|64|1\n"},
      {"SELECT json_extract(settings, '$.proxyUrl') FROM run", "http://proxy.test:3128\n"},
      {"SELECT count(*) FROM run WHERE settings LIKE '%secret%'", "0\n"},
      {"SELECT page_id, position, url, status_code, location FROM hop ORDER BY 1, 2",
       "1|0|https://a.test/old|301|/mid\n1|1|https://a.test/mid|302|/new\n"},
      {"SELECT page_id, position, url, internal, broken FROM link_view ORDER BY 1, 2",
       "1|0|https://a.test/x|1|0\n1|1|https://a.test/y|1|0\n1|2|https://b.test/z|0|1\n"
       "2|0|https://a.test/y|1|0\n2|1|https://a.test/q|1|0\n3|0|https://a.test/r|1|0\n"},
      // The retry took r from its first linking page: the next one is looked up.
      {"SELECT url, linked_from, coalesce(first_linked_from, '') FROM url ORDER BY id",
       "https://a.test/x|1|1\nhttps://a.test/y|2|1\nhttps://b.test/z|1|1\nhttps://a.test/r|1|3\n"
       "https://a.test/q|1|2\n"},
      {"SELECT page_id, position, text, kind, coalesce(count, 'none') FROM issue ORDER BY 1, 2",
       "1|0|only issue|only issue|none\n"},
      {"SELECT id, input_url, is_dead, error_code, checked_at FROM page WHERE id > 1",
       "2|https://a.test/flaky|0||2026-01-02T03:09:00Z\n3|https://a.test/third|0||"
       "2026-01-02T03:04:05Z\n4|https://a.test/late|0||2026-01-02T03:04:05Z\n"},
      {"SELECT sitemap, url FROM sitemap_url ORDER BY id",
       "https://a.test/sitemap.xml|https://a.test/x\nhttps://a.test/sitemap.xml|https://a.test/"
       "y\n"},
      {"PRAGMA journal_mode", "delete\n"},
  };
  for (const Query& q : queries)
    EXPECT_EQ(SqliteCli(db(), q.sql), q.want) << q.sql;
}

// Header bytes that are not UTF-8 reach the TEXT columns as U+FFFD, so every SQLite
// client reads the rows; Python's sqlite3 refuses invalid UTF-8 in a TEXT value.
TEST_F(CrawlDbTest, InvalidUTF8IsStoredAsReplacementCharacters) {
  PageResult r = simpleRecord("https://a.test/", {});
  r.XRobotsTag = "noindex\xFF\xFE";
  r.Title = "caf\xC3\xA9 \xE2\x82";
  r.RedirectChain = {{"https://a.test/", 301, "/n\xE9w"}};
  auto w = CrawlDbWriter::Start(tmp_.path(), {{"https://a.test/"}, Settings{}});
  w->Add(r);
  const std::vector<PageResult> final = {r};
  w->Complete(final, Summary{}, false);
  ASSERT_TRUE(w->Finish());
  EXPECT_EQ(SqliteCli(db(), "SELECT hex(x_robots_tag), hex(title) FROM page"),
            "6E6F696E646578EFBFBDEFBFBD|636166C3A920EFBFBD\n");
  EXPECT_EQ(SqliteCli(db(), "SELECT hex(location) FROM hop"), "2F6EEFBFBD77\n");
#ifndef _WIN32
  // Every table and view, read whole as a user of the database would.
  const std::string script =
      "python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
      "names=[n for (n,) in c.execute(\"SELECT name FROM sqlite_master WHERE type IN (?,?)\", "
      "(\"table\",\"view\"))]; [c.execute(\"SELECT * FROM \"+n).fetchall() for n in names]; "
      "print(len(names))' \"" +
      db().string() + "\"";
  FILE* p = popen(script.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[64] = {};
  const std::size_t n = fread(buf, 1, sizeof buf - 1, p);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_GT(std::atoi(std::string(buf, n).c_str()), 5);
#endif
}

// A retry after the run, from a connection of its own, reads what the rows hold and
// rewrites the retried page, its links and the link counts.
// A page with more links than one statement writes, internal and external, keeps
// them all in order, numbered on from the internal ones to the external ones.
TEST_F(CrawlDbTest, ManyLinksKeepTheirOrderAndKind) {
  std::vector<std::string> internal, external;
  for (int i = 0; i < 100; ++i)
    internal.push_back("https://a.test/" + std::to_string(i));
  for (int i = 100; i < 103; ++i)
    external.push_back("https://b.test/" + std::to_string(i));
  PageResult r = simpleRecord("https://a.test/", internal);
  r.ExternalURLs = URLList::From(external);
  SyncCounts(r);
  auto w = CrawlDbWriter::Start(tmp_.path(), {{"https://a.test/"}, Settings{}});
  w->Add(r);
  const std::vector<PageResult> final = {r};
  w->Complete(final, Summary{}, false);
  ASSERT_TRUE(w->Finish());
  EXPECT_EQ(SqliteCli(db(),
                      "SELECT count(*), min(position), max(position), sum(internal) FROM "
                      "link_view WHERE page_id = 1 AND broken = 0 AND "
                      "substr(url, 16) = CAST(position AS TEXT) AND "
                      "internal = (url LIKE 'https://a.test/%')"),
            "103|0|102|100\n");
}

TEST_F(CrawlDbTest, LaterRetryRewritesThePageItsLinksAndTheCounts) {
  auto w = CrawlDbWriter::Start(tmp_.path(), {{"https://a.test/"}, Settings{}});
  PageResult home = simpleRecord("https://a.test/", {"https://a.test/b", "https://a.test/c"});
  PageResult failed = simpleRecord("https://a.test/b", {"https://a.test/c"});
  failed.IsDead = true;
  w->Add(home);
  w->Add(failed);
  const std::vector<PageResult> first = {home, failed};
  w->Complete(first, Summary{}, false);
  ASSERT_TRUE(w->Finish());

  PageResult retried = simpleRecord("https://a.test/b", {"https://a.test/d"});
  retried.CheckedAt = "2026-01-02T03:09:00Z";
  ASSERT_TRUE(UpdateCrawlDb(tmp_.path(), {home, retried}, Summary{}));
  EXPECT_EQ(SqliteCli(db(), "SELECT id, is_dead, checked_at FROM page ORDER BY id"),
            "1|0|2026-01-02T03:04:05Z\n2|0|2026-01-02T03:09:00Z\n");
  EXPECT_EQ(SqliteCli(db(), "SELECT page_id, url FROM link_view ORDER BY 1, 2"),
            "1|https://a.test/b\n1|https://a.test/c\n2|https://a.test/d\n");
  EXPECT_EQ(
      SqliteCli(db(),
                "SELECT url, linked_from, coalesce(first_linked_from, '') FROM url ORDER BY id"),
      "https://a.test/b|1|1\nhttps://a.test/c|1|1\nhttps://a.test/d|1|2\n");
}

TEST_F(CrawlDbTest, LinkedFromAndOrphanPagesAnswerFromTheRows) {
  auto w = CrawlDbWriter::Start(tmp_.path(), {{"https://a.test/"}, Settings{}});
  PageResult home = simpleRecord("https://a.test/", {"https://a.test/b", "https://a.test/c"});
  home.FinalURL = "https://a.test/home";
  PageResult b = simpleRecord("https://a.test/b", {"https://a.test/c", "https://a.test/b"});
  PageResult d = simpleRecord("https://a.test/d", {"https://a.test/d"});
  PageResult e = simpleRecord("https://a.test/e", {});
  for (const PageResult* r : {&home, &b, &d, &e})
    w->Add(*r);
  w->AddSitemapEntries({{"https://a.test/s.xml", "https://a.test/b"},
                        {"https://a.test/s.xml", "https://a.test/d"},
                        {"https://a.test/s2.xml", "https://a.test/e"},
                        {"https://a.test/s2.xml", "https://a.test/d"},
                        {"https://a.test/s2.xml", "https://a.test/never-audited"},
                        {"https://a.test/s2.xml", "https://other.test/f"}});
  const std::vector<PageResult> final = {home, b, d, e};
  w->Complete(final, Summary{}, false);
  ASSERT_TRUE(w->Finish());

  auto conn = OpenCrawlDb(tmp_.path());
  ASSERT_TRUE(conn) << conn.error().Text();
  struct Case {
    std::string url;
    std::size_t first;
    std::int64_t count;
    std::vector<std::string> pages;
  };
  const Case cases[] = {
      {"https://a.test/c", 5, 2, {"https://a.test/home", "https://a.test/b"}},
      {"https://a.test/c", 1, 2, {"https://a.test/home"}},
      {"https://a.test/b", 5, 2, {"https://a.test/home", "https://a.test/b"}},
      {"https://a.test/nowhere", 5, 0, {}},
      {"https://a.test/c' OR '1'='1", 5, 0, {}},
  };
  for (const Case& c : cases) {
    auto got = LinkedFrom(*conn, c.url, c.first);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->Count, c.count) << c.url;
    EXPECT_EQ(got->First, c.pages) << c.url;
  }
  // d links only to itself, e is never linked; f is on another site, and a URL the run
  // never audited (one the patterns or robots.txt kept out) is no orphan.
  auto orphans = OrphanPages(*conn);
  ASSERT_TRUE(orphans) << orphans.error().Text();
  EXPECT_EQ(*orphans, (std::vector<std::string>{"https://a.test/d", "https://a.test/e"}));
}

TEST_F(CrawlDbTest, DatabaseThatCannotBeCreatedIsAValue) {
  fs::create_directories(db());  // a folder where the file would go
  auto w = CrawlDbWriter::Start(tmp_.path(), {{"https://a.test/"}, Settings{}});
  w->Add(simpleRecord("https://a.test/", {}));
  const std::vector<PageResult> final = {simpleRecord("https://a.test/", {})};
  w->Complete(final, Summary{}, false);
  auto finished = w->Finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().Code, apperr::kCrawlDbCreate);
  EXPECT_EQ(finished.error().Text().rfind("LL-E140: could not create the crawl database (", 0), 0u)
      << finished.error().Text();

  auto read = OpenCrawlDb(tmp_.path() / "elsewhere");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Text().rfind("LL-E142: could not read the crawl database (", 0), 0u)
      << read.error().Text();
}

}  // namespace
}  // namespace spider
