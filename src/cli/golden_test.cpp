// End-to-end check of the report set: linkloom-cli crawls a small bakery site served on
// loopback by this test and the ten report files are compared byte for byte with the
// expected files in testdata/golden.
//
// Before comparing, both texts get the same masks: the site's origin (its port changes
// per run) becomes {origin}, and the values that depend on time (the "Response (ms)"
// cells of site_audit_all.csv, the elapsed and average response times of summary.txt)
// become <ms>. One worker makes the delivery order, and so the row order, fixed.
//
// To rewrite the expected files from the current output on purpose, run the test with
// LINKLOOM_UPDATE_GOLDEN=1 and review the diff before committing it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/options.h"
#include "spider/base/platform.h"
#include "support/report_files.h"
#include "support/routed_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using testsupport::Route;
using testsupport::RoutedServer;

constexpr const char* kOriginMark = "{origin}";
constexpr const char* kTimeMark = "<ms>";
// Column of site_audit_all.csv that holds the response time (0-based).
constexpr std::size_t kResponseColumn = 6;

using testsupport::kReportFiles;

bool updateRequested() {
  const char* v = std::getenv("LINKLOOM_UPDATE_GOLDEN");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i)
    text += (i == 0 ? "" : "\n") + lines[i];
  return text;
}

bool isDecimal(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Replaces field `column` of one CSV row (fields may be quoted) by `mark` when it is a
// whole number of milliseconds; anything else stays, so that the comparison shows it.
std::string maskCSVField(const std::string& row, std::size_t column, const std::string& mark) {
  std::size_t field = 0, start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i <= row.size(); ++i) {
    if (i < row.size() && row[i] == '"') quoted = !quoted;
    if (i == row.size() || (row[i] == ',' && !quoted)) {
      if (field == column) {
        if (!isDecimal(row.substr(start, i - start))) return row;
        return row.substr(0, start) + mark + row.substr(i);
      }
      ++field;
      start = i + 1;
    }
  }
  return row;
}

// The report text with the origin and the time-dependent values masked. Idempotent, so
// it applies alike to fresh output and to expected files.
std::string maskReport(const std::string& name, std::string text, const std::string& origin) {
  replaceAll(text, origin, kOriginMark);
  std::vector<std::string> lines = splitLines(text);
  if (name == "site_audit_all.csv") {
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (!lines[i].empty()) lines[i] = maskCSVField(lines[i], kResponseColumn, kTimeMark);
    }
  }
  if (name == "summary.txt") {
    for (std::string& line : lines) {
      for (const char* label : {"Elapsed Time       : ", "Avg Response Time  : "}) {
        const std::string prefix = label;
        if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 3) continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 3);
        if (isDecimal(value) && line.ends_with(" ms")) line = prefix + kTimeMark + " ms";
      }
    }
  }
  return joinLines(lines);
}

// The first line where the two texts differ, for a readable failure message.
std::string firstDifference(const std::string& want, const std::string& got) {
  std::vector<std::string> a = splitLines(want), b = splitLines(got);
  for (std::size_t i = 0; i < a.size() || i < b.size(); ++i) {
    std::string wa = i < a.size() ? a[i] : "<no line>";
    std::string gb = i < b.size() ? b[i] : "<no line>";
    if (wa != gb) return "line " + std::to_string(i + 1) + "\n  want: " + wa + "\n  got:  " + gb;
  }
  return "texts are equal";
}

std::string html(const std::string& head, const std::string& body) {
  return "<!DOCTYPE html>\n<html><head>" + head + "</head>\n<body>" + body + "</body></html>\n";
}

std::string head(const std::string& title, const std::string& description,
                 const std::string& canonical) {
  std::string h = "<title>" + title + "</title>";
  if (!description.empty()) h += "<meta name=\"description\" content=\"" + description + "\">";
  if (!canonical.empty()) h += "<link rel=\"canonical\" href=\"" + canonical + "\">";
  return h;
}

