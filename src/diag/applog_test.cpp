#include "diag/applog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "spider/base/platform.h"
#include "support/fixed_time.h"
#include "support/temp_dir.h"

namespace diag {
namespace {

namespace fs = std::filesystem;

using testsupport::TempDir;

std::string readFile(const fs::path& p) {
  // Reads up to 64 MiB. A failed read gives a marker instead of an empty string, so a failing
  // comparison shows that the file could not be read.
  return spider::ReadWholeFile(p, 64 << 20).value_or("<unreadable>");
}

using testsupport::FixedLocalTime;

TEST(ScrubUI, DisplayRows) {
  struct row {
    std::string in;
    std::string want;
  };
  const std::string e = "\xe2\x80\xa6";
  // A slash path needs at least two steps to be replaced: "/usr" stays, while in the URL the match
  // begins at the second slash, "/example.com/a/b", which leaves "https:/". Text ends at the first
  // CR or LF, so a leading break gives an empty result. The limit is 400 bytes before the
  // ellipsis: 399 letters plus a two-byte character make 401, and the cut drops that character
  // whole instead of splitting it.
  const row rows[] = {
      {"plain text", "plain text"},
      {"open C:\\Users\\someone\\file.txt failed", "open " + e + " failed"},
      {"lower c:\\x and D:\\y\\z", "lower " + e + " and " + e},
      {"share \\\\server\\share\\f.txt,", "share " + e},
      {"drive C:\\a\"quoted\"", "drive " + e + "\"quoted\""},
      {"see https://example.com/a/b now", "see https:/" + e + " now"},
      {"host only https://example.com/", "host only https://example.com/"},
      {"one step /usr here", "one step /usr here"},
      {"relative a/b/c", "relative a" + e},
      {"unix /home/j\xc3\xbcrgen/x.log", "unix " + e},
      {"first\nsecond /a/b", "first"},
      {"cr\rlf", "cr"},
      {"\nstarts with break", ""},
      {std::string(500, 'a'), std::string(400, 'a') + e},
      {std::string(400, 'a'), std::string(400, 'a')},
      {std::string(399, 'a') + "\xc3\xa9", std::string(399, 'a') + e},
  };
  for (const row& r : rows) {
    EXPECT_EQ(scrubUI(r.in), r.want) << r.in;
  }
}

TEST(AppLog, RingKeepsTheNewestThousandLines) {
  AppLog log;
  for (int i = 0; i <= 1000; ++i)
    log.Log("info", std::string("m").append(std::to_string(i)), FixedLocalTime());
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), kLogRingLines);
  EXPECT_EQ(lines.front(), "12:34:56  INFO  m1");
  EXPECT_EQ(lines.back(), "12:34:56  INFO  m1000");
  EXPECT_EQ(log.Version(), 1001u);
}

TEST(AppLog, FileAndDisplayForms) {
  TempDir dir("forms");
  AppLog log;
  log.Init(dir.utf8());
  EXPECT_EQ(log.FilePath(), spider::PathToUTF8(dir.path() / "logs" / "linkloom.log"));
  EXPECT_FALSE(fs::exists(dir.path() / "logs" / "linkloom.log")) << "not opened before a message";
  log.Log("error", "  failed at C:\\Users\\someone\\file.txt\nsecond line password=hunter2 ",
          FixedLocalTime());
  log.Log("info", "Audit done", FixedLocalTime());
  const std::string pid = std::to_string(spider::ProcessID());
  EXPECT_EQ(readFile(dir.path() / "logs" / "linkloom.log"),
            "2026-01-15 12:34:56 [pid=" + pid +
                "] [error] failed at C:\\Users\\someone\\file.txt\nsecond line "
                "password=[REDACTED]\n"
                "2026-01-15 12:34:56 [pid=" +
                pid + "] [info] Audit done\n");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"12:34:56  ERROR  failed at \xe2\x80\xa6",
                                                   "12:34:56  INFO  Audit done"}));
}

TEST(AppLog, MasksTheDisplayLine) {
  AppLog log;
  log.Log("info", "key ABCD-EFGH-IJKL-MNOP token=s3cr3t", FixedLocalTime());
  EXPECT_EQ(log.Lines().back(), "12:34:56  INFO  key ABCD-****-****-MNOP token=[REDACTED]");
}

TEST(AppLog, RotatesOnlyAboveFourMebibytes) {
  struct row {
    std::uintmax_t size;
    bool rotated;
  };
  for (const row r :
       {row{kLogRotateBytes + 1, true}, row{kLogRotateBytes, false}, row{5 * 1024 * 1024, true}}) {
    TempDir dir("rotate");
    fs::create_directories(dir.path() / "logs");
    const fs::path file = dir.path() / "logs" / "linkloom.log";
    const fs::path old = dir.path() / "logs" / "linkloom.log.1";
    ASSERT_TRUE(spider::WriteWholeFile(file, std::string(r.size, 'x')));
    ASSERT_TRUE(spider::WriteWholeFile(old, "older"));
    AppLog log;
    log.Init(dir.utf8());
    if (r.rotated) {
      EXPECT_FALSE(fs::exists(file)) << r.size;
      EXPECT_EQ(fs::file_size(old), r.size);
      log.Log("info", "fresh", FixedLocalTime());
      EXPECT_EQ(readFile(file), "2026-01-15 12:34:56 [pid=" + std::to_string(spider::ProcessID()) +
                                    "] [info] fresh\n");
    } else {
      EXPECT_EQ(fs::file_size(file), r.size) << r.size;
      EXPECT_EQ(readFile(old), "older");
    }
  }
}

