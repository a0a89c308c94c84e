#include "spider/base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace spider {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundNeverEnds) {
  Context bg;
  EXPECT_EQ(bg.Err(), ContextError::kNone);
  EXPECT_FALSE(bg.Deadline());
  EXPECT_EQ(bg.Sleep(1ms), ContextError::kNone);
}

TEST(Context, CancelEndsContextAndChildrenButNotParent) {
  auto [parent, cancelParent] = WithCancel(Context());
  auto [child, cancelChild] = WithCancel(parent);
  // Three levels deep, so cancelling the middle one shows that the end travels down through each
  // callback but not up.
  auto [grandchild, cancelGrandchild] = WithCancel(child);
  cancelChild();
  EXPECT_EQ(parent.Err(), ContextError::kNone);
  EXPECT_EQ(child.Err(), ContextError::kCanceled);
  EXPECT_EQ(grandchild.Err(), ContextError::kCanceled);
  cancelChild();  // again: no effect
  EXPECT_EQ(child.Err(), ContextError::kCanceled);
  EXPECT_STREQ(ContextErrorText(child.Err()), "context canceled");
}

TEST(Context, ChildCreatedFromEndedParentIsEnded) {
  auto [parent, cancel] = WithCancel(Context());
  cancel();
  auto [child, unused] = WithCancel(parent);
  EXPECT_EQ(child.Err(), ContextError::kCanceled);
}

TEST(Context, DeadlineEndsWithDeadlineExceededAndIsInherited) {
  auto [parent, cancelParent] = WithTimeout(Context(), 50ms);
  auto [child, cancelChild] = WithTimeout(parent, 1h);
  ASSERT_TRUE(child.Deadline());
  // The child asked for an hour but takes over the parent's 50 ms deadline, as the earlier one
  // wins.
  EXPECT_EQ(*child.Deadline(), *parent.Deadline());
  EXPECT_EQ(child.Wait(), ContextError::kDeadlineExceeded);
  // Holds even if the parent's own timer entry has not fired yet, since Err compares the clock
  // with the deadline.
  EXPECT_EQ(parent.Err(), ContextError::kDeadlineExceeded);
  EXPECT_STREQ(ContextErrorText(parent.Err()), "context deadline exceeded");
  cancelChild();  // after the deadline: stays a deadline error
  EXPECT_EQ(child.Err(), ContextError::kDeadlineExceeded);
}

TEST(Context, SleepEndsEarlyWhenCancelledFromAnotherThread) {
  auto [ctx, cancel] = WithCancel(Context());
  std::thread t([cancel] {
    std::this_thread::sleep_for(20ms);
    cancel();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ctx.Sleep(60s), ContextError::kCanceled);
  // Half of the requested 60 s is a generous bound: the cancel comes after about 20 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  t.join();
}

// Never shorter on the steady clock, for the background context too, and for lengths
// that are not whole milliseconds.
TEST(Context, SleepRunsFullTimeWhenNotCancelled) {
  auto [cancellable, cancel] = WithCancel(Context());
  for (const Context& ctx : {Context(), cancellable}) {
    for (int i = 0; i < 40; ++i) {
      const auto d = 1ms + std::chrono::microseconds(97 * i);
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(ctx.Sleep(d), ContextError::kNone);
      EXPECT_GE(std::chrono::steady_clock::now() - start, d) << d.count() << " us";
    }
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(cancellable.Sleep(30ms), ContextError::kNone);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(Context, OnDoneRunsOnceOnCancelAndDeadlineAndNotAfterReset) {
  std::atomic<int> calls{0};
  auto [ctx, cancel] = WithCancel(Context());
  DoneRegistration reg = ctx.OnDone([&] { ++calls; });
  DoneRegistration removed = ctx.OnDone([&] { calls += 100; });
  removed.Reset();
  cancel();
  cancel();
  // One call in total: the second cancel adds nothing, and the removed callback would have made it
  // 101.
  EXPECT_EQ(calls.load(), 1);

  DoneRegistration late = ctx.OnDone([&] { ++calls; });  // already ended: runs at once
  EXPECT_EQ(calls.load(), 2);

  std::atomic<bool> fired{false};
  auto [timed, unused] = WithTimeout(Context(), 10ms);
  DoneRegistration byTimer = timed.OnDone([&] { fired = true; });
  // Polls a flag for up to 1000 rounds of 5 ms, about 5 s, without touching the context, since
  // calling Err could end it from this thread.
  for (int i = 0; i < 1000 && !fired; ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(fired.load());  // fired by the timer, with nobody calling Err
}

TEST(Context, ParentCancelReachesChildWaiter) {
  auto [parent, cancel] = WithCancel(Context());
  auto [child, unused] = WithCancel(parent);
  std::thread t([cancel] {
    std::this_thread::sleep_for(10ms);
    cancel();
  });
  // The waiter sleeps on the child's own condition variable, so it wakes only because the parent's
  // End calls the child's End.
  EXPECT_EQ(child.Wait(), ContextError::kCanceled);
  t.join();
}

}  // namespace
}  // namespace spider
