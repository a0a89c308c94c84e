#include "cli/app.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include "cli/options.h"
#include "cli/report.h"
#include "spider/base/platform.h"
#include "spider/base/version.h"
#include "support/recording_site.h"
#include "support/report_files.h"
#include "support/routed_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using testsupport::Route;
using testsupport::RoutedServer;

using testsupport::kReportFiles;

std::string page(const std::string& title, const std::string& links) {
  return "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1>" + links +
         "</body></html>";
}

// Runs the program in-process with its own temporary folder for settings and reports.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "data"); }

  int run(std::vector<std::string> args, const std::string& stdinText = "") {
    std::istringstream in(stdinText);
    out_.str("");
    err_.str("");
    Console io{in, out_, err_};
    return RunCli(args, io);
  }

  std::string outDir() const { return (dir_ / "results").string(); }

  testsupport::TempDir tmp_{std::string("cli-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  const fs::path dir_ = tmp_.path();
  testsupport::ScopedEnv dataDir_{"VELDRAN_DATA_DIR", spider::PathToUTF8(dir_ / "data")};
  std::ostringstream out_, err_;
};

TEST_F(CliTest, BrokenPageGivesExitTwoJSONAndTenReports) {
  RoutedServer site;
  site.Set("/", Route(200,
                      page("Home page of the test site",
                           "<a href=\"/ok\">ok</a> <a href=\"/gone\">gone</a>"),
                      "text/html"));
  site.Set("/ok", Route(200, page("A page that works", "<a href=\"/\">home</a>"), "text/html"));
  int code = run({site.Base() + "/", "--out", outDir(), "--format", "json", "--no-sitemap"});
  EXPECT_EQ(code, kExitFindings) << err_.str();
  auto doc = nlohmann::json::parse(out_.str());
  EXPECT_EQ(doc["summary"]["Total"], 3);
  EXPECT_EQ(doc["summary"]["ClientErrors"], 1);
  EXPECT_EQ(doc["summary"].size(), 20u);
  EXPECT_EQ(doc["summary"]["Excluded"], 0);
  EXPECT_EQ(doc["summary"]["Blocked"], 0);
  fs::path runDir = doc["runDir"].get<std::string>();
  EXPECT_EQ(runDir.parent_path(), fs::path(outDir()));
  EXPECT_EQ(runDir.filename().string().rfind("run-", 0), 0u);
  for (std::string_view name : kReportFiles)
    EXPECT_TRUE(fs::exists(runDir / name)) << name;
  EXPECT_EQ(fs::path(doc["report"].get<std::string>()), runDir / "report.html");
  for (const char* name : {"report.html", "audit.xlsx"})
    EXPECT_GT(fs::file_size(runDir / name), 0u) << name;
}

TEST_F(CliTest, CleanSiteGivesExitZeroAndTextTotals) {
  RoutedServer site;
  site.Set("/", Route(200, page("Only page of a small site", ""), "text/html"));
  int code = run({site.Base() + "/", "--out", outDir(), "--no-sitemap", "--max-depth", "100"});
  EXPECT_EQ(code, kExitClean) << err_.str();
  EXPECT_NE(out_.str().find("Audited 1 URL in"), std::string::npos) << out_.str();
  EXPECT_NE(err_.str().find("--max-depth 100 is out of range (0 - 50): using 50\n"),
            std::string::npos)
      << err_.str();
  const std::string text = out_.str();
  const std::size_t folder = text.find("Reports: " + outDir());
  ASSERT_NE(folder, std::string::npos) << text;
  // The report's path follows the run folder's line.
  const std::size_t lineEnd = text.find('\n', folder);
  const std::string runDir = text.substr(folder + 9, lineEnd - folder - 9);
  EXPECT_EQ(
      text.substr(lineEnd + 1),
      "Report page: " + spider::PathToUTF8(spider::PathFromUTF8(runDir) / "report.html") + "\n");
}

TEST_F(CliTest, InputListSkipsCommentsAndDuplicates) {
  RoutedServer site;
  site.Set("/a", Route(200, page("Page A of the list", ""), "text/html"));
  site.Set("/b", Route(200, page("Page B of the list", ""), "text/html"));
  std::string list = "# pages to check\n" + site.Base() + "/a\n" + site.Base() + "/a#top\n" +
                     "// old entry\n" + site.Base() + "/b\n";
  fs::path file = dir_ / "urls.txt";
  std::ofstream(file) << list;
  EXPECT_EQ(run({"--mode", "list", "-i", file.string(), "--out", outDir(), "--format", "json"}),
            kExitClean)
      << err_.str();
  EXPECT_EQ(nlohmann::json::parse(out_.str())["summary"]["Total"], 2);

  EXPECT_EQ(run({"--mode", "list", "-i", "-", "--out", outDir(), "--format", "json"}, list),
            kExitClean)
      << err_.str();
  EXPECT_EQ(nlohmann::json::parse(out_.str())["summary"]["Total"], 2);
}

TEST_F(CliTest, FailuresAndBadInputGiveTheirCodes) {
  fs::path blocker = dir_ / "not-a-folder";
  std::ofstream(blocker) << "x";
  RoutedServer noSitemap;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string wantInErr;
  };
  const Case cases[] = {
      {{"https://example.com/", "--proxy", "::not a proxy::", "--out", outDir()},
       kExitBadArgs,
       "LL-E402: Invalid proxy configuration. (--proxy ::not a proxy::)\nusage: linkloom-cli"},
      {{"https://example.com/", "--fail-on", "broken,spelling"},
       kExitBadArgs,
       "LL-E160: Unknown finding for --fail-on; use broken, dead, redirects, seo or noindex. "
       "(spelling)"},
      {{"https://example.com/", "--out", (blocker / "results").string()},
       kExitRunFailed,
       "LL-E104: Could not create the results folder. (create folder "},
      {{"https://example.com/", "--output", (blocker / "out.json").string()},
       kExitRunFailed,
       "LL-E161: Could not write the output file."},
      {{noSitemap.Base() + "/", "--mode", "sitemap", "--out", outDir()},
       kExitRunFailed,
       "LL-E403: could not parse sitemap XML or no URLs found"},
      {{}, kExitBadArgs, "LL-E101: Please enter at least one URL or domain to audit."},
      {{"intranet", "mailto:x@y.z"},
       kExitBadArgs,
       "LL-E103: No valid URLs or domains were found in your input."},
      {{"-i", (dir_ / "missing.txt").string()},
       kExitBadArgs,
       "LL-E102: Could not read the selected file."},
      {{"example.com", "--workers", "lots"}, kExitBadArgs, "usage: linkloom-cli"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.args), c.code) << c.args[0] << "\n" << err_.str();
    EXPECT_NE(err_.str().find(c.wantInErr), std::string::npos) << err_.str();
  }
}