TEST(AppLog, FolderThatCannotBeCreatedKeepsTheRing) {
  TempDir dir("unwritable");
  ASSERT_TRUE(spider::WriteWholeFile(dir.path() / "file", "x"));
  AppLog log;
  log.Init(spider::PathToUTF8(dir.path() / "file"));
  EXPECT_EQ(log.FilePath(), "");
  log.Log("info", "still shown", FixedLocalTime());
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"12:34:56  INFO  still shown"});
  EXPECT_EQ(log.Version(), 1u);
  EXPECT_EQ(readFile(dir.path() / "file"), "x");
}

TEST(AppLog, ConcurrentMessagesAllArrive) {
  TempDir dir("threads");
  AppLog log;
  log.Init(dir.utf8());
  constexpr int kThreads = 8;
  constexpr int kMessages = 100;
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes t while the threads run. The
    // log is captured by reference, which holds because the threads are joined before it is
    // destroyed.
    pool.emplace_back([&, t] {
      for (int i = 0; i < kMessages; ++i)
        log.Log("info", std::string("t").append(std::to_string(t)));
    });
  }
  for (auto& t : pool)
    t.join();
  // 8 threads times 100 messages make 800, below the ring's 1000 lines, so nothing is pushed out
  // and the ring size can be compared with the total as well.
  EXPECT_EQ(log.Version(), static_cast<std::uint64_t>(kThreads * kMessages));
  EXPECT_EQ(log.Lines().size(), static_cast<std::size_t>(kThreads * kMessages));
  const std::string text = readFile(dir.path() / "logs" / "linkloom.log");
  std::size_t lines = 0;
  // Each message is a single line, so the newline count equals the number of messages that reached
  // the file.
  for (char c : text)
    lines += c == '\n';
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kMessages));
}

TEST(ProcessLog, FreeFunctionsShareOneLog) {
  TempDir dir("process");
  initAppLog(dir.utf8());
  // Other tests in the same run may already have used the process-wide log, so only the increase
  // is checked.
  const std::uint64_t before = logVersion();
  appLog("info", "Marrowby Linkloom v1.0.0.0 ready (workers=8, cpu=80%)");
  EXPECT_EQ(logVersion(), before + 1);
  const std::string last = logLines().back();
  // No time is passed here, so the line carries the current time, and the test searches for what
  // follows it.
  EXPECT_NE(last.find("  INFO  Marrowby Linkloom v1.0.0.0 ready (workers=8, cpu=80%)"),
            std::string::npos)
      << last;
  EXPECT_NE(readFile(dir.path() / "logs" / "linkloom.log").find("] [info] Marrowby Linkloom"),
            std::string::npos);
}

// Exit-time use of the process-wide application log: a child run of this test program registers an
// exit handler before the first use, so that the handler runs after everything built
// later is destroyed, and the handler logs and reads the log back. The child exits 0 only when that
// works.
void logAtExit() {
  appLog("info", "logged while the process exits");
  const std::vector<std::string> lines = logLines();
  const bool ok =
      !lines.empty() && lines.back().find("logged while the process exits") != std::string::npos;
  // Ends the process at once with the handler's own verdict, without running further handlers or
  // destructors. Calling exit again from an exit handler would be undefined.
  std::_Exit(ok ? 0 : 3);
}

TEST(ProcessLog, ServesTheProcessToItsEnd) {
  // The same test body runs in the child. Returning from it lets the program end normally, which
  // is what triggers logAtExit.
  if (std::getenv("LL_EXIT_CHILD")) {
    std::atexit(logAtExit);
    appLog("info", "first use");
    return;
  }
#ifdef _WIN32
  GTEST_SKIP() << "the exit-time child run is a POSIX test";
#else
  const std::string self = ::testing::internal::GetArgvs().front();
  // The variable is set on the command line, so it exists for the child but not for the parent,
  // and the filter limits the child to this one test.
  const std::string cmd = "LL_EXIT_CHILD=1 '" + self +
                          "' --gtest_filter=ProcessLog.ServesTheProcessToItsEnd >/dev/null 2>&1";
  // system returns a wait status, not an exit code. WEXITSTATUS has a meaning only after WIFEXITED
  // holds, hence the ASSERT before it.
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(AuditLines, StartAndDoneMessages) {
  spider::Settings s;
  s.Mode = "list";
  s.Workers = 4;
  s.MaxURLs = 100;
  EXPECT_EQ(auditStartedLine(s, 3), "Audit started: mode=list seeds=3 workers=4 maxUrls=100");
  spider::Summary sum;
  sum.Total = 10;
  sum.AvgScore = 77;
  sum.ClientErrors = 2;
  sum.ServerErrors = 1;
  sum.Redirects = 4;
  EXPECT_EQ(auditEndLine(sum, false, false),
            "Audit done: 10 URLs, score=77/100, broken=3, redirects=4");
  EXPECT_EQ(auditEndLine(sum, true, false),
            "Audit stopped: 10 URLs, score=77/100, broken=3, redirects=4");
  EXPECT_EQ(auditEndLine(sum, false, true),
            "Audit limit reached: 10 URLs, score=77/100, broken=3, redirects=4");
}

}  // namespace
}  // namespace diag
