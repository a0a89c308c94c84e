#include "spider/report/output.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "spider/base/platform.h"
#include "spider/crawl/summary.h"
#include "support/page_classes.h"
#include "support/report_files.h"
#include "support/temp_dir.h"

namespace spider {
namespace {

namespace fs = std::filesystem;

using testsupport::kReportFiles;

const std::string kBOM = "\xEF\xBB\xBF";
// Spelled out in full and not built from AuditCSVHeader, so a renamed or moved column makes the
// tests fail.
const std::string kAuditHeader =
    "Input URL,Final URL,Status,Category,Severity,Health Score,Response (ms),Size (bytes),"
    "Content-Type,Redirect Hops,Redirect Chain,Title,Title Len,Dup Title,Meta Description,"
    "Meta Len,Dup Meta,H1,H1 Count,Canonical,Canonical Status,Noindex,Nofollow,Internal Links,"
    "External Links,Broken Outbound,Images,Missing Alt,Word Count,SSL Expiry (days),"
    "Mixed Content,Parked/Dead,Issues\n";

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh, empty folder for one test, removed afterwards.
class OutputTest : public ::testing::Test {
 protected:
  // The folder name contains the name of the running test. This member must stay above dir_, which
  // is initialised from it.
  testsupport::TempDir tmp_{std::string("output-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  const fs::path dir_ = tmp_.path();
};

// The data cells of the only data row of an audit CSV holding one result.
std::string auditRow(const fs::path& dir, const PageResult& r) {
  // The same name is used on every call; writeAuditCSV truncates the file, so each call sees only
  // its own row.
  const fs::path p = dir / "one.csv";
  // EXPECT is used because the ASSERT macros work only in functions that return void.
  EXPECT_TRUE(writeAuditCSV(p, {r}));
  std::string all = readAll(p);
  const std::string prefix = kBOM + kAuditHeader;
  EXPECT_EQ(all.substr(0, prefix.size()), prefix);
  // Only the data row is returned, with its final line break, so the callers need not repeat the
  // header.
  return all.substr(prefix.size());
}

TEST(QuoteLiteral, EscapesLikeAGoLiteral) {
  struct row {
    std::string in, want;
  };
  // The entry with a NUL byte passes its length, because a string built from a plain char pointer
  // would end at that byte.
  const std::vector<row> rows = {
      {"", R"("")"},
      {"noindex, nofollow", R"("noindex, nofollow")"},
      {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"bad\xFF\xC3", R"("bad\xff\xc3")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},    // an encoded surrogate is invalid
      {"nb\xC2\xA0sp", R"("nb\u00a0sp")"},      // a non-ASCII space is not printable
      {"zw\xE2\x80\x8Bj", R"("zw\u200bj")"},    // format character
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},  // tag character above the BMP
      {"\xC2\x85", R"("\u0085")"},              // C1 control
  };
  for (const row& c : rows)
    EXPECT_EQ(quoteLiteral(c.in), c.want) << c.in;
}

// Every case changes a default result and compares the whole row, so a cell that lands in the
// wrong column fails as well.
TEST_F(OutputTest, AuditCellsAreCleanedAndQuoted) {
  struct row {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(PageResult&);
    std::string want;  // the data row
  };
  // The title " +1" is trimmed first and then gets an apostrophe, giving '+1. "-x" gets one too,
  // but "-0.5" reads as a number and stays bare. Title Len remains 0 in these rows because the row
  // prints the stored field and does not measure the title.
  const std::vector<row> rows = {
      {"formula title", [](PageResult& r) { r.Title = "=SUM(A1)"; },
       ",,0,,,0,0,0,,0,,'=SUM(A1),0,No,,0,No,,0,,,No,No,0,0,0,0,0,0,N/A,0,,\n"},
      {"negative number title", [](PageResult& r) { r.Title = "-0.5"; },
       ",,0,,,0,0,0,,0,,-0.5,0,No,,0,No,,0,,,No,No,0,0,0,0,0,0,N/A,0,,\n"},
      {"hyphen and letter", [](PageResult& r) { r.Title = "-x"; },
       ",,0,,,0,0,0,,0,,'-x,0,No,,0,No,,0,,,No,No,0,0,0,0,0,0,N/A,0,,\n"},
      {"trimmed before test", [](PageResult& r) { r.Title = " +1"; },
       ",,0,,,0,0,0,,0,,'+1,0,No,,0,No,,0,,,No,No,0,0,0,0,0,0,N/A,0,,\n"},
      {"comma and quote", [](PageResult& r) { r.Title = "A, \"B\""; },
       ",,0,,,0,0,0,,0,,\"A, \"\"B\"\"\",0,No,,0,No,,0,,,No,No,0,0,0,0,0,0,N/A,0,,\n"},
      {"multi-line description", [](PageResult& r) { r.MetaDesc = "one\r\ntwo\nthree\rfour"; },
       ",,0,,,0,0,0,,0,,,0,No,one two three four,0,No,,0,,,No,No,0,0,0,0,0,0,N/A,0,,\n"},
      {"backslash dot is quoted", [](PageResult& r) { r.H1 = "\\."; },
       ",,0,,,0,0,0,,0,,,0,No,,0,No,\"\\.\",0,,,No,No,0,0,0,0,0,0,N/A,0,,\n"},
      {"expired certificate is a plain number", [](PageResult& r) { r.SSLExpiryDays = -3; },
       ",,0,,,0,0,0,,0,,,0,No,,0,No,,0,,,No,No,0,0,0,0,0,0,-3,0,,\n"},
      {"dead and parked shows dead",
       [](PageResult& r) {
         // Both texts are set so the case proves that the parked reason is left out when the page
         // is dead.
         r.IsDead = r.IsParked = true;
         r.ErrorMsg = "Domain not found (DNS)";
         r.ParkedReason = "for sale";
       },
       ",,0,,,0,0,0,,0,,,0,No,,0,No,,0,,,No,No,0,0,0,0,0,0,N/A,0,DEAD: Domain not found (DNS),\n"},
      {"parked",
       [](PageResult& r) {
         r.IsParked = true;
         r.ParkedReason = "for sale";
       },
       ",,0,,,0,0,0,,0,,,0,No,,0,No,,0,,,No,No,0,0,0,0,0,0,N/A,0,PARKED: for sale,\n"},
      {"issues joined",
       [](PageResult& r) {
         r.Issues = {"Missing <h1>", "Missing canonical"};
       },
       ",,0,,,0,0,0,,0,,,0,No,,0,No,,0,,,No,No,0,0,0,0,0,0,N/A,0,,Missing <h1>; Missing "
       "canonical\n"},
  };
  for (const row& c : rows) {
    // A new result for each case keeps one change from leaking into the next.
    PageResult r;
    c.change(r);
    EXPECT_EQ(auditRow(dir_, r), c.want) << c.name;
  }
}

TEST_F(OutputTest, EmptyRunWritesAllTenFiles) {
  ASSERT_TRUE(WriteExports(dir_, {}, ComputeSummary({}, 250)));
  for (std::string_view f : kReportFiles)
    EXPECT_TRUE(fs::is_regular_file(dir_ / f)) << f;
  EXPECT_EQ(readAll(dir_ / "site_audit_all.csv"), kBOM + kAuditHeader);
  EXPECT_EQ(readAll(dir_ / "broken_links_4xx_5xx.csv"),
            kBOM +
                "Input URL,Final URL,Status,Error,Redirect Chain,Broken Outbound Count,Broken "
                "Outbound URLs\n");
  EXPECT_EQ(readAll(dir_ / "redirect_chains.csv"),
            kBOM + "Input URL,Final URL,Hops,Loop,Chain Summary,Final Status,Hop Details\n");
  for (const char* f : {"seo_issues_summary.txt", "missing_titles_h1.txt", "noindex_pages.txt",
                        "live_urls.txt", "dead_or_parked.txt"}) {
    EXPECT_EQ(fs::file_size(dir_ / f), 0u) << f;
  }
  EXPECT_EQ(readAll(dir_ / "duplicate_titles_metas.txt"),
            "=== DUPLICATE TITLES ===\n(none)\n\n=== DUPLICATE META DESCRIPTIONS ===\n(none)\n");
  const std::string summary = readAll(dir_ / "summary.txt");
  EXPECT_NE(summary.find("Elapsed Time       : 250 ms\n"), std::string::npos);
  EXPECT_NE(summary.find("Total URLs Audited : 0\n"), std::string::npos);
}

// The second export has fewer pages than the first, so text that was appended or left over would
// show as extra lines.
TEST_F(OutputTest, SecondCallRewritesEveryFile) {
  PageResult r;
  r.InputURL = r.FinalURL = "https://a.example/";
  r.StatusCode = 200;
  r.ContentType = "application/pdf";
  ASSERT_TRUE(WriteExports(dir_, {r, r}, ComputeSummary({r, r}, 1)));
  ASSERT_TRUE(WriteExports(dir_, {r}, ComputeSummary({r}, 1)));
  EXPECT_EQ(readAll(dir_ / "live_urls.txt"), "https://a.example/\n");
}

// The files are written side by side: every one is tried, and the failure shown is that
// of the first in the fixed order.
TEST_F(OutputTest, FirstFailureInOrderIsTheExportsError) {
  fs::create_directories(dir_ / "noindex_pages.txt");  // a folder cannot be opened
  fs::create_directories(dir_ / "broken_links_4xx_5xx.csv");
  const auto written = WriteExports(dir_, {}, Summary{});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().Code, "LL-E106");
  EXPECT_NE(written.error().Detail.find("broken_links_4xx_5xx.csv"), std::string::npos)
      << written.error().Text();
  for (const char* name : {"site_audit_all.csv", "redirect_chains.csv", "live_urls.txt",
                           "dead_or_parked.txt", "summary.txt"}) {
    EXPECT_TRUE(fs::is_regular_file(dir_ / name)) << name;
  }
}

TEST_F(OutputTest, RunDirNamesCountUp) {
  // Neither "results" nor "nested" exists yet, so the first call must create the parents as well.
  // The second call finds them in place.
  const auto a = CreateRunDir(dir_ / "results" / "nested");
  const auto b = CreateRunDir(dir_ / "results" / "nested");
  ASSERT_TRUE(a.has_value()) << a.error().Text();
  ASSERT_TRUE(b.has_value()) << b.error().Text();
  EXPECT_TRUE(fs::is_directory(*a));
  EXPECT_TRUE(fs::is_directory(*b));
  EXPECT_EQ(a->parent_path(), dir_ / "results" / "nested");

  // run-YYYYMMDD-HHMMSS-p<pid>-<n>-<hhhh>
  auto counter = [](const std::string& name) -> long {
    const std::string pid = "-p" + std::to_string(ProcessID()) + "-";
    EXPECT_EQ(name.substr(0, 4), "run-") << name;
    // Counting from 0, "run-" fills 0 to 3, the date 4 to 11, this hyphen 12 and the time 13 to
    // 18. The process id part starts at 19.
    EXPECT_EQ(name[12], '-') << name;
    for (int i : {4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18}) {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name[i]))) << name;
    }
    EXPECT_EQ(name.substr(19, pid.size()), pid) << name;
    const std::string rest = name.substr(19 + pid.size());  // "<n>-<hhhh>"
    const std::size_t dash = rest.find('-');
    // The 5 is the hyphen plus four hex digits. For a tail of "7-0a3f" the size is 6 and the
    // hyphen is at 1, which leaves 5.
    EXPECT_EQ(rest.size() - dash, 5u) << name;
    // Only lower-case hex digits are accepted.
    for (char c : rest.substr(dash + 1)) {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')) << name;
    }
    return std::stol(rest.substr(0, dash));
  };
  const long na = counter(PathToUTF8(a->filename()));
  const long nb = counter(PathToUTF8(b->filename()));
  // The first number is only known to be at least 1, since other tests in the same process may
  // have created run folders before. The second must follow directly.
  EXPECT_GE(na, 1);
  EXPECT_EQ(nb, na + 1);
}

