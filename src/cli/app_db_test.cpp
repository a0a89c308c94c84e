// The crawl database as the command line leaves it: counts against the reports,
// orphan pages, changes between two audits of a site, and a database that cannot be made.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/options.h"
#include "spider/base/platform.h"
#include "spider/store/crawl_db.h"
#include "support/csv_rows.h"
#include "support/report_files.h"
#include "support/routed_server.h"
#include "support/scoped_env.h"
#include "support/sqlite_cli.h"
#include "support/temp_dir.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using testsupport::Route;
using testsupport::RoutedServer;
using testsupport::SqliteCli;

using testsupport::kReportFiles;

// A page with a title, description and heading of its own, so that only the links
// differ between pages.
Route page(const std::string& name, const std::vector<std::string>& links) {
  std::string body = "<html><head><title>The page called " + name +
                     " on this site</title><meta name=\"description\" content=\"A page of the "
                     "test site, this one is the page called " +
                     name + ", with enough words.\"></head><body><h1>Page " + name + "</h1>";
  for (const std::string& l : links)
    body += "<a href=\"" + l + "\">link</a> ";
  return Route(200, body + "</body></html>", "text/html");
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The rows of a CSV file after its header.
testsupport::CSVRows csvRows(const fs::path& p) {
  testsupport::CSVRows rows = testsupport::ParseCSV(readFile(p));
  if (!rows.empty()) rows.erase(rows.begin());
  return rows;
}

class CliDbTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "data"); }

  // Runs an audit; returns the run folder printed in the JSON summary.
  fs::path audit(std::vector<std::string> args, int wantCode = kExitFindings) {
    std::istringstream in;
    out_.str("");
    err_.str("");
    Console io{in, out_, err_};
    args.insert(args.end(), {"--format", "json", "--no-robots"});
    EXPECT_EQ(RunCli(args, io), wantCode) << err_.str();
    auto doc = nlohmann::json::parse(out_.str(), nullptr, false);
    if (doc.is_discarded()) return {};
    return spider::PathFromUTF8(doc["runDir"].get<std::string>());
  }

  std::string outDir(const std::string& name = "results") const {
    return spider::PathToUTF8(dir_ / name);
  }

  testsupport::TempDir tmp_{std::string("cli-db-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  const fs::path dir_ = tmp_.path();
  testsupport::ScopedEnv dataDir_{"VELDRAN_DATA_DIR", spider::PathToUTF8(dir_ / "data")};
  std::ostringstream out_, err_;
};

// The database read by the sqlite3 program agrees with the reports: one page row per
// row of site_audit_all.csv, one link row per entry counted in its Internal Links and
// External Links columns, one hop row per redirect hop.
TEST_F(CliDbTest, DatabaseCountsEqualTheReports) {
  RoutedServer site;
  site.Set("/", page("home", {"/a", "/b", "/a#again", "/moved", "https://elsewhere.invalid/x",
                              "https://elsewhere.invalid/x?y"}));
  site.Set("/a", page("a", {"/", "/b", "/missing", "https://elsewhere.invalid/x"}));
  site.Set("/b", page("b", {"/a"}));
  site.Set("/moved", Route(301, "", "text/html", "/b2"));
  site.Set("/b2", page("b2", {}));
  const fs::path run = audit({site.Base() + "/", "--out", outDir(), "--no-sitemap"});
  const fs::path db = run / "crawl.sqlite";
  for (std::string_view name : kReportFiles)
    EXPECT_TRUE(fs::exists(run / name)) << name;

  auto rows = csvRows(run / "site_audit_all.csv");
  long links = 0, hops = 0;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 33u);
    links += std::stol(row[23]) + std::stol(row[24]);
    hops += std::stol(row[9]);
  }
  EXPECT_EQ(rows.size(), 5u);
  EXPECT_EQ(SqliteCli(db, "SELECT count(*) FROM page"), std::to_string(rows.size()) + "\n");
  EXPECT_EQ(SqliteCli(db, "SELECT count(*) FROM link"), std::to_string(links) + "\n");
  EXPECT_EQ(SqliteCli(db, "SELECT count(*) FROM hop"), std::to_string(hops) + "\n");
  EXPECT_EQ(SqliteCli(db, "SELECT sum(internal_links + external_links) FROM page"),
            std::to_string(links) + "\n");
  EXPECT_EQ(SqliteCli(db,
                      "SELECT p.input_url, l.url FROM link_view l JOIN page p ON p.id = l.page_id "
                      "WHERE l.broken = 1"),
            site.Base() + "/a|" + site.Base() + "/missing\n");

  auto conn = spider::OpenCrawlDb(run);
  ASSERT_TRUE(conn) << conn.error().Text();
  auto from = spider::LinkedFrom(*conn, site.Base() + "/b", 5);
  ASSERT_TRUE(from) << from.error().Text();
  EXPECT_EQ(from->Count, 2);
  // In the order the pages were stored, which workers running at once do not fix: the
  // home page's links are queued before the page itself is delivered.
  std::vector<std::string> first = from->First;
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<std::string>{site.Base() + "/", site.Base() + "/a"}));
  EXPECT_FALSE(fs::exists(run / "changes.txt"));
}