TEST_F(CliTest, LogBesideTheResultsFolderRecordsStartAndFailure) {
  RoutedServer site;
  for (const std::string& out : {outDir(), outDir() + "/"}) {
    fs::remove_all(dir_ / "logs");
    EXPECT_EQ(run({site.Base() + "/", "--mode", "sitemap", "--out", out}), kExitRunFailed) << out;
    std::ifstream file(dir_ / "logs" / "linkloom.log", std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const std::string& line :
         {std::string("] [info] Audit started: mode=sitemap seeds=1 workers=8 maxUrls=1000\n"),
          "] [error] Audit failed: LL-E403: could not parse sitemap XML or no URLs found: " +
              site.Base() + "/sitemap.xml answered HTTP 404\n"}) {
      EXPECT_NE(log.find(line), std::string::npos) << out << "\n" << log;
    }
    EXPECT_FALSE(fs::exists(dir_ / "results" / "logs")) << out;
  }
}

TEST_F(CliTest, InterruptStopsTheRunWritesReportsAndGivesExit130) {
  RoutedServer site;
  Route slow(200, page("Slow page", ""), "text/html");
  slow.hang = true;
  site.Set("/", slow);
  std::atomic<bool> interrupted{true};
  std::istringstream in;
  Console io{in, out_, err_, false, &interrupted};
  int code = RunCli(
      {site.Base() + "/", "--out", outDir(), "--format", "json", "--no-sitemap", "--no-robots"},
      io);
  site.Release();
  EXPECT_EQ(code, kExitInterrupted) << err_.str();
  auto doc = nlohmann::json::parse(out_.str());
  EXPECT_EQ(doc["stopped"], true);
  fs::path runDir = doc["runDir"].get<std::string>();
  for (std::string_view name : kReportFiles)
    EXPECT_TRUE(fs::exists(runDir / name)) << name;
  std::string want = StoppedNote(doc["summary"]["Total"].get<int>()) + "\n";
  EXPECT_NE(err_.str().find(want), std::string::npos) << err_.str();
}

