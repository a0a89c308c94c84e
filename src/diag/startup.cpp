/*
 * Appends masked, timestamped lines to a startup trace and runs a thread that notices when the UI
 * heartbeat stops. initStartupLogIn chooses the file; until it has succeeded, lines are dropped.
 * slog, stage and the watchdog all write through writeLine, which does the masking and locking.
 * The heartbeat is a separate atomic, so beating never waits for a trace write. Path and stage
 * have a mutex each, and the two are never held together.
 */
#include "diag/startup.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "apperr/codes.h"
#include "spider/base/platform.h"
#include "spider/base/settings.h"

namespace diag {

std::atomic<std::int32_t> modalDepth{0};

namespace {

// Longest formatted message before masking; longer ones are cut. Holds a whole dump.
constexpr std::size_t kMaxMessageBytes = kStackDumpBytes + 1024;

// The trace's file and the current stage. Never destroyed: a detached run task or the
// watchdog may still trace while the process exits.
struct traceState {
  // Held for the whole append in writeLine, so a slow write delays other tracing threads but not
  // currentStage(), which takes stageMu.
  std::mutex traceMu;
  std::string tracePath;  // guarded by traceMu
  std::mutex stageMu;
  std::string stageName = "init";  // guarded by stageMu
};

traceState& trace() {
  static traceState& t = *new traceState;
  return t;
}

// Zero until the first beat, which would read as a silence since 1970. startWatchdog therefore
// beats before it launches its thread.
std::atomic<std::int64_t> heartbeat{0};

std::int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Whether `dir` can hold the trace: created with its parents, then startup.log rotated
// and opened for appending. Gives the file's path, or "" when the folder is unusable.
std::string prepareFolder(const std::string& dir) {
  if (dir.empty()) return "";
  const std::filesystem::path folder = spider::PathFromUTF8(dir);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder, ec)) return "";
  const std::filesystem::path file = folder / "startup.log";
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  // A missing file sets ec, so a first start skips rotation. A file of exactly 1048576 bytes is
  // kept.
  if (!ec && size > kStartupRotateBytes) {
    // A failed rotation keeps appending to the long file.
    (void)spider::RenameReplacing(file, folder / "startup.log.1");
  }
  // Append mode creates the file if needed and keeps what it holds, so this probes for write
  // access without losing a trace. The handle is not kept, since writeLine appends by path.
  if (!spider::OpenFile(file, "ab")) return "";
  return spider::PathToUTF8(file);
}

std::string timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::tm t = spider::LocalTime(secs);
  // Room for seven ints at their widest: 7 * 11 characters, 6 separators and the terminator make
  // 84. Ordinary output is 23 characters.
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ms));
  return buf;
}

void writeLine(const std::string& message) {
  std::lock_guard lock(trace().traceMu);
  if (trace().tracePath.empty()) return;
  // Masking sits here and not in slog because stage() and the watchdog call writeLine directly.
  // The time is taken under the lock, so lines stand in the order of their stamps unless the clock
  // is set back.
  const std::string line = timestamp() + " pid=" + std::to_string(spider::ProcessID()) + " " +
                           apperr::Mask(message) + "\n";
  // A trace line that cannot be written has nowhere else to go.
  (void)spider::AppendToFile(spider::PathFromUTF8(trace().tracePath), line);
}

}  // namespace

void initStartupLogIn(const std::string& first, const std::string& second) {
  // Folder work is done before locking, and the second folder is not touched when the first one
  // works. A repeated call replaces the path, and if both folders fail it clears it, which turns
  // the trace off.
  std::string path = prepareFolder(first);
  if (path.empty()) path = prepareFolder(second);
  std::lock_guard lock(trace().traceMu);
  trace().tracePath = std::move(path);
}

void initStartupLog(const std::string& folder) {
  // An empty folder must stay empty: joined with "logs" it would name a directory relative to the
  // current one, whereas prepareFolder rejects "".
  const std::string exeLogs =
      folder.empty() ? "" : spider::PathToUTF8(spider::PathFromUTF8(folder) / "logs");
  const std::string dataLogs = spider::PathToUTF8(spider::PathFromUTF8(spider::DataDir()) / "logs");
  initStartupLogIn(exeLogs, dataLogs);
}

