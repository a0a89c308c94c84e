// Crawl benchmark driver: runs the engine against a site served on loopback and prints
// one line of measurements.
//
//   crawl_bench crawl <url> <mode> <workers> <cpuLimitPct> <maxURLs> [urls-out] [run-dir [db]]
//       Runs one audit; prints pages, wall time, pages/s, CPU seconds, peak RSS and
//       peak RSS per page. With urls-out (not "-"), writes the audited URLs there, one a
//       line. With run-dir, writes the ten reports, audit.xlsx and report.html there
//       after the crawl as the front ends do, and with "db" also the crawl database,
//       whose end-of-run step runs beside the ten reports and the workbook: wall_s and
//       pages_per_s then cover the crawl and every file, crawl_s the crawl alone.
//   crawl_bench stop <base-url> <count> <settle-ms>
//       Audits <count> URLs <base-url>/hang/<i> (a server that never answers) with one
//       worker each, waits <settle-ms>, then stops and cancels the run as the desktop
//       program's stop action does; prints how long Run took to return after that.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "process_usage.h"
#include "spider/base/context.h"
#include "spider/base/platform.h"
#include "spider/crawl/engine.h"
#include "spider/report/output.h"
#include "spider/report/visual_reports.h"
#include "spider/run/audit_run.h"

namespace {

using Clock = std::chrono::steady_clock;

int crawl(int argc, char** argv) {
  if (argc < 7) return 2;
  spider::Settings s;
  s.Mode = argv[3];
  s.Workers = std::atoll(argv[4]);
  s.CPULimitPct = std::atoll(argv[5]);
  s.MaxURLs = std::atoll(argv[6]);
  s.MaxDepth = 50;
  s.Retries = 0;
  s.RespectRobots = false;
  s.AutoSitemap = false;
  spider::Engine engine;
  const auto start = Clock::now();
  const double cpu0 = benchusage::CPUSeconds();
  std::optional<std::filesystem::path> runDir;
  if (argc > 8) runDir = spider::PathFromUTF8(argv[8]);
  std::optional<spider::RunDatabase> db;
  if (runDir && argc > 9 && std::string(argv[9]) == "db")
    db.emplace(*runDir, spider::RunInfo{{argv[2]}, s}, *runDir, std::nullopt);
  spider::ResultCallback onResult;
  if (db) onResult = [&db](spider::PageResult r) { db->Add(std::move(r)); };
  spider::RunOutcome out = engine.Run(spider::Context(), {argv[2]}, onResult, nullptr, s,
                                      db ? db->SitemapRecorder() : nullptr);
  const double runWall = std::chrono::duration<double>(Clock::now() - start).count();
  if (runDir && !out.Error) {
    spider::RunFiles files = spider::WriteRunFiles(
        *runDir, out, false, spider::MakeReportInfo({argv[2]}, s), db ? &*db : nullptr);
    for (const apperr::Error& e : files.Db.Errors)
      std::fprintf(stderr, "%s\n", e.Text().c_str());
    for (const apperr::Error& e : files.WriteErrors)
      std::fprintf(stderr, "%s\n", e.Text().c_str());
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = benchusage::CPUSeconds() - cpu0;
  if (out.Error) {
    std::fprintf(stderr, "run failed: %s\n", out.Error->Text().c_str());
    return 1;
  }
  const auto pages = static_cast<long>(out.Results.size());
  long ok = 0;
  for (const spider::PageResult& r : out.Results)
    ok += r.StatusCode >= 200 && r.StatusCode < 300;
  const long rss = benchusage::PeakRSSKB();
  std::printf(
      "pages=%ld ok=%ld wall_s=%.3f pages_per_s=%.1f cpu_s=%.2f peak_rss_kb=%ld "
      "rss_per_page_b=%.0f crawl_s=%.3f\n",
      pages, ok, wall, static_cast<double>(pages) / wall, cpu, rss,
      pages > 0 ? static_cast<double>(rss) * 1024.0 / static_cast<double>(pages) : 0.0, runWall);
  if (argc > 7 && std::string(argv[7]) != "-") {
    std::FILE* f = std::fopen(argv[7], "wb");
    if (f == nullptr) return 1;
    for (const spider::PageResult& r : out.Results)
      std::fprintf(f, "%s\n", r.InputURL.c_str());
    std::fclose(f);
  }
  return 0;
}

int stop(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string base = argv[2];
  const long count = std::atol(argv[3]);
  const long settleMS = std::atol(argv[4]);
  std::vector<std::string> seeds;
  for (long i = 0; i < count; ++i)
    seeds.push_back(base + "/hang/" + std::to_string(i));
  spider::Settings s;
  s.Mode = "list";
  s.Workers = count;
  s.CPULimitPct = 100;
  s.MaxURLs = 0;
  s.TimeoutSec = 60;
  s.Retries = 0;
  spider::Engine engine;
  auto [ctx, cancel] = spider::WithCancel(spider::Context());
  Clock::time_point returned;
  spider::RunOutcome out;
  std::thread run([&, ctx = ctx] {
    out = engine.Run(ctx, seeds, nullptr, nullptr, s);
    returned = Clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(settleMS));
  const auto stopAt = Clock::now();
  engine.Stop();
  cancel();
  run.join();
  const double ms = std::chrono::duration<double, std::milli>(returned - stopAt).count();
  std::printf("hanging=%ld results=%zu stop_to_return_ms=%.1f\n", count, out.Results.size(), ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  int rc = 2;
  if (cmd == "crawl") rc = crawl(argc, argv);
  if (cmd == "stop") rc = stop(argc, argv);
  if (rc == 2) {
    std::fprintf(
        stderr,
        "usage: crawl_bench crawl <url> <mode> <workers> <cpuLimitPct> <maxURLs> "
        "[urls-out|-] [run-dir [db]]\n       crawl_bench stop <base-url> <count> <settle-ms>\n");
  }
  return rc;
}
