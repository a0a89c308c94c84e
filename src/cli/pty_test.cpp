// linkloom-cli as a user sees it on a terminal: the real program runs on a
// pseudo-terminal of the test's own (forkpty) against a site served on loopback, and
// the bytes the terminal receives are checked. Also the interrupt from the keyboard
// (Ctrl+C through the terminal's line discipline) and SIGTERM, and the JUnit output
// against the common JUnit XML schema (xmllint).
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/routed_server.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Route;
using testsupport::RoutedServer;

// Longest a run of the program may take before the test gives up and kills it.
constexpr auto kRunLimit = std::chrono::seconds(120);

struct Terminal {
  std::string screen;  // every byte the program wrote to the terminal
  int exitCode = -1;
};

// Runs linkloom-cli with `args` on a new pseudo-terminal `columns` wide. `onOutput` is
// called with everything received so far after each read and may act on the child.
Terminal runOnTerminal(const std::vector<std::string>& args, int columns,
                       const std::string& dataDir,
                       const std::function<void(const std::string&, pid_t, int)>& onOutput) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return {};
  if (pid == 0) {
    setenv("VELDRAN_DATA_DIR", dataDir.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(LINKLOOM_CLI)};
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(LINKLOOM_CLI, argv.data());
    _exit(127);
  }
  Terminal t;
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program has closed its side
    t.screen.append(buf, static_cast<std::size_t>(n));
    if (onOutput) onOutput(t.screen, pid, master);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  t.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return t;
}

// The texts the program drew as progress: what follows each "\r" up to the "\x1b[K"
// that ends the draw; an empty text is a clear.
std::vector<std::string> progressDraws(const std::string& screen) {
  std::vector<std::string> draws;
  for (std::size_t at = screen.find('\r'); at != std::string::npos;
       at = screen.find('\r', at + 1)) {
    std::size_t end = screen.find("\x1b[K", at);
    std::size_t nl = screen.find('\n', at);
    if (end == std::string::npos || (nl != std::string::npos && nl < end)) continue;
    draws.push_back(screen.substr(at + 1, end - at - 1));
  }
  return draws;
}

