#include "spider/base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace spider {

namespace detail {

// mu guards err, the callbacks, the running fields and parentReg. deadline and parent are set
// before the state is shared and stay fixed afterwards, so they are read without the lock.
struct ContextState {
  std::mutex mu;
  std::condition_variable changed;  // err set, or a callback finished
  ContextError err = ContextError::kNone;
  std::optional<Context::Clock::time_point> deadline;  // earliest of self and ancestors
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t nextId = 1;
  uint64_t runningId = 0;  // callback being run by End, 0 when none
  std::thread::id runningThread;
  std::shared_ptr<ContextState> parent;
  DoneRegistration parentReg;
  bool timerQueued = false;  // guarded by the deadline timer's lock
  std::multimap<Context::Clock::time_point, std::weak_ptr<ContextState>>::iterator timerIt;

  void End(ContextError e);
  ContextError ErrLocked(std::unique_lock<std::mutex>& lock);
};

}  // namespace detail

namespace {

using detail::ContextState;

// One thread for the whole process ends contexts whose deadline passed, so that
// OnDone callbacks fire on time even when nobody is waiting. Never destroyed: it may
// be needed until the process exits.
class DeadlineTimer {
 public:
  static DeadlineTimer& Get() {
    static DeadlineTimer* t = new DeadlineTimer();
    return *t;
  }

  void Add(const std::shared_ptr<ContextState>& s) {
    std::lock_guard lock(mu_);
    // The queue holds only a weak pointer, so a pending deadline does not keep an abandoned
    // context alive; Loop drops the dead entry when it falls due.
    s->timerIt = queue_.emplace(*s->deadline, s);
    s->timerQueued = true;
    if (!started_) {
      started_ = true;
      std::thread([this] { Loop(); }).detach();
    }
    // The new deadline may be earlier than the one Loop is sleeping towards, so wake it to look at
    // the front again.
    wake_.notify_one();
  }

  void Remove(ContextState& s) {
    std::lock_guard lock(mu_);
    // The flag keeps a stale timerIt from being erased: Loop may already have taken the entry, and
    // a state with an inherited deadline was never queued.
    if (s.timerQueued) {
      queue_.erase(s.timerIt);
      s.timerQueued = false;
    }
  }