TEST_F(CliDbTest, OrphanPagesAreTheSitemapURLsNoPageLinksTo) {
  RoutedServer site;
  site.Set("/", page("home", {"/linked"}));
  site.Set("/linked", page("linked", {"/"}));
  site.Set("/orphan", page("orphan", {"/", "/orphan"}));
  site.Set("/lonely", page("lonely", {}));
  const std::string b = site.Base();
  site.Set(
      "/sitemap.xml",
      Route(200, "<?xml version=\"1.0\"?><urlset><url><loc>" + b + "/linked</loc></url><url><loc>" +
                     b + "/orphan</loc></url><url><loc>" + b +
                     "/lonely</loc></url><url><loc>https://other.invalid/p</loc></url>"
                     "</urlset>"));
  const fs::path run = audit({b + "/", "--out", outDir()}, kExitClean);
  EXPECT_EQ(readFile(run / "orphan_pages.txt"), b + "/orphan\n" + b + "/lonely\n");
  EXPECT_EQ(SqliteCli(run / "crawl.sqlite", "SELECT count(*) FROM sitemap_url"), "4\n");

  // A sitemap URL is taken as the crawl takes it: a tracking parameter the run strips
  // leaves the linked page, and a URL the patterns keep out is never audited, so
  // neither is an orphan.
  site.Set("/sitemap.xml",
           Route(200, "<?xml version=\"1.0\"?><urlset><url><loc>" + b +
                          "/linked?utm_source=sitemap</loc></url><url><loc>" + b +
                          "/private/x</loc></url><url><loc>" + b + "/lonely</loc></url></urlset>"));
  const fs::path scoped = audit(
      {b + "/", "--out", outDir(), "--strip-param", "utm_*", "--exclude", "/private/"}, kExitClean);
  EXPECT_EQ(readFile(scoped / "orphan_pages.txt"), b + "/lonely\n");

  // Without sitemaps there is nothing to call an orphan, and no file.
  const fs::path plain = audit({b + "/", "--out", outDir(), "--no-sitemap"}, kExitClean);
  EXPECT_FALSE(fs::exists(plain / "orphan_pages.txt"));
}