// The bakery site: one page or answer for each family of findings. `origin` is the
// server's own "http://127.0.0.1:<port>" for the absolute URLs of robots.txt, the
// sitemap and one canonical link.
void buildSite(RoutedServer& site, const std::string& origin) {
  site.Set("/robots.txt",
           Route(200, "User-agent: *\nDisallow: /private/\nSitemap: " + origin + "/sitemap.xml\n",
                 "text/plain"));
  site.Set("/sitemap.xml", Route(200,
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
                                 "<url><loc>" +
                                     origin + "/</loc></url>\n<url><loc>" + origin +
                                     "/orphan</loc></url>\n</urlset>\n"));
  const std::string links =
      "<a href=\"/about\">About us</a> <a href=\"/moved\">Team</a> "
      "<a href=\"/old-menu\">Menu</a> <a href=\"/gone\">Gift cards</a> "
      "<a href=\"/error\">Orders</a> <a href=\"/loop-a\">Offers</a> "
      "<a href=\"/hidden\">Staff</a> <a href=\"/bread\">Bread</a> <a href=\"/rolls\">Rolls</a> "
      "<a href=\"/bare\">Notes</a> <a href=\"/canon\">Cakes</a> <a href=\"/formula\">Rye</a> "
      "<a href=\"/for-sale\">Shop</a> <a href=\"/menu.pdf\">Menu (PDF)</a> "
      "<a href=\"/private/orders\">Wholesale</a> "
      "<a href=\"http://127.0.0.1:1/offline\">Old shop</a> "
      "<a href=\"http://localhost:1/partner\">Our miller</a>";
  site.Set("/", Route(200,
                      html(head("Golden Bakery \u2014 Fresh Bread Daily",
                                "Sourdough, rye and seeded loaves baked every morning in "
                                "our small town bakery.",
                                "/"),
                           "<h1>Golden Bakery</h1><p>Welcome to the bakery.</p>"
                           "<img src=\"/logo.png\" alt=\"Golden Bakery logo\">"
                           "<img src=\"/oven.jpg\">" +
                               links),
                      "text/html; charset=utf-8"));
  site.Set("/orphan",
           Route(200,
                 html(head("Seasonal opening hours", "When the bakery opens on public holidays.",
                           origin + "/orphan"),
                      "<h1>Opening hours</h1><a href=\"/\">Home</a>"),
                 "text/html"));
  site.Set("/about",
           Route(200,
                 html(head("About the Golden Bakery team",
                           "Who bakes your bread and how we started.", "/about"),
                      "<h1>About us</h1><a href=\"/contact\">Contact</a> <a href=\"/\">Home</a>"),
                 "text/html"));
  site.Set("/moved", Route(301, "", "text/html", "/about"));
  site.Set("/old-menu", Route(301, "", "text/html", "/menu-2025"));
  site.Set("/menu-2025", Route(302, "", "text/html", "/menu"));
  site.Set("/menu", Route(200,
                          html(head("Our menu of breads and cakes",
                                    "Every loaf, roll and cake we bake, with prices.", "/menu"),
                               "<h1>Menu</h1>"),
                          "text/html"));
  site.Set("/gone",
           Route(404, html(head("Page not found", "", ""), "<h1>Not found</h1>"), "text/html"));
  site.Set("/error", Route(500, html(head("Server error", "", ""), "<h1>Oops</h1>"), "text/html"));
  site.Set("/loop-a", Route(302, "", "text/html", "/loop-b"));
  site.Set("/loop-b", Route(302, "", "text/html", "/loop-a"));
  site.Set("/hidden", Route(200,
                            html(head("Staff rota for the weekend",
                                      "Who works which shift this weekend.", "/hidden") +
                                     "<meta name=\"robots\" content=\"noindex, follow\">",
                                 "<h1>Staff rota</h1>"),
                            "text/html"));
  site.Set("/bread",
           Route(200,
                 html(head("Fresh Bread of the Day", "Our daily bread, baked fresh.", "/bread"),
                      "<h1>Bread</h1>"),
                 "text/html"));
  site.Set("/rolls",
           Route(200,
                 html(head("fresh bread of the day", "Our daily bread, baked fresh.", "/loop-a"),
                      "<h1>Rolls</h1>"),
                 "text/html"));
  site.Set("/bare", Route(200, "<html><body><p>Just a note without a heading.</p></body></html>",
                          "text/html"));
  site.Set("/canon", Route(200,
                           html(head("Celebration cakes to order",
                                     "Birthday and wedding cakes made to order.", "/gone"),
                                "<h1>Cakes</h1>"),
                           "text/html"));
  site.Set("/formula",
           Route(200,
                 html(head("=HYPERLINK(\"http://evil.test/\",\"Click me\")",
                           "First line of the description,\nsecond line of it.", "/formula"),
                      "<h1>+1 for rye</h1>"),
                 "text/html"));
  site.Set("/for-sale", Route(200, html("<title>Welcome</title>", "<p>Buy this domain today.</p>"),
                              "text/html"));
  site.Set("/menu.pdf", Route(200, "%PDF-1.4 not really a PDF", "application/pdf"));
  site.Set("/contact",
           Route(200,
                 html(head("Contact the Golden Bakery", "Phone, e-mail and how to find us.", ""),
                      "<h1>Contact</h1><h1>Find us</h1>"),
                 "text/html"));
  site.Set("/private/orders",
           Route(200, html(head("Wholesale orders", "", ""), "<h1>Orders</h1>"), "text/html"));
}

