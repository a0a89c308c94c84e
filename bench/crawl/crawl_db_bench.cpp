// The crawl database writer alone: records shaped like a generated site's pages (each
// with `links` internal links to neighbouring pages) handed to CrawlDbWriter from one
// thread as fast as it takes them, then the end-of-run step.
//
//   crawl_db_bench <dir> [pages] [links]
//       Prints records and links per second through the end of the run, the time the
//       records took to hand over, the whole time, and the process's CPU seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "process_usage.h"
#include "spider/store/crawl_db.h"

namespace {

using Clock = std::chrono::steady_clock;

spider::PageResult record(long i, long pages, long links) {
  spider::PageResult r;
  r.InputURL = "http://127.0.0.1:8000/p" + std::to_string(i) + ".html";
  r.FinalURL = r.InputURL;
  r.Host = "127.0.0.1";
  r.Mode = "site";
  r.StatusCode = 200;
  r.StatusText = "OK";
  r.ContentType = "text/html";
  r.Title = "Page " + std::to_string(i);
  r.MetaDesc = "Synthetic page number " + std::to_string(i);
  r.H1 = r.Title;
  r.Severity = "ok";
  r.HealthScore = 100;
  r.Category = "Healthy";
  r.CheckedAt = "2026-01-01T00:00:00Z";
  r.Issues = {"Missing canonical"};
  std::vector<std::string> targets;
  for (long k = 1; k <= links; ++k)
    targets.push_back("http://127.0.0.1:8000/p" + std::to_string((i * 7 + k) % pages) + ".html");
  r.InternalURLs = spider::URLList::From(targets);
  r.InternalLinks = links;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: crawl_db_bench <dir> [pages] [links]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const long pages = argc > 2 ? std::atol(argv[2]) : 100000;
  const long links = argc > 3 ? std::atol(argv[3]) : 50;
  std::vector<spider::PageResult> results;
  results.reserve(static_cast<std::size_t>(pages));
  for (long i = 0; i < pages; ++i)
    results.push_back(record(i, pages, links));

  std::filesystem::create_directories(dir);
  std::filesystem::remove(dir / spider::kCrawlDbFile);
  const auto start = Clock::now();
  const double cpu0 = benchusage::CPUSeconds();
  auto w = spider::CrawlDbWriter::Start(dir, {{results[0].InputURL}, spider::Settings{}});
  for (const spider::PageResult& r : results)
    w->Add(r);
  const auto handed = Clock::now();
  w->Complete(results, spider::Summary{}, false);
  auto finished = w->Finish();
  const auto done = Clock::now();
  if (!finished) {
    std::fprintf(stderr, "%s\n", finished.error().Text().c_str());
    return 1;
  }
  const double total = std::chrono::duration<double>(done - start).count();
  std::printf(
      "pages=%ld links=%ld records_per_s=%.0f links_per_s=%.0f handed_s=%.3f total_s=%.3f "
      "cpu_s=%.2f\n",
      pages, pages * links, static_cast<double>(pages) / total,
      static_cast<double>(pages * links) / total,
      std::chrono::duration<double>(handed - start).count(), total,
      benchusage::CPUSeconds() - cpu0);
  return 0;
}
