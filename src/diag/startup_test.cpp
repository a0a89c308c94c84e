/*
 * Checks the stall rules with made-up times and the startup trace with real files. The watchdog
 * thread is never started: WatchdogState::check gets its clock, heartbeat and dialog count as
 * arguments. The trace is process-wide, so each test that writes to it first points it at a fresh
 * folder with initStartupLogIn, then logs and reads startup.log back.
 */
#include "diag/startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "spider/base/platform.h"

namespace diag {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSec = 1'000'000'000;

fs::path freshDir(const std::string& name) {
  // The process id keeps simultaneous runs apart, and remove_all clears what an earlier process
  // with the same id, or an earlier loop round, left behind.
  const fs::path dir = fs::temp_directory_path() /
                       ("ll-startup-" + name + "-" + std::to_string(spider::ProcessID()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string readAll(const fs::path& p) {
  auto r = spider::ReadWholeFile(p, 16 << 20);
  // A file that cannot be read looks the same as an empty one to the caller.
  return r ? *r : std::string();
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // A final newline does not add an empty entry: "a\nb\n" gives two lines. Without one, eol is
  // npos and substr takes everything up to the end.
  while (pos < text.size()) {
    const std::size_t eol = text.find('\n', pos);
    out.push_back(text.substr(pos, eol - pos));
    if (eol == std::string::npos) break;
    pos = eol + 1;
  }
  return out;
}

TEST(WatchdogState, ReportsAStallOnceAndItsEndOnce) {
  struct step {
    std::int64_t now, heartbeat;
    std::int32_t modal;
    WatchdogEvent want;
  };
  // The rows run in order against one state, so each depends on those before it. At 19 s the
  // silence is 9 s and is reported; at 21 s and 40 s it is already known. The dialog at 41 s
  // leaves the stall pending, so 42 s reports its end. At 60 s a 17 s silence is ignored because
  // dialogs are open, and at 62 s it is reported.
  const step steps[] = {
      {10 * kSec, 9 * kSec, 0, WatchdogEvent::none},
      {18 * kSec, 10 * kSec, 0, WatchdogEvent::none},  // exactly 8 s is still alive
      {19 * kSec, 10 * kSec, 0, WatchdogEvent::stalled},
      {21 * kSec, 10 * kSec, 0, WatchdogEvent::none},
      {40 * kSec, 10 * kSec, 0, WatchdogEvent::none},
      {41 * kSec, 10 * kSec, 1, WatchdogEvent::none},  // a modal dialog changes nothing
      {42 * kSec, 41 * kSec, 0, WatchdogEvent::recovered},
      {44 * kSec, 43 * kSec, 0, WatchdogEvent::none},
      {60 * kSec, 43 * kSec, 2, WatchdogEvent::none},
      {62 * kSec, 43 * kSec, 0, WatchdogEvent::stalled},
  };
  WatchdogState state;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(state.check(steps[i].now, steps[i].heartbeat, steps[i].modal), steps[i].want)
        << "step " << i;
  }
}

TEST(FormatStall, LeavesOutLeadingZeroUnits) {
  const std::pair<std::int64_t, std::string> rows[] = {
      {0, "0s"},    {9, "9s"},        {59, "59s"},       {60, "1m0s"},
      {65, "1m5s"}, {3600, "1h0m0s"}, {3612, "1h0m12s"}, {-3, "0s"},
  };
  for (const auto& [secs, want] : rows)
    EXPECT_EQ(formatStall(secs), want) << secs;
}

TEST(StallMessage, NamesStageAndCutsTheDump) {
  // 100 bytes over the cap, so the message must be exactly the heading plus kStackDumpBytes. The
  // 9.4 s duration shows rounding down to 9s, and the last check shows 9.5 s going up to 10.
  const std::string dump(kStackDumpBytes + 100, 'x');
  const std::string m = stallMessage(9 * kSec + 400'000'000, "running", dump);
  const std::string head = "WATCHDOG ui-thread not pumping for 9s at stage=running; threads:\n";
  ASSERT_EQ(m.substr(0, head.size()), head);
  EXPECT_EQ(m.size(), head.size() + kStackDumpBytes);
  EXPECT_EQ(roundToSeconds(9 * kSec + 500'000'000), 10);
}

TEST(StartupLog, FallsBackToTheSecondFolderAndMasks) {
  const fs::path dir = freshDir("fallback");
  // A file where the first folder should be: it cannot be created.
  ASSERT_TRUE(spider::WriteWholeFile(dir / "blocked", "x"));
  // The first candidate lies below a regular file and cannot be created, so the trace has to land
  // in the second.
  initStartupLogIn(spider::PathToUTF8(dir / "blocked" / "logs"), spider::PathToUTF8(dir / "data"));
  ASSERT_EQ(fs::path(spider::PathFromUTF8(startupLogPath())), dir / "data" / "startup.log");
  slog("starting %s v%s (pid=%d)", "Marrowby Linkloom", "1.0.0.0", 7);
  slog("proxy password=hunter2 set");
  const auto lines = splitLines(readAll(dir / "data" / "startup.log"));
  // Fatal on a mismatch, because the checks below index both lines.
  ASSERT_EQ(lines.size(), 2u);
  const std::string pid = " pid=" + std::to_string(spider::ProcessID()) + " ";
  // "YYYY-MM-DD HH:MM:SS.mmm pid=N message"
  ASSERT_GT(lines[0].size(), 23u);
  EXPECT_EQ(lines[0][4], '-');
  EXPECT_EQ(lines[0][10], ' ');
  EXPECT_EQ(lines[0][19], '.');
  // The timestamp is 23 characters, 10 for the date, a space and 12 for the time with
  // milliseconds, so the pid field starts at index 23.
  EXPECT_EQ(lines[0].substr(23, pid.size()), pid);
  EXPECT_EQ(lines[0].substr(23 + pid.size()), "starting Marrowby Linkloom v1.0.0.0 (pid=7)");
  EXPECT_EQ(lines[1].substr(23 + pid.size()), "proxy password=[REDACTED] set");
}

TEST(StartupLog, MasksSecretsInsideAStackDump) {
  const fs::path dir = freshDir("maskdump");
  initStartupLogIn(spider::PathToUTF8(dir), "");
  // Passed through "%s" so that a percent sign in a dump would not be read as a conversion. The
  // token sits after the heading's line break, which shows that masking covers a multi-line
  // message.
  slog("%s", stallMessage(9 * kSec, "running", "thread 7 token=abc123\n  #0 a.dll+0x10\n").c_str());
  const std::string text = readAll(dir / "startup.log");
  EXPECT_NE(text.find("threads:\nthread 7 token=[REDACTED]"), std::string::npos) << text;
  EXPECT_EQ(text.find("abc123"), std::string::npos) << text;
}

TEST(StartupLog, RotatesOnlyAboveOneMebibyte) {
  struct row {
    std::size_t size;
    bool rotated;
  };
  // 2 << 20 is 2 MiB, above the limit; the second row is exactly the limit and must stay in place.
  for (const row r : {row{2 << 20, true}, row{kStartupRotateBytes, false}}) {
    const fs::path dir = freshDir("rotate");
    ASSERT_TRUE(spider::WriteWholeFile(dir / "startup.log", std::string(r.size, 'a')));
    initStartupLogIn(spider::PathToUTF8(dir), "");
    slog("next");
    EXPECT_EQ(fs::exists(dir / "startup.log.1"), r.rotated) << r.size;
    // After a rotation the current file starts from nothing, so any content passes; otherwise it
    // must have grown beyond its original size.
    const std::uintmax_t want = (r.rotated ? 0 : r.size);
    EXPECT_GT(fs::file_size(dir / "startup.log"), want) << r.size;
    // Without a rotation the search starts behind the filler, so the line must have been appended
    // at the end.
    EXPECT_NE(readAll(dir / "startup.log").find("next", r.rotated ? 0 : r.size), std::string::npos)
        << r.size;
  }
}

TEST(StartupLog, OffWhenNoFolderWorks) {
  const fs::path dir = freshDir("off");
  ASSERT_TRUE(spider::WriteWholeFile(dir / "blocked", "x"));
  initStartupLogIn(spider::PathToUTF8(dir / "blocked" / "a"), "");
  // A failed setup also clears a path left by an earlier test, so slog has no file to write to.
  EXPECT_EQ(startupLogPath(), "");
  slog("nothing");
  EXPECT_EQ(readAll(dir / "blocked"), "x");
}

TEST(Stage, RecordsTheStageAndTheThread) {
  const fs::path dir = freshDir("stage");
  initStartupLogIn(spider::PathToUTF8(dir), "");
  const std::int64_t before = lastBeat();
  stage("create-window");
  EXPECT_EQ(currentStage(), "create-window");
  // Not strictly greater, since two clock readings close together can be equal.
  EXPECT_GE(lastBeat(), before);
  const std::string want = "stage=create-window tid=" + std::to_string(currentThreadID());
  EXPECT_NE(readAll(dir / "startup.log").find(want), std::string::npos);
}

TEST(CaptureAllStacks, ListsOtherThreadsWithinTheCap) {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::atomic<int> tid{0};
  std::thread waiter([&] {
    tid = currentThreadID();
    std::unique_lock lock(mu);
    // The predicate covers a notification sent before the wait begins: done is then already true
    // and the thread does not sleep.
    cv.wait(lock, [&] { return done; });
  });
  // The dump is taken only once the thread has published its id, which proves it is running. It
  // then stays alive until done is set.
  while (tid == 0)
    std::this_thread::yield();
  const std::string dump = captureAllStacks(kStackDumpBytes);
  EXPECT_NE(dump.find("thread " + std::to_string(tid.load())), std::string::npos) << dump;
  EXPECT_EQ(dump.find("thread " + std::to_string(currentThreadID()) + "\n"), std::string::npos);
  // A cap smaller than one entry still holds, because the text is cut in the middle of a line.
  EXPECT_LE(captureAllStacks(10).size(), 10u);
  {
    // Setting done under the mutex closes the gap between the waiter's check and its sleep, where
    // a notification would be lost and join would hang.
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_all();
  waiter.join();
}

}  // namespace
}  // namespace diag
