// Cost of the Home page's live results view at a million results: the rebuild of the
// list's rows when the search changes, a timer tick that finds 2,000 new results, and
// the longest time a result callback waits for uiMu meanwhile. The waits are measured
// from outside by a thread that takes uiMu over and over, as a run's callbacks would.
// Prints the resident memory of the results and of the list's copy as well.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "linkloom/live_view.h"

namespace {

using linkloom::runState;
using Clock = std::chrono::steady_clock;

constexpr int kResults = 1000000;
constexpr int kTickNew = 2000;
constexpr int kTicks = 20;

// A result of a mid-sized shop: URLs of 60 to 100 bytes, titles of 40 to 70 bytes, a
// tenth redirected, a third with issues, one title in twenty with non-ASCII letters.
spider::PageResult synthetic(int i) {
  static const char* const kSections[] = {"category/garden-furniture", "blog/2026/11",
                                          "products/kitchen/small-appliances", "help/shipping"};
  spider::PageResult r;
  const std::string n = std::to_string(i);
  r.InputURL = "https://www.example-shop.com/" + std::string(kSections[i % 4]) + "/item-" + n +
               "-deluxe-edition?ref=nav";
  r.FinalURL = r.InputURL;
  r.StatusCode = 200;
  if (i % 10 == 3) {
    r.FinalURL = "https://www.example-shop.com/archive/item-" + n;
    r.RedirectHops = 1;
  }
  if (i % 50 == 7) r.StatusCode = 404;
  r.Title = i % 20 == 5 ? "Gartenm\xC3\xB6"
                          "bel f\xC3\xBCr drau\xC3\x9F"
                          "en, Modell " +
                              n
                        : "Item " + n + " deluxe edition - Example Shop, the best items online";
  if (i % 3 == 0) r.Issues = {"Missing meta description", "Title too long (>60 chars)"};
  r.HealthScore = 80;
  r.ResponseMS = 120;
  return r;
}

// Samples how long taking uiMu takes while it runs.
class lockProbe {
 public:
  explicit lockProbe(std::mutex& mu) : mu_(mu), thread_([this] { run(); }) {}
  ~lockProbe() {
    stop_ = true;
    thread_.join();
  }
  // The longest wait since the last call, and starts a new period.
  double takeLongestMS() { return static_cast<double>(longestNS_.exchange(0)) / 1e6; }

 private:
  void run() {
    while (!stop_) {
      auto t0 = Clock::now();
      { std::lock_guard lock(mu_); }
      long long ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
      long long cur = longestNS_.load();
      while (ns > cur && !longestNS_.compare_exchange_weak(cur, ns)) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }
  std::mutex& mu_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> longestNS_{0};
  std::thread thread_;
};

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// This thread's processor time in milliseconds: on a loaded machine the wall time also
// holds the time the thread waited for a processor.
double threadCPUms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

long residentKB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    long v = 0;
    if (key == "VmRSS:" && status >> v) return v;
  }
  return -1;
}

}  // namespace

int main() {
  std::mutex mu;
  auto* s = new runState;  // never freed, like the program's own run state
  const long baseKB = residentKB();
  for (int i = 0; i < kResults; ++i)
    linkloom::appendResultLocked(*s, synthetic(i));
  const long withResultsKB = residentKB();
  std::printf("resident memory of %d results: %.0f MB (%.0f bytes per result, no link lists)\n",
              kResults, static_cast<double>(withResultsKB - baseKB) / 1024.0,
              static_cast<double>(withResultsKB - baseKB) * 1024.0 / kResults);

  linkloom::liveView view;
  lockProbe probe(mu);
  {
    probe.takeLongestMS();
    auto t0 = Clock::now();
    double cpu0 = threadCPUms();
    int refreshes = 0;
    double slowest = 0;
    do {
      auto r0 = Clock::now();
      view.refresh(mu, *s);
      slowest = std::max(slowest, msSince(r0));
      ++refreshes;
    } while (view.behind());
    double cpu = threadCPUms() - cpu0;
    std::printf(
        "first copy of %d results in %d refreshes (slowest %.1f ms): %.1f ms (%.1f ms processor), "
        "uiMu waited at most %.2f ms\n",
        kResults, refreshes, slowest, msSince(t0), cpu, probe.takeLongestMS());
  }
  const long withViewKB = residentKB();
  std::printf("resident memory of the list's copy: %.0f MB (%.0f bytes per result)\n",
              static_cast<double>(withViewKB - withResultsKB) / 1024.0,
              static_cast<double>(withViewKB - withResultsKB) * 1024.0 / kResults);
  auto rebuild = [&](int filter, const char* search) {
    view.select(filter, linkloom::searchTextOf(search));
    probe.takeLongestMS();
    auto t0 = Clock::now();
    double cpu0 = threadCPUms();
    std::size_t rows = view.refresh(mu, *s);
    double cpu = threadCPUms() - cpu0;
    double ms = msSince(t0);
    double held = probe.takeLongestMS();
    std::printf(
        "rebuild filter %d search \"%s\": %.1f ms (%.1f ms processor), %zu rows, uiMu waited at "
        "most %.2f ms\n",
        filter, search, ms, cpu, rows, held);
    return std::pair{ms, held};
  };
  rebuild(0, "");
  rebuild(1, "");
  rebuild(0, "deluxe edition - ex");
  rebuild(0, "f\xC3\x9CR");
  auto [rebuildMS, rebuildHeld] = rebuild(0, "Archive");

  double worstTick = 0, worstTickCPU = 0, worstHeld = rebuildHeld;
  int next = kResults;
  for (int t = 0; t < kTicks; ++t) {
    // The results arrive one callback at a time, as a run delivers them.
    for (int k = 0; k < kTickNew; ++k) {
      spider::PageResult r = synthetic(next++);
      std::lock_guard lock(mu);
      linkloom::appendResultLocked(*s, std::move(r));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the probe's waits so far end
    probe.takeLongestMS();
    auto t0 = Clock::now();
    double cpu0 = threadCPUms();
    auto tick = linkloom::takeTickView(mu, *s, view);
    worstTickCPU = std::max(worstTickCPU, threadCPUms() - cpu0);
    double ms = msSince(t0);
    worstHeld = std::max(worstHeld, probe.takeLongestMS());
    worstTick = std::max(worstTick, ms);
    if (!tick) return 1;
  }
  std::printf(
      "%d ticks with %d new each, search \"archive\": slowest %.2f ms (%.2f ms processor)\n",
      kTicks, kTickNew, worstTick, worstTickCPU);
  std::printf(
      "%d results: rebuild with search %.0f ms, tick with %d new %.1f ms, uiMu held %.1f ms\n",
      kResults, rebuildMS, kTickNew, worstTick, worstHeld);
  return 0;
}
