#include "cli/app.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/options.h"
#include "spider/base/platform.h"
#include "support/routed_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using testsupport::Route;
using testsupport::RoutedServer;

const char* kReportFiles[] = {"site_audit_all.csv",         "broken_links_4xx_5xx.csv",
                              "redirect_chains.csv",        "seo_issues_summary.txt",
                              "duplicate_titles_metas.txt", "missing_titles_h1.txt",
                              "noindex_pages.txt",          "live_urls.txt",
                              "dead_or_parked.txt",         "summary.txt"};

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
  EXPECT_EQ(doc["summary"].size(), 19u);
  EXPECT_EQ(doc["summary"]["Excluded"], 0);
  fs::path runDir = doc["runDir"].get<std::string>();
  EXPECT_EQ(runDir.parent_path(), fs::path(outDir()));
  EXPECT_EQ(runDir.filename().string().rfind("run-", 0), 0u);
  for (const char* name : kReportFiles)
    EXPECT_TRUE(fs::exists(runDir / name)) << name;
  EXPECT_EQ(fs::path(doc["report"].get<std::string>()), runDir / "report.html");
  for (const char* name : {"report.html", "audit.xlsx"})
    EXPECT_GT(fs::file_size(runDir / name), 0u) << name;
}

TEST_F(CliTest, CleanSiteGivesExitZeroAndTextTotals) {
  RoutedServer site;
  site.Set("/", Route(200, page("Only page of a small site", ""), "text/html"));
  int code = run({site.Base() + "/", "--out", outDir(), "--no-sitemap"});
  EXPECT_EQ(code, kExitClean) << err_.str();
  EXPECT_NE(out_.str().find("Audited 1 URLs"), std::string::npos) << out_.str();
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
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string wantInErr;
  };
  const Case cases[] = {
      {{"https://example.com/", "--proxy", "::not a proxy::", "--out", outDir()},
       kExitRunFailed,
       "LL-E402: invalid proxy URL"},
      {{"https://example.com/", "--out", (blocker / "results").string()},
       kExitRunFailed,
       "LL-E104: Could not create the results folder."},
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
    EXPECT_EQ(run(c.args), c.code) << err_.str();
    EXPECT_NE(err_.str().find(c.wantInErr), std::string::npos) << err_.str();
  }
}

TEST_F(CliTest, LogBesideTheResultsFolderRecordsStartAndFailure) {
  for (const std::string& out : {outDir(), outDir() + "/"}) {
    fs::remove_all(dir_ / "logs");
    EXPECT_EQ(run({"https://example.com/", "--proxy", "::not a proxy::", "--out", out}),
              kExitRunFailed)
        << out;
    std::ifstream file(dir_ / "logs" / "linkloom.log", std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const char* line : {"] [info] Audit started: mode=site seeds=1 workers=8 maxUrls=1000\n",
                             "] [error] Audit failed: LL-E402: invalid proxy URL\n"}) {
      EXPECT_NE(log.find(line), std::string::npos) << out << "\n" << log;
    }
    EXPECT_FALSE(fs::exists(dir_ / "results" / "logs")) << out;
  }
}

TEST_F(CliTest, InterruptStopsTheRunAndStillWritesReports) {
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
  EXPECT_NE(code, kExitBadArgs) << err_.str();
  auto doc = nlohmann::json::parse(out_.str());
  fs::path runDir = doc["runDir"].get<std::string>();
  EXPECT_TRUE(fs::exists(runDir / "summary.txt"));
}

}  // namespace
}  // namespace cli
