// The watcher of a running audit: the live progress line on a terminal and the turn of
// an interrupt into a stop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "spider/base/context.h"
#include "spider/crawl/engine.h"

namespace cli {

// Watches a running audit from its own thread: every kProgressInterval it redraws the
// progress line in place on `err` (when `showProgress`), fitted to the width `columns`
// reports, and turns an interrupt into Stop plus cancellation, the order that also
// wakes paused workers. Anything else printed while the line is shown goes through
// Print, which clears the line first; after Finish nothing is drawn.
class Monitor {
 public:
  Monitor(std::ostream& err, bool showProgress, int (*columns)(),
          const std::atomic<bool>* interrupted, spider::CancelFunc cancel);
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // The engine the next interrupt stops (none: nullptr).
  void Watch(spider::Engine* engine);

  // The latest progress snapshot; any thread.
  void Report(const spider::Progress& p);

  // Writes `text` to `out` with the progress line cleared first; it is drawn again at
  // the next redraw. Any thread.
  void Print(std::ostream& out, const std::string& text);

  // Ends the watching thread and clears the progress line. Idempotent.
  void Finish();

  // True once the user asked to stop.
  bool Interrupted() const { return interrupted_ != nullptr && interrupted_->load(); }

 private:
  void loop();
  void draw(const std::string& line);
  void clearLocked();

  std::ostream& err_;
  const bool show_;
  int (*const columns_)();
  const std::atomic<bool>* const interrupted_;
  spider::CancelFunc cancel_;
  std::mutex mu_;  // guards the fields below up to drawMu_
  std::condition_variable cv_;
  bool done_ = false;
  bool fresh_ = false;
  spider::Progress last_;
  spider::Engine* engine_ = nullptr;
  std::mutex drawMu_;  // held while writing to the terminal; guards drawn_ and finished_
  bool drawn_ = false;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace cli
