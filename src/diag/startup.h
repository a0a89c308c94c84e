// The startup trace (startup.log) with its start-up stages, and the watchdog that reports
// a UI thread that has stopped handling window messages, with the stacks of all threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace diag {

// A startup.log larger than this at start is moved to startup.log.1.
inline constexpr std::uintmax_t kStartupRotateBytes = 1024 * 1024;
// Largest stack dump written with a "not pumping" line; a longer one is cut.
inline constexpr std::size_t kStackDumpBytes = 65536;
// A UI thread silent for longer than this counts as stalled.
inline constexpr std::int64_t kStallNanos = 8'000'000'000;
// Pause between two watchdog checks.
inline constexpr std::int64_t kWatchdogPeriodNanos = 2'000'000'000;

// Number of modal dialogs open at this moment. The window helpers raise it around every
// message box and file dialog; the watchdog treats the UI thread as alive while it is
// above 0, because a modal loop need not call the main window procedure.
extern std::atomic<std::int32_t> modalDepth;

// Sets up the trace: the first of folder/logs and DataDir()/logs that can be created
// and opened for appending holds startup.log, rotated first when above
// kStartupRotateBytes. When neither works the trace stays off. Never fails.
void initStartupLog(const std::string& folder);

// initStartupLog's rule with the two candidate folders given: startup.log goes directly
// into `first`, else into `second`.
void initStartupLogIn(const std::string& first, const std::string& second);

// The full path of startup.log, empty while the trace is off.
std::string startupLogPath();

// Writes one trace line "YYYY-MM-DD HH:MM:SS.mmm pid=N message\n" with the printf-style
// message passed through apperr::Mask. Lines from different threads never interleave.
// Does nothing while the trace is off; never fails. Any thread.
void slog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Records `name` as the current start-up stage, beats, and traces "stage=NAME tid=N".
void stage(std::string_view name);

// The stage recorded last; "init" before the first stage() call.
std::string currentStage();

// Records a sign of life of the UI thread (the current time). Lock-free; any thread.
void beat();

// The last heartbeat, in nanoseconds since 1970-01-01 UTC.
std::int64_t lastBeat();

// Starts the watchdog thread once (later calls do nothing). Every kWatchdogPeriodNanos it
// compares the heartbeat with the clock: when the UI thread has been silent for more than
// kStallNanos it writes one "not pumping" line with the stacks of all threads, and one
// "recovered" line when the heartbeat comes back. Lives until the process ends.
void startWatchdog();

// What one watchdog check decided.
enum class WatchdogEvent { none, stalled, recovered };

// The watchdog's state between checks, apart from the clock: pure, so it is unit-tested.
struct WatchdogState {
  bool stalled = false;

  // One check at `now` with the heartbeat `heartbeat` (both in nanoseconds) and
  // `modal` dialogs open. An open modal dialog counts as a heartbeat and changes
  // nothing; otherwise a silence above kStallNanos starts a stall, reported once, and
  // the first check within the limit after it reports the recovery.
  WatchdogEvent check(std::int64_t now, std::int64_t heartbeat, std::int32_t modal);
};

// A duration in whole seconds written with unit letters, largest unit first, leading
// zero units left out: 9s, 1m5s, 1h0m12s. Negative durations count as 0s.
std::string formatStall(std::int64_t seconds);

// Rounds nanoseconds to the nearest whole second.
std::int64_t roundToSeconds(std::int64_t nanos);

// The "not pumping" message for a stall of `nanos` at `stageName` with the thread dump
// `dump`, the dump cut to kStackDumpBytes.
std::string stallMessage(std::int64_t nanos, std::string_view stageName, std::string_view dump);

// Platform seam. The operating-system id of the calling thread.
int currentThreadID();

// Platform seam. A text description of every thread of the process other than the
// caller with its stack, at most `maxBytes` long. On Windows: each thread is suspended,
// its context taken and unwound, and resumed before the frames are turned into
// module+offset text.
std::string captureAllStacks(std::size_t maxBytes);

}  // namespace diag