// The same site audited twice, between them: a link broken, another fixed, a page added,
// a page gone, a new redirect and a page whose score dropped.
TEST_F(CliDbTest, SecondAuditListsExactlyWhatChanged) {
  RoutedServer site;
  const std::string b = site.Base();
  site.Set("/", page("home", {"/a", "/b", "/gone", "/old"}));
  site.Set("/a", page("a", {"/b", "/missing"}));
  site.Set("/b", page("b", {"/a"}));
  site.Set("/gone", page("gone", {"/"}));
  site.Set("/old", page("old", {}));
  const std::vector<std::string> args = {b + "/", "--out", outDir(), "--no-sitemap"};
  const fs::path first = audit(args);
  EXPECT_FALSE(fs::exists(first / "changes.txt"));
  EXPECT_EQ(err_.str().find("changes since"), std::string::npos) << err_.str();

  site.Set("/", page("home", {"/a", "/b", "/old", "/added"}));
  site.Set("/b", page("b", {"/a", "/lost"}));
  site.Set("/missing", page("missing", {}));
  site.Set("/added", page("added", {"/"}));
  site.Set("/old", Route(301, "", "text/html", "/new"));
  site.Set("/new", page("new", {}));
  const fs::path second = audit(args);
  const std::string text = readFile(second / "changes.txt");
  const std::string head = "Changes since the audit of ";
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  const std::string body = text.substr(text.find('\n') + 1);
  EXPECT_EQ(body, "Earlier run: " + spider::PathToUTF8(first) +
                      "\n"
                      "Changes: 8\n"
                      "\n"
                      "Pages added (1):\n" +
                      b +
                      "/added\n"
                      "\n"
                      "Pages gone (1):\n" +
                      b +
                      "/gone\n"
                      "\n"
                      "Status changes (1):\n" +
                      b +
                      "/missing: 404 -> 200\n"
                      "\n"
                      "Title changes (0):\n"
                      "(none)\n"
                      "\n"
                      "Meta description changes (0):\n"
                      "(none)\n"
                      "\n"
                      "H1 changes (0):\n"
                      "(none)\n"
                      "\n"
                      "Canonical changes (0):\n"
                      "(none)\n"
                      "\n"
                      "Noindex changes (0):\n"
                      "(none)\n"
                      "\n"
                      "New broken links (1):\n" +
                      b + "/b -> " + b +
                      "/lost\n"
                      "\n"
                      "Fixed broken links (1):\n" +
                      b + "/a -> " + b +
                      "/missing\n"
                      "\n"
                      "New redirects (1):\n" +
                      b + "/old -> " + b +
                      "/new\n"
                      "\n"
                      "Removed redirects (0):\n"
                      "(none)\n"
                      "\n"
                      "Health score: 85 -> 86 (+1)\n"
                      "\n"
                      "Largest score drops (2):\n" +
                      b + "/b: 95 -> 83 (-12)\n" + b + "/old: 95 -> 90 (-5)\n");
  const std::string line = "8 changes since " + text.substr(head.size(), 20) + "\n";
  EXPECT_NE(err_.str().find(line), std::string::npos) << err_.str();

  // Named on the command line, the earlier run is compared whatever folder holds it; a
  // folder that holds no run is refused before anything is fetched or written.
  const fs::path third = audit({b + "/", "--out", outDir("elsewhere"), "--no-sitemap", "--compare",
                                spider::PathToUTF8(first)});
  EXPECT_EQ(readFile(third / "changes.txt").substr(text.find('\n') + 1), body);
  const int requests = site.Hits("/");
  auto folders = [this] {
    return std::distance(fs::directory_iterator(outDir("elsewhere")), fs::directory_iterator());
  };
  const auto before = folders();
  audit({b + "/", "--out", outDir("elsewhere"), "--no-sitemap", "--compare",
         spider::PathToUTF8(dir_ / "data")},
        kExitBadArgs);
  EXPECT_EQ(
      err_.str().rfind("LL-E143: the run to compare with has no readable crawl database (", 0), 0u)
      << err_.str();
  EXPECT_EQ(site.Hits("/"), requests);
  EXPECT_EQ(folders(), before) << "no run folder is made";
}

// Page texts that changed between two audits: title, description, h1, canonical and
// noindex, each listed with what it was and what it is.
TEST_F(CliDbTest, ChangedPageTextsAreListed) {
  RoutedServer site;
  const std::string b = site.Base();
  auto html = [](const std::string& title, const std::string& head, const std::string& h1) {
    return Route(200,
                 "<html><head><title>" + title +
                     "</title><meta name=\"description\" content=\"Words about " + title +
                     " for the test.\">" + head + "</head><body><h1>" + h1 + "</h1></body></html>",
                 "text/html");
  };
  site.Set("/", html("Home of the site under test", "", "Home"));
  const std::vector<std::string> args = {b + "/", "--out", outDir(), "--no-sitemap"};
  audit(args, kExitClean);
  site.Set("/",
           html("Home of the renamed site \x1b[2J",
                "<link rel=\"canonical\" href=\"/\"><meta name=\"robots\" content=\"noindex\">",
                "Welcome"));
  const fs::path second = audit(args, kExitClean);
  const std::string text = readFile(second / "changes.txt");
  const std::string want[] = {
      "\nTitle changes (1):\n" + b +
          "/: \"Home of the site under test\" -> \"Home of the renamed "
          "site \\x1b[2J\"\n",
      "\nMeta description changes (1):\n" + b +
          "/: \"Words about Home of the site under test for the test.\" -> \"Words about Home of "
          "the renamed site \\x1b[2J for the test.\"\n",
      "\nH1 changes (1):\n" + b + "/: \"Home\" -> \"Welcome\"\n",
      "\nCanonical changes (1):\n" + b + "/: \"\" -> \"" + b + "/\"\n",
      "\nNoindex changes (1):\n" + b + "/: indexable -> noindex\n",
  };
  for (const std::string& w : want)
    EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
}