TEST_F(OutputTest, RunDirFailureIsLLE104) {
  // A plain file stands where a parent folder is needed, so the folder cannot be created.
  ASSERT_TRUE(WriteWholeFile(dir_ / "file", "x"));
  const auto r = CreateRunDir(dir_ / "file" / "results");
  ASSERT_FALSE(r.has_value());
  // The nine characters are the code, the colon and the space, so this also pins how Text()
  // begins.
  EXPECT_EQ(r.error().Text().substr(0, 9), "LL-E104: ") << r.error().Text();
}

TEST_F(OutputTest, NonASCIIFolderNames) {
  // The name mixes a two-byte character with three-byte ones. It must survive the conversion to a
  // path and back unchanged.
  const fs::path base = dir_ / PathFromUTF8("r\xC3\xA9sultats-\xE6\x97\xA5\xE6\x9C\xAC");
  const auto run = CreateRunDir(base);
  ASSERT_TRUE(run.has_value()) << run.error().Text();
  ASSERT_TRUE(WriteExports(*run, {}, Summary{}));
  EXPECT_TRUE(fs::is_regular_file(*run / "summary.txt"));
  EXPECT_EQ(PathToUTF8(run->parent_path().filename()), "r\xC3\xA9sultats-\xE6\x97\xA5\xE6\x9C\xAC");
}

