// Cancellation for everything in the crawl core that waits: a Context ends when it is
// cancelled, when its deadline passes or when its parent ends, and every wait that is
// given one returns early when it ends. Contexts are cheap handles onto shared state:
// copies see the same state, and all operations are safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace spider {

namespace detail {
struct ContextState;
}

// Why a context has ended.
enum class ContextError {
  kNone,              // still running
  kCanceled,          // cancelled by its cancel function or through its parent
  kDeadlineExceeded,  // its deadline, or an ancestor's, has passed
};

// "context canceled", "context deadline exceeded", or "" for kNone.
const char* ContextErrorText(ContextError e);

// Ends a context made by WithCancel, WithDeadline or WithTimeout (and all contexts
// derived from it) with kCanceled. Calling it again, or after the context ended
// otherwise, does nothing. Safe to copy and to call from any thread.
using CancelFunc = std::function<void()>;

// A registration made by Context::OnDone. Destroying it (or calling Reset) removes the
// callback; once that returns the callback is not running and will not run.
class DoneRegistration {
 public:
  DoneRegistration() = default;
  DoneRegistration(DoneRegistration&&) noexcept;
  DoneRegistration& operator=(DoneRegistration&&) noexcept;
  DoneRegistration(const DoneRegistration&) = delete;
  DoneRegistration& operator=(const DoneRegistration&) = delete;
  ~DoneRegistration();
  void Reset();

 private:
  friend class Context;
  DoneRegistration(std::weak_ptr<detail::ContextState> s, uint64_t id)
      : state_(std::move(s)), id_(id) {}
  std::weak_ptr<detail::ContextState> state_;
  uint64_t id_ = 0;
};

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The background context: never cancelled, no deadline.
  Context();

  // kNone while running, else why it ended. A passed deadline is seen here at once,
  // even before the deadline timer has fired.
  ContextError Err() const;
  bool Done() const { return Err() != ContextError::kNone; }

  // The earliest deadline of this context and its ancestors, if any.
  std::optional<Clock::time_point> Deadline() const;

  // Blocks for `d` or until the context ends, whichever comes first. Returns kNone
  // when the full time passed, else the context's error.
  ContextError Sleep(Clock::duration d) const;

  // Blocks until the context ends and returns its error. Never returns for the
  // background context, so use it only on contexts that will end.
  ContextError Wait() const;

  // Calls `f` once when the context ends, on the thread that ends it (the canceller,
  // or the deadline timer), with no lock of the context held; at once on this thread
  // when the context has already ended. Never called for the background context.
  [[nodiscard]] DoneRegistration OnDone(std::function<void()> f) const;

 private:
  friend std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  friend std::pair<Context, CancelFunc> WithDeadline(const Context& parent,
                                                     Clock::time_point deadline);
  explicit Context(std::shared_ptr<detail::ContextState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::ContextState> state_;  // null for the background context
};

// A child of `parent` that also ends when the returned function is called.
std::pair<Context, CancelFunc> WithCancel(const Context& parent);

// A child of `parent` that also ends with kDeadlineExceeded at `deadline` (or at the
// parent's deadline when that is earlier), or when the returned function is called.
std::pair<Context, CancelFunc> WithDeadline(const Context& parent,
                                            Context::Clock::time_point deadline);

// WithDeadline(parent, now + timeout).
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Context::Clock::duration timeout);

}  // namespace spider