// Runs are of one site when their seeds have the same origins: another port of the same
// host is another site. A run of another site or mode is never the earlier run, and
// naming one with --compare is refused before the crawl.
TEST_F(CliDbTest, ChangesCompareOnlyRunsOfTheSameSiteAndMode) {
  RoutedServer first, second;
  first.Set("/", page("home", {}));
  second.Set("/", page("home", {}));
  const fs::path one = audit({first.Base() + "/", "--out", outDir(), "--no-sitemap"}, kExitClean);
  const fs::path other =
      audit({second.Base() + "/", "--out", outDir(), "--no-sitemap"}, kExitClean);
  EXPECT_FALSE(fs::exists(other / "changes.txt")) << readFile(other / "changes.txt");
  EXPECT_EQ(SqliteCli(other / "crawl.sqlite", "SELECT site FROM run"), second.Base() + "\n");

  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {{second.Base() + "/"},
       "LL-E144: the run to compare with audited another site or mode (" + first.Base() +
           " in site mode; this run audits " + second.Base() + " in site mode)\n"},
      {{first.Base() + "/", "--mode", "list"},
       "LL-E144: the run to compare with audited another site or mode (" + first.Base() +
           " in site mode; this run audits " + first.Base() + " in list mode)\n"},
  };
  for (const Case& c : cases) {
    const int requests = first.Hits("/") + second.Hits("/");
    std::vector<std::string> args = c.args;
    args.insert(args.end(),
                {"--out", outDir(), "--no-sitemap", "--compare", spider::PathToUTF8(one)});
    audit(args, kExitBadArgs);
    EXPECT_EQ(err_.str(), c.want);
    EXPECT_EQ(first.Hits("/") + second.Hits("/"), requests) << "nothing is fetched";
  }
}

// changes.txt says when the earlier run was stopped and when either run reached its
// URL limit, as the lists then hold pages that only one run reached.
TEST_F(CliDbTest, ChangesSayWhenARunWasStoppedOrLimited) {
  RoutedServer site;
  const std::string b = site.Base();
  site.Set("/", page("home", {"/a", "/b"}));
  site.Set("/a", page("a", {}));
  site.Set("/b", page("b", {}));
  std::atomic<bool> interrupted{true};
  std::istringstream in;
  Console io{in, out_, err_, false, &interrupted};
  ASSERT_EQ(RunCli({b + "/", "--out", outDir("stopped"), "--no-sitemap", "--format", "json"}, io),
            kExitInterrupted);
  const fs::path stopped =
      spider::PathFromUTF8(nlohmann::json::parse(out_.str())["runDir"].get<std::string>());

  const fs::path limited = audit({b + "/", "--out", outDir(), "--no-sitemap", "--max-urls", "2",
                                  "--compare", spider::PathToUTF8(stopped)},
                                 kExitClean);
  const std::string text = readFile(limited / "changes.txt");
  EXPECT_NE(text.find("\nThe earlier run was stopped: pages it did not reach show as added.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nThis run reached its URL limit of 2: pages it left out show as gone.\n"),
            std::string::npos)
      << text;
  const fs::path whole = audit({b + "/", "--out", outDir(), "--no-sitemap"}, kExitClean);
  const std::string after = readFile(whole / "changes.txt");
  EXPECT_NE(after.find("\nThe earlier run reached its URL limit of 2: pages it left out show as "
                       "added.\n"),
            std::string::npos)
      << after;
  EXPECT_EQ(after.find("was stopped"), std::string::npos) << after;
  EXPECT_EQ(after.find("This run reached"), std::string::npos) << after;
}

// A crawl database of the schema before this one (the run's site as host names, issues
// without kind and count) is still compared with.
TEST_F(CliDbTest, AnOlderDatabaseIsStillComparedWith) {
  RoutedServer site;
  const std::string b = site.Base();
  site.Set("/", page("home", {"/a"}));
  site.Set("/a", page("a", {}));
  const fs::path old = audit({b + "/", "--out", outDir("old"), "--no-sitemap"}, kExitClean);
  {
    auto db = spider::sql::Database::Open(old / "crawl.sqlite", spider::sql::Access::kCreate);
    ASSERT_TRUE(db);
    ASSERT_TRUE(
        db->Exec("UPDATE run SET site = '127.0.0.1'; ALTER TABLE issue DROP COLUMN kind; "
                 "ALTER TABLE issue DROP COLUMN count; PRAGMA user_version = 2"));
  }
  site.Set("/", page("home", {"/b"}));
  site.Set("/b", page("b", {}));
  const fs::path now =
      audit({b + "/", "--out", outDir(), "--no-sitemap", "--compare", spider::PathToUTF8(old)},
            kExitClean);
  const std::string text = readFile(now / "changes.txt");
  EXPECT_NE(text.find("\nPages added (1):\n" + b + "/b\n\nPages gone (1):\n" + b + "/a\n"),
            std::string::npos)
      << text;
}