// The exit code says whether a finding that --fail-on names was found: a broken, 5xx
// or dead page, a redirect loop and (with --check-external) a broken outbound link by
// default, the other kinds when asked for.
TEST_F(CliTest, ExitCodeFollowsTheFindingsThatFailOnNames) {
  RoutedServer elsewhere;
  const std::string externalMissing =
      "http://localhost:" + std::to_string(elsewhere.Port()) + "/missing";
  struct Case {
    const char* what;
    std::string homeLinks;
    std::vector<std::string> extra;
    int code;
  };
  const Case cases[] = {
      {"clean site", "<a href=\"/ok\">ok</a>", {}, kExitClean},
      {"missing page", "<a href=\"/gone\">gone</a>", {}, kExitFindings},
      {"server error", "<a href=\"/error\">error</a>", {}, kExitFindings},
      {"redirect loop", "<a href=\"/loop-a\">loop</a>", {}, kExitFindings},
      {"broken external link, not checked",
       "<a href=\"" + externalMissing + "\">elsewhere</a>",
       {},
       kExitClean},
      {"broken external link, checked",
       "<a href=\"" + externalMissing + "\">elsewhere</a>",
       {"--check-external"},
       kExitFindings},
      {"redirect, not named", "<a href=\"/moved\">moved</a>", {}, kExitClean},
      {"redirect, named",
       "<a href=\"/moved\">moved</a>",
       {"--fail-on", "redirects"},
       kExitFindings},
      {"missing page, not named",
       "<a href=\"/gone\">gone</a>",
       {"--fail-on", "noindex"},
       kExitClean},
      {"noindex page, named",
       "<a href=\"/hidden\">hidden</a>",
       {"--fail-on", "noindex"},
       kExitFindings},
      {"SEO issue, named", "<a href=\"/bare\">bare</a>", {"--fail-on", "seo"}, kExitFindings},
  };
  for (const Case& c : cases) {
    RoutedServer site;
    site.Set("/", Route(200, page("Home page of the test site", c.homeLinks), "text/html"));
    site.Set("/ok", Route(200, page("A page that works", ""), "text/html"));
    site.Set("/error", Route(503, "busy", "text/plain"));
    site.Set("/loop-a", Route(302, "", "text/plain", "/loop-b"));
    site.Set("/loop-b", Route(302, "", "text/plain", "/loop-a"));
    site.Set("/moved", Route(301, "", "text/plain", "/ok"));
    site.Set("/hidden", Route(200,
                              "<html><head><title>Hidden page of the test site</title><meta "
                              "name=\"robots\" content=\"noindex\"></head><body><h1>Hidden</h1>"
                              "</body></html>",
                              "text/html"));
    site.Set("/bare",
             Route(200, "<html><body><p>No title, no heading.</p></body></html>", "text/html"));
    std::vector<std::string> args{site.Base() + "/", "--out", outDir(),   "--no-sitemap",
                                  "--retries",       "0",     "--format", "json"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(run(args), c.code) << c.what << "\n" << out_.str() << err_.str();
    auto doc = nlohmann::json::parse(out_.str(), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << c.what << ": " << out_.str();
    EXPECT_EQ(doc["failures"].empty(), c.code == kExitClean) << c.what;
  }
}

// The JSON output lists every failing URL with its linking pages, and says whether the
// run was stopped or cut at the URL limit.
TEST_F(CliTest, JSONListsFailuresWithTheirLinkingPages) {
  RoutedServer site;
  site.Set("/", Route(200,
                      page("Home page of the test site",
                           "<a href=\"/gone\">gone</a> <a href=\"/about\">about</a>"),
                      "text/html"));
  site.Set("/about",
           Route(200, page("About the people behind the site", "<a href=\"/gone\">gone</a>"),
                 "text/html"));
  EXPECT_EQ(run({site.Base() + "/", "--out", outDir(), "--format", "json", "--no-sitemap"}),
            kExitFindings)
      << err_.str();
  auto doc = nlohmann::json::parse(out_.str());
  EXPECT_EQ(doc["stopped"], false);
  EXPECT_EQ(doc["limitReached"], false);
  ASSERT_EQ(doc["failures"].size(), 1u) << doc.dump(2);
  const auto& f = doc["failures"][0];
  EXPECT_EQ(f["url"], site.Base() + "/gone");
  EXPECT_EQ(f["finalUrl"], site.Base() + "/gone");
  EXPECT_EQ(f["status"], 404);
  EXPECT_EQ(f["category"], "Broken");
  EXPECT_TRUE(f["error"].is_string());
  std::vector<std::string> linkedFrom = f["linkedFrom"];
  std::sort(linkedFrom.begin(), linkedFrom.end());
  EXPECT_EQ(linkedFrom, (std::vector<std::string>{site.Base() + "/", site.Base() + "/about"}));
  EXPECT_EQ(f["linkedFromCount"], 2);
}

TEST_F(CliTest, URLLimitIsSaidInTextAndJSON) {
  RoutedServer site;
  site.Set("/", Route(200,
                      page("Home page of the test site",
                           "<a href=\"/a\">a</a> <a href=\"/b\">b</a> <a href=\"/c\">c</a>"),
                      "text/html"));
  for (const char* p : {"/a", "/b", "/c"})
    site.Set(p, Route(200, page(std::string("Page ") + p + " of the test site", ""), "text/html"));
  const std::string note =
      "URL limit reached: the crawl stopped discovering new URLs at 2; raise it with --max-urls "
      "N (0 = no limit) to audit the rest\n";
  struct Case {
    std::string maxURLs;
    bool limited;
  };
  for (const Case& c : {Case{"2", true}, Case{"4", false}, Case{"0", false}}) {
    EXPECT_EQ(run({site.Base() + "/", "--out", outDir(), "--format", "json", "--no-sitemap",
                   "--workers", "1", "--max-urls", c.maxURLs}),
              kExitClean)
        << err_.str();
    auto doc = nlohmann::json::parse(out_.str());
    EXPECT_EQ(doc["limitReached"], c.limited) << c.maxURLs;
    EXPECT_EQ(err_.str().find(note) != std::string::npos, c.limited) << err_.str();
  }
}

TEST_F(CliTest, TextNamesTheFailingURLsAfterTheTotals) {
  RoutedServer site;
  std::string links;
  for (int i = 0; i < 23; ++i)
    links += "<a href=\"/missing-" + std::to_string(i) + "\">m</a> ";
  site.Set("/", Route(200, page("Home page of the test site", links), "text/html"));
  EXPECT_EQ(run({site.Base() + "/", "--out", outDir(), "--no-sitemap", "--workers", "1"}),
            kExitFindings)
      << err_.str();
  const std::string text = out_.str();
  const std::string first = "Failing URLs (23):\n  404 Not Found: " + site.Base() +
                            "/missing-0 (linked from " + site.Base() + "/)\n";
  std::size_t at = text.find(first);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_LT(text.find("Noindex pages:"), at);
  EXPECT_NE(text.find("  and 3 more \u2014 see broken_links_4xx_5xx.csv\nReports: "),
            std::string::npos)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9 + 1 + 20 + 1 + 2) << text;
}

// JSON Lines: one object per audited page as delivered, then the summary object; the
// output goes to --output FILE when given, and standard output stays empty.
TEST_F(CliTest, JSONLinesGoToTheOutputFile) {
  RoutedServer site;
  site.Set("/", Route(200,
                      page("Home page of the test site",
                           "<a href=\"/ok\">ok</a> <a href=\"/gone\">gone</a>"),
                      "text/html"));
  site.Set("/ok", Route(200, page("A page that works", ""), "text/html"));
  fs::path file = dir_ / "audit.jsonl";
  EXPECT_EQ(run({site.Base() + "/", "--out", outDir(), "--no-sitemap", "--format", "jsonl",
                 "--output", file.string()}),
            kExitFindings)
      << err_.str();
  EXPECT_EQ(out_.str(), "");
  std::ifstream in(file, std::ios::binary);
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 4u);
  std::set<std::string> pages;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i]["type"], "page");
    pages.insert(lines[i]["url"].get<std::string>());
    for (const char* key : {"finalUrl", "status", "category", "healthScore", "issues", "error"})
      EXPECT_TRUE(lines[i].contains(key)) << key;
  }
  EXPECT_EQ(pages,
            (std::set<std::string>{site.Base() + "/", site.Base() + "/ok", site.Base() + "/gone"}));
  EXPECT_EQ(lines[3]["type"], "summary");
  EXPECT_EQ(lines[3]["summary"]["Total"], 3);
  EXPECT_EQ(lines[3]["failures"][0]["url"], site.Base() + "/gone");
}

