/*
 * Runs a background thread that wakes at least every 250 ms, draws the newest progress snapshot
 * and turns the interrupt flag into one stop of the engine. Callers hand over data under mu_,
 * while terminal writes happen under drawMu_. The two locks are not held together, so a progress
 * report does not wait for terminal output.
 */
#include "cli/monitor.h"

#include <chrono>
#include <utility>

#include "cli/report.h"

namespace cli {
namespace {

// Progress redraws and interrupt checks happen at most this often.
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

}  // namespace

// thread_ is declared last in the class, so loop starts only after the mutexes and flags it uses
// exist.
Monitor::Monitor(std::ostream& err, bool showProgress, int (*columns)(),
                 const std::atomic<bool>* interrupted, spider::CancelFunc cancel)
    : err_(err),
      show_(showProgress),
      columns_(columns),
      interrupted_(interrupted),
      cancel_(std::move(cancel)),
      thread_([this] { loop(); }) {}

Monitor::~Monitor() {
  Finish();
}

void Monitor::Watch(spider::Engine* engine) {
  std::lock_guard lock(mu_);
  engine_ = engine;
}

void Monitor::Report(const spider::Progress& p) {
  std::lock_guard lock(mu_);
  last_ = p;
  fresh_ = true;
}

void Monitor::Print(std::ostream& out, const std::string& text) {
  {
    std::lock_guard draw(drawMu_);
    clearLocked();
    out << text << std::flush;
  }
  std::lock_guard lock(mu_);
  fresh_ = true;
}

void Monitor::Finish() {
  {
    std::lock_guard lock(mu_);
    // The destructor calls Finish again, and joining a thread twice would throw.
    if (done_) return;
    done_ = true;
  }
  cv_.notify_all();
  // Joined with mu_ released, because loop must retake it to see done_.
  thread_.join();
  std::lock_guard draw(drawMu_);
  clearLocked();
  finished_ = true;
}

void Monitor::clearLocked() {
  if (!drawn_) return;
  err_ << "\r\x1b[K" << std::flush;
  drawn_ = false;
}

void Monitor::loop() {
  std::unique_lock lock(mu_);
  bool stopped = false;
  while (!done_) {
    cv_.wait_for(lock, kProgressInterval, [this] { return done_; });
    if (!stopped && Interrupted()) {
      stopped = true;
      spider::Engine* engine = engine_;
      lock.unlock();
      if (engine != nullptr) engine->Stop();
      cancel_();
      lock.lock();
    }
    if (show_ && fresh_ && !done_) {
      fresh_ = false;
      std::string line = ProgressLine(last_);
      lock.unlock();
      draw(line);
      lock.lock();
    }
  }
}

void Monitor::draw(const std::string& line) {
  const int columns = columns_ != nullptr ? columns_() : 0;
  std::lock_guard draw(drawMu_);
  if (finished_) return;
  // Erasing after the text removes the tail of a longer previous line.
  err_ << "\r" << FitToWidth(line, columns) << "\x1b[K" << std::flush;
  drawn_ = true;
}

}  // namespace cli