TEST_F(OutputTest, DuplicateHeadingsSortByByteValue) {
  // The groups are given out of order on purpose. By byte value 'A' (0x41) comes before 'H' (0x48)
  // and 'h' (0x68), so "About" is first and "home" last. "Home" and "home" remain two groups.
  const duplicateGroups titles = {{"home", {"https://a/2"}},
                                  {"Home", {"https://a/1"}},
                                  {"About", {"https://a/3", "https://a/4", "https://a/5"}}};
  ASSERT_TRUE(writeDuplicatesTxt(dir_ / "d.txt", titles, {}));
  EXPECT_EQ(readAll(dir_ / "d.txt"),
            "=== DUPLICATE TITLES ===\n"
            "\nTitle (3 pages): About\n  - https://a/3\n  - https://a/4\n  - https://a/5\n"
            "\nTitle (1 pages): Home\n  - https://a/1\n"
            "\nTitle (1 pages): home\n  - https://a/2\n"
            "\n=== DUPLICATE META DESCRIPTIONS ===\n(none)\n");
}

TEST_F(OutputTest, DuplicateHeadingsEscapeTerminalControls) {
  const duplicateGroups titles = {
      {std::string("\x1b]0;owned\x07x\x1b[2J\0\x7f \"q\" caf\xC3\xA9\xFF", 28), {"https://a/1"}}};
  const duplicateGroups metas = {
      {"\xC2\x9B"
       "31m\tred",
       {"https://a/2"}}};
  ASSERT_TRUE(writeDuplicatesTxt(dir_ / "d.txt", titles, metas));
  EXPECT_EQ(readAll(dir_ / "d.txt"),
            "=== DUPLICATE TITLES ===\n"
            "\nTitle (1 pages): \\x1b]0;owned\\ax\\x1b[2J\\x00\\x7f \\\"q\\\" caf\xC3\xA9\\xff\n"
            "  - https://a/1\n"
            "\n=== DUPLICATE META DESCRIPTIONS ===\n"
            "\nMeta (1 pages): \\u009b31m\\tred\n  - https://a/2\n");
}

