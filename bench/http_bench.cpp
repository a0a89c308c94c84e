// Per-request cost of the HTTP client on keep-alive loopback, and how fast a Stop
// aborts a request that hangs. Usage:
//   http_bench <url> [requests]   requests/s sequential and with 8 threads on <url>,
//                                 then the cancel-to-return latency against a local
//                                 server that accepts and never answers
// bench/http_bench.sh starts nginx on loopback and runs this beside h2load.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "spider/net/http.h"

namespace {

using Clock = std::chrono::steady_clock;

double RunRequests(spider::HTTPClient& client, const std::string& url, int threads, int total) {
  std::atomic<int> failures{0};
  auto start = Clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int i = 0; i < total / threads; ++i) {
        auto r = client.Fetch(spider::Context(), {"GET", url, {}}, 1 << 21);
        if (!r || r->StatusCode != 200) ++failures;
      }
    });
  }
  for (auto& t : pool)
    t.join();
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  if (failures) std::fprintf(stderr, "%d requests failed\n", failures.load());
  return total / secs;
}

// A listening socket on 127.0.0.1 whose connections are accepted and left silent.
int SilentServer(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 128);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: http_bench <url> [requests]\n");
    return 2;
  }
  std::string url = argv[1];
  int total = argc > 2 ? std::atoi(argv[2]) : 20000;
  spider::Settings s;
  auto client = spider::NewHTTPClient(s);
  if (!client) return 1;
  RunRequests(**client, url, 8, 800);  // warm the pool
  std::printf("sequential: %.0f requests/s\n", RunRequests(**client, url, 1, total));
  std::printf("8 threads:  %.0f requests/s\n", RunRequests(**client, url, 8, total));

  int port = 0;
  int lfd = SilentServer(&port);
  std::string hang = "http://127.0.0.1:" + std::to_string(port) + "/";
  std::vector<double> ms;
  for (int i = 0; i < 50; ++i) {
    auto [ctx, cancel] = spider::WithCancel(spider::Context());
    Clock::time_point cancelledAt;
    std::thread stopper([&, cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      cancelledAt = Clock::now();
      cancel();
    });
    auto r = (*client)->Fetch(ctx, {"GET", hang, {}}, 100);
    auto returned = Clock::now();
    stopper.join();
    if (r) return 1;
    ms.push_back(std::chrono::duration<double, std::milli>(returned - cancelledAt).count());
  }
  close(lfd);
  std::sort(ms.begin(), ms.end());
  std::printf("cancel to return: median %.3f ms, max %.3f ms (50 hanging requests)\n",
              ms[ms.size() / 2], ms.back());
  return 0;
}