// The issue table keeps a finding's kind apart from its count, so that findings group
// by kind; the text stays as the reports show it.
TEST_F(CliDbTest, IssuesGroupByKindWithTheirCounts) {
  RoutedServer site;
  auto headings = [](int n, const std::string& links) {
    std::string body = "<html><head><title>A page with " + std::to_string(n) +
                       " headings on it</title></head><body>";
    for (int i = 0; i < n; ++i)
      body += "<h1>Heading</h1>";
    return Route(200, body + links + "</body></html>", "text/html");
  };
  site.Set("/", headings(2, "<a href=\"/three\">3</a><a href=\"/gone\">x</a>"));
  site.Set("/three", headings(3, ""));
  const fs::path run = audit({site.Base() + "/", "--out", outDir(), "--no-sitemap"});
  const fs::path db = run / "crawl.sqlite";
  // Ordered by count, not by page: the home page's links are queued before the page is
  // delivered, so workers running at once may store the linked page first.
  EXPECT_EQ(SqliteCli(db,
                      "SELECT kind, count(*), group_concat(count) FROM (SELECT kind, count FROM "
                      "issue WHERE kind IN ('Multiple <h1>', 'Broken URL') ORDER BY count) "
                      "GROUP BY kind ORDER BY kind"),
            "Broken URL|1|\nMultiple <h1>|2|2,3\n");
  EXPECT_EQ(SqliteCli(db, "SELECT text FROM issue WHERE kind = 'Multiple <h1>' ORDER BY count"),
            "Multiple <h1> (2)\nMultiple <h1> (3)\n");
}

// The run row keeps the names of the custom headers but none of their values, and no
// form of the log-in password; nor does any other byte of the file.
TEST_F(CliDbTest, HeaderValuesAndThePasswordAreInNoFile) {
  RoutedServer site;
  site.Set("/", page("home", {}));
  testsupport::ScopedEnv password{"LINKLOOM_AUTH_PASSWORD", "pw-s3cr3t-9"};
  const fs::path run = audit(
      {site.Base() + "/", "--out", outDir(), "--no-sitemap", "--header", "X-Api-Key: key-s3cr3t-1",
       "--header", "Cookie: sid=s3cr3t-2", "--auth-user", "stager"},
      kExitClean);
  const fs::path db = run / "crawl.sqlite";
  const std::string headers =
      SqliteCli(db, "SELECT json_extract(settings, '$.requestHeaders') FROM run");
  EXPECT_EQ(headers, "[\"X-Api-Key: [REDACTED]\",\"Cookie: [REDACTED]\"]\n");
  for (const auto& entry : fs::directory_iterator(run)) {
    const std::string bytes = readFile(entry.path());
    for (const char* secret : {"key-s3cr3t-1", "s3cr3t-2", "pw-s3cr3t-9"}) {
      EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path() << " holds " << secret;
    }
  }
}

// SQLite refuses a file name longer than 512 bytes that the file system itself accepts:
// the database cannot be created, and the run still writes its ten reports, logs the
// error with its code and keeps its exit code. (Windows' own path limit is shorter, so
// the case exists only on POSIX; the refusal itself is tested on both.)
TEST_F(CliDbTest, DatabaseThatCannotBeCreatedCostsNothingElse) {
#ifdef _WIN32
  GTEST_SKIP() << "no path that Windows accepts and SQLite refuses";
#else
  RoutedServer site;
  site.Set("/", page("home", {"/missing"}));
  const fs::path deep = dir_ / std::string(200, 'd') / std::string(200, 'e') / "results";
  const fs::path run =
      audit({site.Base() + "/", "--out", spider::PathToUTF8(deep), "--no-sitemap"});
  ASSERT_GT(spider::PathToUTF8(run / "crawl.sqlite").size(), 512u);
  EXPECT_NE(err_.str().find("LL-E140: could not create the crawl database"), std::string::npos)
      << err_.str();
  for (std::string_view name : kReportFiles)
    EXPECT_TRUE(fs::exists(run / name)) << name;
  EXPECT_NE(readFile(run / "site_audit_all.csv").find(site.Base() + "/missing"), std::string::npos);
  const std::string log = readFile(deep.parent_path() / "logs" / "linkloom.log");
  EXPECT_NE(log.find("[error] LL-E140: "), std::string::npos) << log;
#endif
}

}  // namespace
}  // namespace cli