TEST_F(OutputTest, WriteLinesEndsEveryLine) {
  // The empty line in the middle must be kept as a bare line break.
  ASSERT_TRUE(writeLines(dir_ / "l.txt", {"a", "", "b"}));
  EXPECT_EQ(readAll(dir_ / "l.txt"), "a\n\nb\n");
  ASSERT_TRUE(writeLines(dir_ / "l.txt", {}));
  EXPECT_EQ(readAll(dir_ / "l.txt"), "");
  // A list with one empty line counts as no text, so the file is empty and has no lone line break.
  ASSERT_TRUE(writeLines(dir_ / "l.txt", {""}));
  EXPECT_EQ(readAll(dir_ / "l.txt"), "");
}

// A small hand-built run covering every report rule; the ten files must match the
// committed expected files byte for byte.
std::vector<PageResult> goldenResults() {
  std::vector<PageResult> rs;
  {
    PageResult r;  // live HTML page, duplicate title, multi-line description, TLS soon
    r.InputURL = r.FinalURL = "https://ex.com/";
    r.Host = "ex.com";
    r.StatusCode = 200;
    r.StatusText = "OK";
    r.ContentType = "text/html";
    r.ResponseMS = 120;
    r.SizeBytes = 5120;
    r.Title = "Home";
    r.TitleLen = 4;
    r.MetaDesc = "First line\nsecond line";
    r.MetaDescLen = 22;
    r.H1 = "Welcome";
    r.H1Count = 1;
    r.Canonical = "https://ex.com/";
    r.CanonicalStatus = "self";
    r.InternalURLs = {"https://ex.com/about", "https://ex.com/gone"};
    r.ExternalURLs = {"https://other.example/"};
    r.ImagesTotal = 3;
    r.MissingAltCount = 1;
    r.WordCount = 250;
    r.SSLValid = true;
    r.SSLExpiryDays = 12;
    r.DuplicateTitle = true;
    r.Issues = {"Short <title> (<15 chars)", "Duplicate <title>", "Missing image alt (1)",
                "SSL expires in 12d"};
    r.Severity = "Warning";
    r.HealthScore = 71;
    r.Category = "SEO Issue";
    r.CheckedAt = "2026-01-02T03:04:05Z";
    rs.push_back(r);
  }
  {
    PageResult r;  // two redirects to a live page without h1; same title in other case
    r.InputURL = "http://ex.com/old";
    r.FinalURL = "https://ex.com/home";
    r.StatusCode = 200;
    r.ContentType = "text/html";
    r.ResponseMS = 300;
    r.SizeBytes = 900;
    r.RedirectChain = {{"http://ex.com/old", 301, "https://ex.com/old"},
                       {"https://ex.com/old", 302, "/home"}};
    r.RedirectSummary = "301 -> 302 -> 200";
    r.Title = "home";
    r.TitleLen = 4;
    r.MetaDesc = "Shared, \"quoted\" text";
    r.MetaDescLen = 21;
    r.CanonicalStatus = "missing";
    r.SSLValid = true;
    r.SSLExpiryDays = 200;
    r.DuplicateTitle = true;
    r.DuplicateMeta = true;
    r.Issues = {"Redirect chain (2 hops)",
                "Short <title> (<15 chars)",
                "Duplicate <title>",
                "Duplicate meta description",
                "Missing <h1>",
                "Missing canonical"};
    r.Severity = "Warning";
    r.HealthScore = 49;
    r.Category = "Redirect";
    SyncCounts(r);
    rs.push_back(r);
  }
  {
    PageResult r;  // formula cells, noindex with awkward robots text, broken links
    r.InputURL = r.FinalURL = "https://ex.com/about";
    r.StatusCode = 200;
    r.ContentType = "application/xhtml+xml";
    r.Title = "=cmd|' /C calc'!A0";
    r.TitleLen = 18;
    r.MetaDesc = "Shared, \"quoted\" text";
    r.MetaDescLen = 21;
    r.H1 = "-5";
    r.H1Count = 2;
    r.Canonical = " +1";
    r.CanonicalStatus = "different-url";
    r.MetaRobots = "noindex, \"x\"\tfollow";
    r.IsNoindex = true;
    r.InternalURLs = {"https://ex.com/gone"};
    r.ExternalURLs = {"https://other.example/404"};
    r.BrokenOutboundURLs = {"https://ex.com/gone", "https://other.example/404"};
    r.SSLValid = true;
    r.SSLExpiryDays = -3;
    r.DuplicateMeta = true;
    r.Issues = {"Duplicate meta description", "Multiple <h1> (2)", "Broken outbound links (2)",
                "Noindex directive", "SSL certificate expired"};
    r.Severity = "Critical";
    r.HealthScore = 45;
    r.Category = "Noindex";
    SyncCounts(r);
    rs.push_back(r);
  }
  {
    PageResult r;  // a 404 HTML page: broken, never "missing"
    r.InputURL = r.FinalURL = "https://ex.com/gone";
    r.StatusCode = 404;
    r.StatusText = "Not Found";
    r.ContentType = "text/html";
    r.Issues = {"Broken URL (404)"};
    r.Severity = "Error";
    r.HealthScore = 50;
    r.Category = "Broken";
    rs.push_back(r);
  }
  {
    PageResult r;  // dead and parked at once
    r.InputURL = r.FinalURL = "https://dead.example/";
    r.IsDead = true;
    r.IsParked = true;
    r.ParkedReason = "ignored";
    r.ErrorCode = "DNS";
    r.ErrorMsg = "Domain not found (DNS)";
    r.ResponseMS = 15;
    r.Issues = {"Domain not found (DNS)"};
    r.Severity = "Critical";
    r.Category = "Dead/Parked";
    rs.push_back(r);
  }
  {
    PageResult r;  // parked live page: neither live nor missing
    r.InputURL = "https://parked.example/";
    r.FinalURL = "https://www.parked.example/";
    r.StatusCode = 200;
    r.ContentType = "text/html";
    r.IsParked = true;
    r.ParkedReason = "title: \"domain for sale\"";
    r.Issues = {"Parked/For-Sale domain"};
    r.Severity = "Error";
    r.HealthScore = 50;
    r.Category = "Dead/Parked";
    rs.push_back(r);
  }
  {
    PageResult r;  // a live PDF without title: live only
    r.InputURL = r.FinalURL = "https://ex.com/doc.pdf";
    r.StatusCode = 200;
    r.ContentType = "application/pdf";
    r.SizeBytes = 2097152;
    r.Severity = "OK";
    r.HealthScore = 100;
    r.Category = "OK";
    rs.push_back(r);
  }
  {
    PageResult r;  // a redirect loop
    r.InputURL = "https://loop.example/a";
    r.FinalURL = "https://loop.example/b";
    r.StatusCode = 301;
    r.StatusText = "Redirect Loop";
    r.RedirectLoop = true;
    r.RedirectChain = {{"https://loop.example/a", 301, "/b"},
                       {"https://loop.example/b", 301, "/a"}};
    r.RedirectSummary = "301 -> 301 -> LOOP";
    r.Issues = {"Redirect loop detected", "Unresolved redirect (301)"};
    r.Severity = "Critical";
    r.HealthScore = 20;
    r.Category = "Broken";
    SyncCounts(r);
    rs.push_back(r);
  }
  {
    PageResult r;  // a redirect without a Location
    r.InputURL = r.FinalURL = "https://ex.com/nowhere";
    r.StatusCode = 302;
    r.StatusText = "Found";
    r.RedirectChain = {{"https://ex.com/nowhere", 302, ""}};
    r.RedirectSummary = "302 -> 302";
    r.Issues = {"Single redirect (1 hop)", "Unresolved redirect (302)"};
    r.Severity = "Info";
    r.HealthScore = 75;
    r.Category = "Redirect";
    SyncCounts(r);
    rs.push_back(r);
  }
  for (PageResult& r : rs)
    SyncCounts(r);
  return rs;
}

