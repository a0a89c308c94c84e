/*
 * Checks the gate's limit under contention and while it is resized. A helper makes many threads
 * compete for permits and records the highest number inside at once, which the tests compare with
 * the limit. The resize tests take permits by hand, so that the count at each step is known.
 */
#include "spider/base/cpugate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace spider {
namespace {

// Runs `threads` threads that each take and return a permit `rounds` times and
// returns the most permits ever held at the same moment, as seen from inside.
int maxConcurrentHolders(CpuGate& gate, int threads, int rounds) {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int r = 0; r < rounds; ++r) {
        CpuPermit permit(gate);
        const int now = inside.fetch_add(1) + 1;
        int seen = most.load();
        // Raises the maximum without a lock: a failed exchange reloads seen, and the loop stops
        // once another thread has stored a value at least as large.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        inside.fetch_sub(1);
      }
    });
  }
  for (auto& t : pool)
    t.join();
  return most.load();
}

TEST(CpuGate, NeverAdmitsMoreThanTheLimit) {
  CpuGate gate(2);
  const int most = maxConcurrentHolders(gate, 16, 500);
  EXPECT_LE(most, 2);
  // Reaching 2 depends on scheduling, so only one holder is demanded.
  EXPECT_GE(most, 1);
  EXPECT_EQ(gate.InUse(), 0);
}

TEST(CpuGate, LimitOfOneSerialises) {
  CpuGate gate(1);
  EXPECT_EQ(maxConcurrentHolders(gate, 8, 500), 1);
}

TEST(CpuGate, ShrinkKeepsHoldersAndBoundsNewEntries) {
  CpuGate gate(4);
  gate.Acquire();
  gate.Acquire();
  gate.Acquire();
  gate.Resize(1);
  EXPECT_EQ(gate.Limit(), 1);
  EXPECT_EQ(gate.InUse(), 3) << "holders keep their permits";
  std::atomic<bool> entered{false};
  std::thread late([&] {
    CpuPermit permit(gate);
    entered = true;
  });
  // Three permits are held against a limit of 1, so the count goes 3, 2, 1, 0 and the late thread
  // can enter only after the last release.
  gate.Release();
  gate.Release();
  gate.Release();
  late.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(maxConcurrentHolders(gate, 8, 200), 1);
}

TEST(CpuGate, GrowAdmitsWaiters) {
  CpuGate gate(1);
  gate.Acquire();
  std::atomic<int> entered{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      gate.Acquire();
      entered.fetch_add(1);
    });
  }
  gate.Resize(4);
  for (auto& t : waiters)
    t.join();
  EXPECT_EQ(entered.load(), 3);
  // The waiters never release: one permit from this thread and three from them fill the new limit
  // of 4.
  EXPECT_EQ(gate.InUse(), 4);
}

TEST(CpuGate, BelowOneCountsAsOne) {
  CpuGate gate(0);
  EXPECT_EQ(gate.Limit(), 1);
  gate.Resize(-3);
  EXPECT_EQ(gate.Limit(), 1);
}

}  // namespace
}  // namespace spider