// The reports of one crawl of the fixture site, masked, by file name.
struct Crawl {
  std::map<std::string, std::string> reports;
  std::string log;  // the application log beside the results folder
};

class GoldenTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "data"); }

  // Serves the fixture site, audits it with `workers` workers and reads the reports.
  Crawl crawl(const std::string& workers) {
    RoutedServer site;
    buildSite(site, site.Base());
    std::istringstream in;
    std::ostringstream out, err;
    Console io{in, out, err};
    int code = RunCli({site.Base() + "/", "--out", (dir_ / "results").string(), "--workers",
                       workers, "--max-urls", "100", "--format", "json", "--quiet"},
                      io);
    EXPECT_EQ(code, kExitFindings) << err.str();
    EXPECT_EQ(site.Hits("/private/orders"), 0);
    Crawl c;
    if (code != kExitFindings) return c;
    fs::path runDir =
        spider::PathFromUTF8(nlohmann::json::parse(out.str())["runDir"].get<std::string>());
    for (std::string_view file : kReportFiles) {
      const std::string name(file);
      c.reports[name] = maskReport(name, readFile(runDir / name), site.Base());
    }
    c.log = readFile(dir_ / "logs" / "linkloom.log");
    return c;
  }

  testsupport::TempDir tmp_{"cli-golden"};
  const fs::path dir_ = tmp_.path();
  testsupport::ScopedEnv dataDir_{"VELDRAN_DATA_DIR", spider::PathToUTF8(dir_ / "data")};
};

TEST_F(GoldenTest, FixtureSiteGivesTheExpectedReports) {
  Crawl got = crawl("1");
  ASSERT_EQ(got.reports.size(), std::size(kReportFiles));

  const fs::path golden = spider::PathFromUTF8(LINKLOOM_CLI_GOLDEN);
  const bool update = updateRequested();
  for (const auto& [name, text] : got.reports) {
    if (update) {
      fs::create_directories(golden);
      std::ofstream(golden / name, std::ios::binary) << text;
      continue;
    }
    ASSERT_TRUE(fs::exists(golden / name)) << name << " has no expected file";
    std::string want = maskReport(name, readFile(golden / name), "");
    EXPECT_EQ(want, text) << name << ": " << firstDifference(want, text)
                          << "\n(LINKLOOM_UPDATE_GOLDEN=1 rewrites the expected files)";
  }

  const char* stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[pid=\d+\] )";
  for (const std::string& line :
       {std::string(stamp) + R"(\[info\] Audit started: mode=site seeds=1 workers=1 maxUrls=100)",
        std::string(stamp) +
            R"(\[info\] Audit done: 18 URLs, score=73/100, broken=2, redirects=3, blocked=1)"}) {
    EXPECT_TRUE(std::regex_search(got.log, std::regex("(^|\n)" + line + "\n"))) << line << "\n"
                                                                                << got.log;
  }
}

// With several workers the delivery order varies, and with it the row order; the lines
// themselves, and summary.txt as a whole, stay those of the one-worker crawl.
TEST_F(GoldenTest, ManyWorkersGiveTheSameLinesInSomeOrder) {
  Crawl one = crawl("1");
  Crawl many = crawl("8");
  ASSERT_EQ(one.reports.size(), std::size(kReportFiles));
  ASSERT_EQ(many.reports.size(), std::size(kReportFiles));
  for (std::string_view file : kReportFiles) {
    const std::string name(file);
    std::vector<std::string> a = splitLines(one.reports[name]), b = splitLines(many.reports[name]);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << name;
  }
  EXPECT_EQ(one.reports["summary.txt"], many.reports["summary.txt"]);
}

}  // namespace
}  // namespace cli