TEST_F(OutputTest, GoldenReportSet) {
  const std::vector<PageResult> rs = goldenResults();
  ASSERT_TRUE(WriteExports(dir_, rs, ComputeSummary(rs, 4321)));
  const fs::path want = PathFromUTF8(LINKLOOM_OUTPUT_TESTDATA) / "golden";
  for (std::string_view f : kReportFiles) {
    EXPECT_EQ(readAll(dir_ / f), readAll(want / f)) << f;
  }
}

// Every row has a cell per column; a number column's cells are decimal numbers (the one
// exception, "N/A", is a certificate that was never seen), and a column whose cells are
// all decimal numbers is a number column.
TEST(ReportTables, CellsFollowTheColumns) {
  auto decimal = [](const std::string& cell) {
    return !cell.empty() && cell.find_first_not_of("-0123456789") == std::string::npos;
  };
  const std::pair<const char*, const ReportTable*> tables[] = {
      {"audit", &AuditTable()}, {"broken", &BrokenTable()}, {"redirects", &RedirectsTable()}};
  for (auto [name, table] : tables) {
    std::vector<bool> allDecimal(table->Columns.size(), true);
    for (const testsupport::pageClassRow& row : testsupport::pageClassRows()) {
      PageResult r = row.record;
      for (std::int64_t ssl : {std::int64_t{-3}, kNoSSLExpiry}) {
        r.SSLExpiryDays = ssl;
        const std::vector<std::string> cells = table->Cells(r);
        ASSERT_EQ(cells.size(), table->Columns.size()) << name << " " << row.name;
        for (std::size_t c = 0; c < cells.size(); ++c) {
          if (!decimal(cells[c]) && cells[c] != "N/A") allDecimal[c] = false;
          if (table->Columns[c].Kind != ColumnKind::kNumber) continue;
          EXPECT_TRUE(decimal(cells[c]) || (ssl == kNoSSLExpiry && cells[c] == "N/A"))
              << name << " " << row.name << " " << table->Columns[c].Title << ": " << cells[c];
        }
      }
    }
    for (std::size_t c = 0; c < table->Columns.size(); ++c) {
      if (!allDecimal[c]) continue;
      EXPECT_EQ(table->Columns[c].Kind, ColumnKind::kNumber)
          << name << " " << table->Columns[c].Title;
    }
  }
}

TEST(CSVSelection, PageClassRows) {
  for (const testsupport::pageClassRow& row : testsupport::pageClassRows()) {
    EXPECT_EQ(InBrokenCSV(row.record), row.csv.broken) << row.name;
    EXPECT_EQ(InRedirectsCSV(row.record), row.csv.redirects) << row.name;
  }
}

}  // namespace
}  // namespace spider
