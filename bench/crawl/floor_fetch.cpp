// The floor of the crawl benchmark: what libcurl alone costs to fetch a list of URLs,
// with no parsing and no records. Every body is copied into a buffer, as the engine's
// client does, and nothing else is done with it.
//
//   floor_fetch <urls-file> <threads> [reuse|client]
//       reuse  (default) one easy handle per thread, reused for every request: the floor
//       client one multi handle per thread and a fresh easy handle per request, the shape
//              of the engine's HTTP client
// Thread t fetches the URLs t, t + threads, t + 2 * threads, ... of the file, so the
// threads share the list without overlap. Prints one line: pages, bytes, failures, wall
// time, CPU seconds, peak RSS.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "process_usage.h"

namespace {

struct Tally {
  std::atomic<long> Pages{0};
  std::atomic<long> Bytes{0};
  std::atomic<long> Failures{0};
};

size_t keepBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void prepare(CURL* easy, const std::string& url, std::string* body) {
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keepBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, body);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
}

void count(Tally& tally, CURLcode rc, const std::string& body) {
  if (rc != CURLE_OK) {
    tally.Failures.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  tally.Pages.fetch_add(1, std::memory_order_relaxed);
  tally.Bytes.fetch_add(static_cast<long>(body.size()), std::memory_order_relaxed);
}

void fetchReusing(const std::vector<std::string>& urls, size_t first, size_t step, Tally& tally) {
  CURL* easy = curl_easy_init();
  std::string body;
  for (size_t i = first; i < urls.size(); i += step) {
    body.clear();
    prepare(easy, urls[i], &body);
    count(tally, curl_easy_perform(easy), body);
  }
  curl_easy_cleanup(easy);
}

void fetchLikeClient(const std::vector<std::string>& urls, size_t first, size_t step,
                     Tally& tally) {
  CURLM* multi = curl_multi_init();
  std::string body;
  for (size_t i = first; i < urls.size(); i += step) {
    body.clear();
    CURL* easy = curl_easy_init();
    prepare(easy, urls[i], &body);
    curl_multi_add_handle(multi, easy);
    int running = 1;
    while (running > 0) {
      curl_multi_perform(multi, &running);
      if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    int left = 0;
    CURLcode rc = CURLE_OK;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
    }
    count(tally, rc, body);
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
  }
  curl_multi_cleanup(multi);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: floor_fetch <urls-file> <threads> [reuse|client]\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::vector<std::string> urls;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) urls.push_back(line);
  }
  const auto threads = static_cast<size_t>(std::atol(argv[2]));
  const std::string shape = argc > 3 ? argv[3] : "reuse";
  if (threads == 0 || (shape != "reuse" && shape != "client")) return 2;

  curl_global_init(CURL_GLOBAL_DEFAULT);
  Tally tally;
  const auto start = std::chrono::steady_clock::now();
  const double cpu0 = benchusage::CPUSeconds();
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      if (shape == "reuse") {
        fetchReusing(urls, t, threads, tally);
      } else {
        fetchLikeClient(urls, t, threads, tally);
      }
    });
  }
  for (std::thread& t : pool)
    t.join();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = benchusage::CPUSeconds() - cpu0;
  curl_global_cleanup();
  std::printf("pages=%ld bytes=%ld failures=%ld wall_s=%.3f cpu_s=%.2f peak_rss_kb=%ld\n",
              tally.Pages.load(), tally.Bytes.load(), tally.Failures.load(), wall, cpu,
              benchusage::PeakRSSKB());
  return tally.Failures.load() == 0 ? 0 : 1;
}
