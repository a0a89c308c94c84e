// Cost of page result records on a big crawl: the heap bytes one record and one distinct
// URL take, and the time to copy a record with its link lists.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "spider/base/types.h"

namespace {

std::atomic<long long> liveBytes{0};

}  // namespace

// Counts heap bytes in use: each block carries its size in front of it.
void* operator new(std::size_t n) {
  auto* p = static_cast<std::size_t*>(std::malloc(n + sizeof(std::max_align_t)));
  if (!p) throw std::bad_alloc();
  *p = n;
  liveBytes.fetch_add(static_cast<long long>(n), std::memory_order_relaxed);
  return reinterpret_cast<char*>(p) + sizeof(std::max_align_t);
}
void operator delete(void* q) noexcept {
  if (!q) return;
  auto* p = reinterpret_cast<std::size_t*>(static_cast<char*>(q) - sizeof(std::max_align_t));
  liveBytes.fetch_sub(static_cast<long long>(*p), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* q, std::size_t) noexcept {
  operator delete(q);
}

namespace {

using spider::PageResult;
using spider::URLList;

// A site of `distinct` URLs of realistic length; page i links to `links` of them.
std::vector<std::string> siteURLs(int distinct) {
  std::vector<std::string> urls;
  for (int i = 0; i < distinct; ++i) {
    urls.push_back("https://www.example-shop.com/category/products/item-" + std::to_string(i) +
                   "?ref=nav");
  }
  return urls;
}

PageResult page(const std::vector<std::string>& urls, int i, int links) {
  PageResult r;
  r.InputURL = r.FinalURL = urls[static_cast<std::size_t>(i) % urls.size()];
  r.Host = "www.example-shop.com";
  r.Title = "Item " + std::to_string(i) + " - Example Shop, the best items online";
  r.MetaDesc = "Buy item " + std::to_string(i) + " at Example Shop. Free delivery on orders.";
  r.ContentType = "text/html";
  r.CheckedAt = "2026-01-02T03:04:05Z";
  std::vector<std::string> out;
  for (int k = 0; k < links; ++k) {
    out.push_back(urls[static_cast<std::size_t>(i * 7 + k * 13) % urls.size()]);
  }
  r.InternalURLs = URLList::From(out);
  spider::SyncCounts(r);
  return r;
}

// Heap bytes per record for 10,000 pages with 100 internal links each over 20,000
// distinct URLs, and the pool's bytes per distinct URL.
void BM_RecordMemory(benchmark::State& state) {
  const int pages = 10000, links = static_cast<int>(state.range(0)), distinct = 20000;
  const std::vector<std::string> urls = siteURLs(distinct);
  for (auto _ : state) {
    const long long base = liveBytes.load();
    long long poolBytes = 0;
    {
      // The pool alone: every distinct URL interned once.
      URLList all = URLList::From(urls);
      poolBytes = liveBytes.load() - base;
    }
    const long long poolOnly = poolBytes - static_cast<long long>(distinct * sizeof(void*));
    std::vector<PageResult> results;
    results.reserve(pages);
    const long long before = liveBytes.load();
    for (int i = 0; i < pages; ++i)
      results.push_back(page(urls, i, links));
    const long long used = liveBytes.load() - before;
    state.counters["bytes_per_record"] = static_cast<double>(used) / pages;
    state.counters["bytes_per_distinct_url"] = static_cast<double>(poolOnly) / distinct;
    state.counters["sizeof_PageResult"] = sizeof(PageResult);
  }
}
BENCHMARK(BM_RecordMemory)->Arg(0)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

// Copying a record the way the engine hands it to the callback and the window's list.
void BM_RecordCopy(benchmark::State& state) {
  const std::vector<std::string> urls = siteURLs(20000);
  const PageResult r = page(urls, 1, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    PageResult c = r;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_RecordCopy)->Arg(0)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