std::size_t characters(const std::string& text) {
  std::size_t n = 0;
  for (char c : text)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "data");
    freshSite();
  }

  // A new site whose slow page hangs until released.
  void freshSite() {
    site_ = std::make_unique<RoutedServer>();
    site_->Set("/", Route(200,
                          "<html><head><title>Home page of the test site</title></head><body>"
                          "<h1>Home</h1><a href=\"/slow\">slow</a> <a href=\"/gone\">gone</a>"
                          "</body></html>",
                          "text/html"));
    Route slow(200, "<html><head><title>A slow page</title></head><body><h1>Slow</h1></body>",
               "text/html");
    slow.hang = true;
    site_->Set("/slow", slow);
  }

  std::vector<std::string> args(std::initializer_list<const char*> more = {}) {
    std::vector<std::string> a{site_->Base() + "/", "--out",     (dir_ / "results").string(),
                               "--no-sitemap",      "--retries", "0"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }

  std::string dataDir() const { return (dir_ / "data").string(); }

  // Lets the slow page answer once a progress line has been drawn.
  std::function<void(const std::string&, pid_t, int)> releaseAfterProgress() {
    return [this](const std::string& screen, pid_t, int) {
      if (screen.find("Done: ") != std::string::npos) site_->Release();
    };
  }

  testsupport::TempDir tmp_{std::string("cli-pty-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  const fs::path dir_ = tmp_.path();
  std::unique_ptr<RoutedServer> site_;
};

// The progress line is redrawn in place, never wider than the terminal, cleared before
// the totals, and not drawn again after them.
TEST_F(PtyTest, ProgressFitsTheTerminalAndEndsBeforeTheTotals) {
  for (int columns : {80, 200}) {
    SCOPED_TRACE(columns);
    freshSite();
    Terminal t = runOnTerminal(args(), columns, dataDir(), releaseAfterProgress());
    EXPECT_EQ(t.exitCode, 2) << t.screen;
    std::vector<std::string> draws = progressDraws(t.screen);
    ASSERT_GE(draws.size(), 2u) << t.screen;
    bool cut = false;
    for (const std::string& d : draws) {
      EXPECT_LT(characters(d), static_cast<std::size_t>(columns)) << d;
      cut = cut || d.ends_with("\u2026");
    }
    EXPECT_EQ(cut, columns == 80) << t.screen;
    if (columns == 200) {
      EXPECT_TRUE(std::regex_search(
          t.screen, std::regex("Crawling \u2014 Done: \\d+ / \\d+ \\(Queued: \\d+\\) \\| Broken: "
                               "\\d+ \\| Redirects: \\d+ \\| SEO Issues: \\d+ \\| Dead/Parked: "
                               "\\d+\x1b\\[K")))
          << t.screen;
    }
    std::size_t totals = t.screen.find("Audited 3 URLs");
    ASSERT_NE(totals, std::string::npos) << t.screen;
    EXPECT_EQ(t.screen.substr(totals - 4, 4), "\r\x1b[K") << t.screen;
    EXPECT_EQ(t.screen.find("Done: ", totals), std::string::npos) << t.screen;
    EXPECT_EQ(t.screen.find("\x1b[K", totals), std::string::npos) << t.screen;
    EXPECT_TRUE(t.screen.ends_with("\r\n")) << t.screen;
  }
}

TEST_F(PtyTest, QuietDrawsNoProgress) {
  site_->Release();
  Terminal t = runOnTerminal(args({"--quiet"}), 80, dataDir(), nullptr);
  EXPECT_EQ(t.exitCode, 2) << t.screen;
  EXPECT_EQ(t.screen.find("Done: "), std::string::npos) << t.screen;
  EXPECT_EQ(t.screen.rfind("Audited 3 URLs", 0), 0u) << t.screen;
}

// Ctrl+C on the terminal and SIGTERM both stop the crawl; the reports of what was
// audited are written and the program says so and exits 130.
TEST_F(PtyTest, InterruptWritesTheReportsAndExits130) {
  struct Case {
    const char* what;
    std::function<void(pid_t, int)> interrupt;
  };
  const Case cases[] = {
      {"Ctrl+C", [](pid_t, int master) { (void)!write(master, "\x03", 1); }},
      {"SIGTERM", [](pid_t pid, int) { kill(pid, SIGTERM); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshSite();
    fs::remove_all(dir_ / "results");
    bool sent = false;
    Terminal t = runOnTerminal(args(), 120, dataDir(),
                               [&](const std::string& screen, pid_t pid, int master) {
                                 if (!sent && screen.find("Done: ") != std::string::npos) {
                                   sent = true;
                                   c.interrupt(pid, master);
                                 }
                               });
    EXPECT_TRUE(sent);
    EXPECT_EQ(t.exitCode, 130) << t.screen;
    EXPECT_TRUE(
        std::regex_search(t.screen, std::regex("\nStopped: reports cover the \\d+ URLs? audited")))
        << t.screen;
    ASSERT_TRUE(fs::exists(dir_ / "results")) << t.screen;
    int runs = 0;
    for (const auto& run : fs::directory_iterator(dir_ / "results")) {
      ++runs;
      EXPECT_TRUE(fs::exists(run.path() / "summary.txt"));
      EXPECT_TRUE(fs::exists(run.path() / "site_audit_all.csv"));
    }
    EXPECT_EQ(runs, 1);
  }
}

// The JUnit report is valid against the common JUnit XML schema, with a page whose
// texts need escaping and several findings on one test case.
TEST_F(PtyTest, JUnitOutputIsValidAgainstTheSchema) {
  site_->Release();
  site_->Set("/", Route(200,
                        "<html><head><title>Fish &amp; \"chips\" <today></title></head><body>"
                        "<a href=\"/gone?a=1&amp;b=<2>\">gone</a></body></html>",
                        "text/html"));
  fs::path report = dir_ / "report.xml";
  Terminal t = runOnTerminal(
      args({"--format", "junit", "--output", report.string().c_str(), "--fail-on", "broken,seo"}),
      120, dataDir(), nullptr);
  EXPECT_EQ(t.exitCode, 2) << t.screen;
  ASSERT_TRUE(fs::exists(report));
  std::string command = "xmllint --noout --schema '" + std::string(LINKLOOM_JUNIT_XSD) + "' '" +
                        report.string() + "' 2>&1";
  int rc = std::system(command.c_str());
  EXPECT_EQ(rc, 0) << command;
}

// A server that answers plain HTTP on the port of an https:// URL: the end says so and
// suggests the http:// address. (Under Wine, Schannel's handshake does not tell this
// case apart, so the check runs natively.)
TEST_F(PtyTest, PlainHTTPAnswerToTLSSuggestsHTTP) {
  site_->Release();
  const std::string port = std::to_string(site_->Port());
  const std::string https = "https://127.0.0.1:" + port + "/";
  Terminal t = runOnTerminal({https, "--out", (dir_ / "results").string(), "--no-sitemap",
                              "--no-robots", "--retries", "0", "--quiet"},
                             120, dataDir(), nullptr);
  EXPECT_EQ(t.exitCode, 2) << t.screen;
  EXPECT_NE(t.screen.find("The server of " + https +
                          " answered plain HTTP, not TLS: audit http://127.0.0.1:" + port +
                          "/ instead\r\n"),
            std::string::npos)
      << t.screen;
}

}  // namespace