 private:
  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto first = queue_.begin();
      // A copy: the entry may be removed while this waits.
      Context::Clock::time_point due = first->first;
      if (Context::Clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      std::shared_ptr<ContextState> s = first->second.lock();
      if (s) s->timerQueued = false;
      queue_.erase(first);
      if (!s) continue;
      // End calls Remove, which takes mu_, and its callbacks may create contexts that call Add, so
      // holding mu_ here would deadlock.
      lock.unlock();
      s->End(ContextError::kDeadlineExceeded);
      // This may be the last reference; dropping it before relocking keeps the state's destruction
      // outside mu_.
      s.reset();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::multimap<Context::Clock::time_point, std::weak_ptr<ContextState>> queue_;
  bool started_ = false;
};

}  // namespace

// Only the first call gets past the err check. A later one returns at once, possibly while the
// first is still running callbacks on another thread.
void detail::ContextState::End(ContextError e) {
  std::unique_lock lock(mu);
  if (err != ContextError::kNone) return;
  err = e;
  // Taken out under the lock but reset only after unlocking: Reset may wait for the parent's
  // callback, which itself needs this mutex to call End.
  DoneRegistration reg = std::move(parentReg);
  runningThread = std::this_thread::get_id();
  changed.notify_all();
  // One at a time, so that a Reset from another thread can still remove a callback
  // that has not started yet.
  while (!callbacks.empty()) {
    auto first = callbacks.begin();
    std::function<void()> f = std::move(first->second);
    runningId = first->first;
    callbacks.erase(first);
    lock.unlock();
    f();
    lock.lock();
    runningId = 0;
    changed.notify_all();
  }
  lock.unlock();
  reg.Reset();
  if (deadline) DeadlineTimer::Get().Remove(*this);
}

// Reports a passed deadline even if the timer is late, by ending the context on the calling
// thread. The lock is released meanwhile and callbacks run, so callers must not rely on guarded
// state read earlier. err is read again because another thread may have cancelled first.
ContextError detail::ContextState::ErrLocked(std::unique_lock<std::mutex>& lock) {
  if (err != ContextError::kNone) return err;
  if (deadline && Context::Clock::now() >= *deadline) {
    lock.unlock();
    End(ContextError::kDeadlineExceeded);
    lock.lock();
    return err;
  }
  return ContextError::kNone;
}

const char* ContextErrorText(ContextError e) {
  switch (e) {
    case ContextError::kCanceled:
      return "context canceled";
    case ContextError::kDeadlineExceeded:
      return "context deadline exceeded";
    case ContextError::kNone:
      break;
  }
  return "";
}

DoneRegistration::DoneRegistration(DoneRegistration&& o) noexcept
    : state_(std::move(o.state_)), id_(o.id_) {
  o.id_ = 0;
}

DoneRegistration& DoneRegistration::operator=(DoneRegistration&& o) noexcept {
  if (this != &o) {
    Reset();
    state_ = std::move(o.state_);
    id_ = o.id_;
    o.id_ = 0;
  }
  return *this;
}

DoneRegistration::~DoneRegistration() {
  Reset();
}

void DoneRegistration::Reset() {
  std::shared_ptr<detail::ContextState> s = state_.lock();
  state_.reset();
  uint64_t id = id_;
  id_ = 0;
  if (!s || id == 0) return;
  std::unique_lock lock(s->mu);
  // Erased before it started, so it can never run and there is nothing to wait for.
  if (s->callbacks.erase(id) > 0) return;
  // Being run by End right now: wait until it returns, unless this is that callback.
  if (s->runningThread == std::this_thread::get_id()) return;
  s->changed.wait(lock, [&] { return s->runningId != id; });
}

Context::Context() = default;

ContextError Context::Err() const {
  if (!state_) return ContextError::kNone;
  std::unique_lock lock(state_->mu);
  return state_->ErrLocked(lock);
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  if (!state_) return std::nullopt;
  return state_->deadline;
}

ContextError Context::Sleep(Clock::duration d) const {
  Clock::time_point until = Clock::now() + d;
  if (!state_) {
    std::this_thread::sleep_until(until);
    // A thread's sleep may end up to a millisecond early on Windows, which sleeps in
    // whole milliseconds rounded down: the rest is slept a millisecond at a time.
    while (Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ContextError::kNone;
  }
  std::unique_lock lock(state_->mu);
  for (;;) {
    ContextError e = state_->ErrLocked(lock);
    if (e != ContextError::kNone) return e;
    Clock::time_point now = Clock::now();
    if (now >= until) return ContextError::kNone;
    Clock::time_point wakeAt = until;
    if (state_->deadline && *state_->deadline < wakeAt) wakeAt = *state_->deadline;
    state_->changed.wait_until(lock, wakeAt);
  }
}

ContextError Context::Wait() const {
  if (!state_) {
    for (;;)
      std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::unique_lock lock(state_->mu);
  for (;;) {
    ContextError e = state_->ErrLocked(lock);
    if (e != ContextError::kNone) return e;
    if (state_->deadline) {
      state_->changed.wait_until(lock, *state_->deadline);
    } else {
      state_->changed.wait(lock);
    }
  }
}

DoneRegistration Context::OnDone(std::function<void()> f) const {
  if (!state_) return {};
  std::unique_lock lock(state_->mu);
  if (state_->ErrLocked(lock) != ContextError::kNone) {
    lock.unlock();
    f();
    return {};
  }
  // The lock is held from the check through the insertion, so End cannot slip between them and
  // miss the callback. Ids start at 1, leaving 0 to mean no registration.
  uint64_t id = state_->nextId++;
  state_->callbacks.emplace(id, std::move(f));
  return DoneRegistration(state_, id);
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  // The maximum time point stands for no deadline of its own; the child still inherits the
  // parent's.
  return WithDeadline(parent, Context::Clock::time_point::max());
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent,
                                            Context::Clock::time_point deadline) {
  auto child = std::make_shared<ContextState>();
  child->parent = parent.state_;
  std::optional<Context::Clock::time_point> parentDeadline = parent.Deadline();
  // Only a deadline earlier than the parent's is queued. Otherwise the parent's end reaches the
  // child through the callback below, without a second timer entry.
  bool ownDeadline = deadline != Context::Clock::time_point::max() &&
                     (!parentDeadline || deadline < *parentDeadline);
  child->deadline = ownDeadline ? std::optional(deadline) : parentDeadline;
  if (ownDeadline) DeadlineTimer::Get().Add(child);
  if (parent.state_) {
    std::weak_ptr<ContextState> weakChild = child;
    ContextState* p = parent.state_.get();  // alive: the child holds it
    // Runs at once if the parent has already ended, so the child may be finished before reg is
    // returned. The weak pointer keeps the parent from owning its children.
    DoneRegistration reg = parent.OnDone([weakChild, p] {
      auto c = weakChild.lock();
      if (!c) return;
      ContextError e;
      {
        std::lock_guard lock(p->mu);
        e = p->err;
      }
      c->End(e);
    });
    std::lock_guard lock(child->mu);
    // If the child has already ended, End will not clear parentReg again, so reg stays local and
    // unregisters on leaving the block, after the lock is released.
    if (child->err == ContextError::kNone) child->parentReg = std::move(reg);
  }
  CancelFunc cancel = [child] { child->End(ContextError::kCanceled); };
  return {Context(child), std::move(cancel)};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent,
                                           Context::Clock::duration timeout) {
  return WithDeadline(parent, Context::Clock::now() + timeout);
}

}  // namespace spider