TEST_F(CliTest, MarkdownAndJUnitDescribeTheRun) {
  RoutedServer site;
  site.Set("/", Route(200,
                      page("Home page of the test site",
                           "<a href=\"/ok\">ok</a> <a href=\"/gone\">gone</a>"),
                      "text/html"));
  site.Set("/ok", Route(200, page("A page that works", ""), "text/html"));
  const std::vector<std::string> base{site.Base() + "/", "--out", outDir(), "--no-sitemap"};
  auto with = [&](std::initializer_list<const char*> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  EXPECT_EQ(run(with({"--format", "markdown"})), kExitFindings) << err_.str();
  std::string md = out_.str();
  EXPECT_EQ(md.rfind("## Linkloom audit: 3 URLs, SEO Health Score ", 0), 0u) << md;
  EXPECT_NE(md.find("| Total | Count |\n|---|---:|\n| URLs audited | 3 |\n"), std::string::npos)
      << md;
  EXPECT_NE(md.find("| Client errors 4xx | 1 |\n"), std::string::npos) << md;
  EXPECT_NE(md.find("### Failing URLs (1)\n\n| URL | Status or error | Linked from | Linking "
                    "pages |\n|---|---|---|---:|\n| " +
                    site.Base() + "/gone | 404 Not Found | " + site.Base() + "/ | 1 |\n"),
            std::string::npos)
      << md;

  EXPECT_EQ(run(with({"--format", "junit"})), kExitFindings) << err_.str();
  std::string xml = out_.str();
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites ", 0), 0u) << xml;
  EXPECT_NE(xml.find("<testsuite name=\"linkloom-cli audit\" tests=\"3\" failures=\"1\""),
            std::string::npos)
      << xml;
  for (const std::string& url : {site.Base() + "/", site.Base() + "/ok"})
    EXPECT_NE(xml.find("<testcase name=\"" + url + "\""), std::string::npos) << url;
  EXPECT_NE(xml.find("<testcase name=\"" + site.Base() + "/gone\" classname=\"linkloom.Broken\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<failure message=\"HTTP status 404 Not Found\" type=\"broken\">"),
            std::string::npos)
      << xml;
}

TEST_F(CliTest, InputLinesThatAreNotURLsAreReported) {
  RoutedServer site;
  site.Set("/a", Route(200, page("Page A of the list", ""), "text/html"));
  std::string list = site.Base() + "/a\n# a comment\nintranet\n\n  \nmailto:x@y.z\n" +
                     "// old entry\n" + site.Base() + "/a\n";
  EXPECT_EQ(run({"--mode", "list", "-i", "-", "--out", outDir(), "--format", "json"}, list),
            kExitClean)
      << err_.str();
  EXPECT_NE(err_.str().find("2 lines skipped: not a URL \u2014 line 3, line 6\n"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(nlohmann::json::parse(out_.str())["summary"]["Total"], 1);
}

TEST_F(CliTest, VersionNamesTheProgramAndItsLibraries) {
  EXPECT_EQ(run({"--version"}), kExitClean);
  const std::string text = out_.str();
  const std::string head = "linkloom-cli " + std::string(spider::kProgramVersion) + "\nlibcurl ";
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  EXPECT_NE(text.find(", TLS: "), std::string::npos) << text;
  EXPECT_EQ(text.find("TLS: none"), std::string::npos) << text;
}

// Every byte the run left under `root`: settings, log and reports.
std::string everythingUnder(const fs::path& root) {
  std::string all;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream f(entry.path(), std::ios::binary);
    all += std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  return all;
}

// The login password comes from the environment, standard input or the seed URL, reaches the
// staging site and nothing else: not the settings file, the log, a report or the
// terminal.
// A 401 to a request that carried the log-in says that the log-in was refused; without
// a log-in a 401 is only unauthorized.
TEST_F(CliTest, A401ToTheLogInSaysItWasRefused) {
  testsupport::RecordingSite site;
  site.requireAuthorization("Basic c3RhZ2VyOnJpZ2h0");  // stager:right
  site.add("/", page("Staging home", ""));
  const std::vector<std::string> args = {site.url("/"), "--out", outDir(), "--no-robots",
                                         "--no-sitemap"};
  {
    testsupport::ScopedEnv env("LINKLOOM_AUTH_PASSWORD", "wrong");
    std::vector<std::string> withLogin = args;
    withLogin.insert(withLogin.end(), {"--auth-user", "stager"});
    EXPECT_EQ(run(withLogin), kExitFindings) << err_.str();
    EXPECT_NE(out_.str().find("\n  401 Unauthorized (log-in refused): " + site.url("/") + "\n"),
              std::string::npos)
        << out_.str();
  }
  EXPECT_EQ(run(args), kExitFindings) << err_.str();
  EXPECT_NE(out_.str().find("\n  401 Unauthorized: " + site.url("/") + "\n"), std::string::npos)
      << out_.str();
}

TEST_F(CliTest, LoginPasswordIsUsedButNeverWritten) {
  const std::string password = "s3cret-Pa55";
  enum class source { kEnvironment, kStdin, kSeedURL };
  struct Case {
    const char* name;
    source from;
  };
  for (const Case& c :
       {Case{"environment", source::kEnvironment}, Case{"standard input", source::kStdin},
        Case{"the seed URL", source::kSeedURL}}) {
    SCOPED_TRACE(c.name);
    testsupport::RecordingSite site;
    site.requireAuthorization("Basic c3RhZ2VyOnMzY3JldC1QYTU1");
    site.add("/", page("Staging home", "<a href=\"/about\">about</a>"));
    site.add("/about", page("About the staging site", ""));
    std::vector<std::string> args = {
        "--out",    outDir(), "--no-robots", "--no-sitemap",
        "--format", "json",   "--header",    "X-Staging-Token: tok-42"};
    std::optional<testsupport::ScopedEnv> env;
    if (c.from == source::kSeedURL) {
      std::string seed = site.url("/");
      seed.insert(seed.find("://") + 3, "stager:" + password + "@");
      args.push_back(seed);
    } else {
      args.insert(args.end(), {site.url("/"), "--auth-user", "stager"});
    }
    if (c.from == source::kStdin) {
      args.push_back("--auth-password-stdin");
    } else if (c.from == source::kEnvironment) {
      env.emplace("LINKLOOM_AUTH_PASSWORD", password);
    }
    ASSERT_EQ(run(args, c.from == source::kStdin ? password + "\n" : ""), kExitClean) << err_.str();
    EXPECT_EQ(nlohmann::json::parse(out_.str())["summary"]["Live"], 2);
    for (const testsupport::SeenRequest& r : site.log()) {
      EXPECT_TRUE(r.header("Authorization")) << r.target;
      EXPECT_EQ(r.header("X-Staging-Token").value_or(""), "tok-42") << r.target;
    }
    const std::string written = everythingUnder(dir_);
    EXPECT_NE(written.find("Audit done: 2 URLs"), std::string::npos) << "no log was written";
    EXPECT_EQ(written.find(password), std::string::npos);
    EXPECT_EQ(written.find("czNjcmV0LVBhNTU"), std::string::npos) << "base64 of the password";
    EXPECT_EQ(written.find("c3RhZ2VyOnMzY3JldC1QYTU1"), std::string::npos) << "the credentials";
    EXPECT_EQ((out_.str() + err_.str()).find(password), std::string::npos);
  }
}

TEST_F(CliTest, ScopeOptionsThatCannotBeUsedStartNothing) {
  testsupport::RecordingSite site;
  site.add("/", page("Home", ""));
  struct Case {
    std::vector<std::string> args;
    std::string wantInErr;
  };
  const std::string notCA = spider::PathToUTF8(dir_ / "not-a-ca.pem");
  std::ofstream(dir_ / "not-a-ca.pem") << "just text\n";
  const Case cases[] = {
      {{"--ca-file", spider::PathToUTF8(dir_ / "missing.pem")},
       "LL-E102: Could not read the selected file."},
      {{"--ca-file", notCA},
       "LL-E102: Could not read the selected file. (" + notCA + ": it holds no PEM certificate)"},
      {{"--include", "/blog/("},
       "LL-E130: Invalid include or exclude pattern. (--include /blog/(: "},
      {{"--exclude", "ok", "--exclude", "*bad"},
       "LL-E130: Invalid include or exclude pattern. (--exclude *bad: "},
      {{"--header", "X-Token"}, "LL-E131: Invalid request header."},
      {{"--header", "Content-Length: 5"}, "LL-E131: Invalid request header. (Content-Length"},
      {{"--header", "X-A: 1\r\nX-B: 2"}, "LL-E131: Invalid request header. (X-A"},
      {{"--user-agent", "Bot\r\nX-Injected: 1"}, "LL-E131: Invalid request header. (User-Agent"},
      {{"--strip-param", "a&b"}, "LL-E132: Invalid URL parameter name."},
      {{"--auth-user", "u", "--auth-password-stdin", "-i", "-"},
       "LL-E133: Could not read the password."},
      {{"--auth-user", "u"}, "LL-E133: Could not read the password. (--auth-user needs a password"},
      {{"--header", "authorization: Bearer t0k", "--auth-user", "u", "--auth-password-stdin"},
       "LL-E131: Invalid request header. (an Authorization header and a login user"},
      {{"--max-rps", "fast"}, "LL-E107: Invalid worker count or crawl limit."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(site.url("/"));
    EXPECT_EQ(run(args, site.url("/") + "\n"), kExitBadArgs) << c.wantInErr;
    EXPECT_NE(err_.str().find(c.wantInErr), std::string::npos) << err_.str();
  }
  EXPECT_TRUE(site.log().empty());
}

// A proxy from settings.json is checked like one given with --proxy: the run starts
// nothing, and the message never repeats the password the address holds.
TEST_F(CliTest, UnusableStoredProxyStartsNothing) {
  testsupport::RecordingSite site;
  site.add("/", page("Home", ""));
  std::ofstream(dir_ / "data" / "settings.json")
      << R"({"proxyUrl": "ftp://stager:s3cret@127.0.0.1:21"})";
  EXPECT_EQ(run({site.url("/"), "--out", outDir()}), kExitBadArgs) << err_.str();
  EXPECT_EQ(err_.str(), "LL-E402: invalid proxy URL\n");
  EXPECT_TRUE(site.log().empty());
}

// The URLs left out by the patterns and by robots.txt are counted in the text and JSON
// totals and in the log's closing line; summary.txt keeps its lines.
TEST_F(CliTest, ExcludedAndBlockedURLsAreCountedInTheOutput) {
  testsupport::RecordingSite site;
  site.add("/", page("Home of the shop",
                     "<a href=\"/private/a\">a</a><a href=\"/private/b\">b</a>"
                     "<a href=\"/shop?utm_source=x\">s</a><a href=\"/hidden/c\">c</a>"));
  site.add("/shop", page("The shop itself", ""));
  site.add("/robots.txt", {200, "User-agent: *\nDisallow: /hidden/\n", "", "text/plain"});
  const std::vector<std::string> common = {site.url("/"),   "--out",     outDir(),
                                           "--no-sitemap",  "--exclude", "/private/",
                                           "--strip-param", "utm_*"};
  std::vector<std::string> text = common;
  ASSERT_EQ(run(text), kExitClean) << err_.str();
  EXPECT_NE(out_.str().find("Excluded by the include/exclude patterns: 2 URLs\n"
                            "Blocked by robots.txt: 1 URL\n"),
            std::string::npos)
      << out_.str();
  std::vector<std::string> json = common;
  json.insert(json.end(), {"--format", "json"});
  ASSERT_EQ(run(json), kExitClean) << err_.str();
  auto doc = nlohmann::json::parse(out_.str());
  EXPECT_EQ(doc["summary"]["Excluded"], 2);
  EXPECT_EQ(doc["summary"]["Blocked"], 1);
  EXPECT_EQ(doc["summary"]["Total"], 2);
  std::set<std::string> targets;
  for (const testsupport::SeenRequest& r : site.log())
    targets.insert(r.target);
  EXPECT_EQ(targets, (std::set<std::string>{"/robots.txt", "/", "/shop"}));
  std::ifstream log(dir_ / "logs" / "linkloom.log", std::ios::binary);
  std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logText.find("redirects=0, excluded=2, blocked=1\n"), std::string::npos) << logText;
  std::ifstream summary(fs::path(doc["runDir"].get<std::string>()) / "summary.txt");
  int lines = 0;
  for (std::string line; std::getline(summary, line);)
    ++lines;
  EXPECT_EQ(lines, 26);
}

}  // namespace
}  // namespace cli