std::string startupLogPath() {
  std::lock_guard lock(trace().traceMu);
  return trace().tracePath;
}

void slog(const char* format, ...) {
  std::string message(kMaxMessageBytes, '\0');
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(message.data(), message.size(), format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the full text needs, which may exceed the buffer. The buffer has
  // 65536 + 1024 = 66560 bytes and the last is the terminator, so at most 66559 are kept.
  message.resize(std::min<std::size_t>(static_cast<std::size_t>(n), kMaxMessageBytes - 1));
  writeLine(message);
}

void stage(std::string_view name) {
  {
    // The inner block releases the lock before the trace line is written, so the watchdog can read
    // the stage meanwhile.
    std::lock_guard lock(trace().stageMu);
    trace().stageName = std::string(name);
  }
  beat();
  writeLine("stage=" + std::string(name) + " tid=" + std::to_string(currentThreadID()));
}

std::string currentStage() {
  std::lock_guard lock(trace().stageMu);
  return trace().stageName;
}

void beat() {
  // Relaxed order is enough because no other data is published through this value.
  heartbeat.store(nowNanos(), std::memory_order_relaxed);
}

std::int64_t lastBeat() {
  return heartbeat.load(std::memory_order_relaxed);
}

WatchdogEvent WatchdogState::check(std::int64_t now, std::int64_t heartbeatAt, std::int32_t modal) {
  // Returns before touching stalled, so a stall reported before the dialog opened can still be
  // reported as recovered after it closes.
  if (modal > 0) return WatchdogEvent::none;
  // Exactly 8 s is still alive. A beat later than now gives a negative difference and also counts
  // as alive.
  const bool silent = now - heartbeatAt > kStallNanos;
  WatchdogEvent event = WatchdogEvent::none;
  if (silent && !stalled) event = WatchdogEvent::stalled;
  if (!silent && stalled) event = WatchdogEvent::recovered;
  stalled = silent;
  return event;
}

std::string formatStall(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const std::int64_t h = seconds / 3600;
  // For 3612 seconds: h is 1, m is 60 % 60 = 0 and s is 12, giving "1h0m12s". Zero minutes are
  // written once there are hours.
  const std::int64_t m = seconds / 60 % 60;
  const std::int64_t s = seconds % 60;
  std::string out;
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  return out + std::to_string(s) + "s";
}

std::int64_t roundToSeconds(std::int64_t nanos) {
  // Adding half a second before the truncating division rounds halves up: 9.4 s gives 9 and 9.5 s
  // gives 10.
  return (nanos + 500'000'000) / 1'000'000'000;
}

std::string stallMessage(std::int64_t nanos, std::string_view stageText, std::string_view dump) {
  return "WATCHDOG ui-thread not pumping for " + formatStall(roundToSeconds(nanos)) +
         " at stage=" + std::string(stageText) + "; threads:\n" +
         std::string(dump.substr(0, kStackDumpBytes));
}

void startWatchdog() {
  static std::once_flag started;
  std::call_once(started, [] {
    beat();
    std::thread([] {
      WatchdogState state;
      for (;;) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(kWatchdogPeriodNanos));
        const std::int32_t modal = modalDepth.load();
        // Beating on behalf of an open dialog means that after it closes the silence is counted
        // from the last check made while it was open, not from before it opened.
        if (modal > 0) beat();
        const std::int64_t now = nowNanos();
        const std::int64_t last = lastBeat();
        switch (state.check(now, last, modal)) {
          case WatchdogEvent::stalled:
            // The stage and the stacks are gathered before writeLine takes its lock. The dump
            // leaves out its caller, here the watchdog thread itself.
            writeLine(stallMessage(now - last, currentStage(), captureAllStacks(kStackDumpBytes)));
            break;
          case WatchdogEvent::recovered:
            writeLine("WATCHDOG ui-thread recovered at stage=" + currentStage());
            break;
          case WatchdogEvent::none:
            break;
        }
      }
    }).detach();
  });
}

}  // namespace diag
