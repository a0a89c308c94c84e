// A small web site on 127.0.0.1 for the engine's tests: fixed pages by path, a log of
// every request, and pages that answer only when released (to hold fetches open); and
// the engine tests' wait for a condition.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace spider::testing {

// One page of a testSite.
struct testPage {
  int status = 200;
  std::string body;
  std::string contentType = "text/html";
  std::string location;  // Location header when not empty
  int headStatus = 0;    // status of HEAD requests; 0 = same as GET
  bool hold = false;     // answer only after release() (or when the site stops)
};

// A page answering `status` with `body`.
inline testPage answer(int status, std::string body = "", std::string type = "text/html") {
  testPage p;
  p.status = status;
  p.body = std::move(body);
  p.contentType = std::move(type);
  return p;
}

// A redirect to `location`.
inline testPage redirectTo(int status, std::string location) {
  testPage p = answer(status);
  p.location = std::move(location);
  return p;
}

// A page whose HEAD answer differs from its GET answer.
inline testPage headGet(int headStatus, int getStatus) {
  testPage p = answer(getStatus);
  p.headStatus = headStatus;
  return p;
}

// An HTML page with the given title, description and links.
inline std::string htmlPage(const std::string& title, const std::vector<std::string>& links,
                            const std::string& desc = "", const std::string& extraHead = "") {
  std::string s = "<!doctype html><html><head><title>" + title + "</title>";
  if (!desc.empty()) s += "<meta name=\"description\" content=\"" + desc + "\">";
  s += extraHead + "</head><body><h1>" + title + "</h1>";
  for (const std::string& l : links)
    s += "<a href=\"" + l + "\">link</a> ";
  return s + "</body></html>";
}

class testSite {
 public:
  testSite() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    server_.Get(".*", handler);
    server_.set_keep_alive_max_count(1000);
    server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~testSite() {
    release();
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cond_.notify_all();
    server_.stop();
    thread_.join();
  }
  testSite(const testSite&) = delete;
  testSite& operator=(const testSite&) = delete;

  int port() const { return port_; }

  // "http://<host>:<port><path>"; host defaults to 127.0.0.1. Names under
  // "localhost" reach the same server.
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_) + path;
  }

  void add(const std::string& path, testPage page) {
    std::lock_guard lock(mu_);
    pages_[path] = std::move(page);
  }

  // Lets every held request answer, now and from now on.
  void release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cond_.notify_all();
  }

  // Number of requests received for path with method ("GET" or "HEAD").
  int hits(const std::string& method, const std::string& path) {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& e : log_)
      n += e == method + " " + path;
    return n;
  }

  // Number of requests for path with any method, robots.txt and sitemaps included.
  int hits(const std::string& path) { return hits("GET", path) + hits("HEAD", path); }

  // Requests now waiting in held pages.
  int holding() {
    std::lock_guard lock(mu_);
    return holding_;
  }

  // Every request so far as "METHOD path", in arrival order.
  std::vector<std::string> log() {
    std::lock_guard lock(mu_);
    return log_;
  }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mu_);
    log_.push_back(req.method + " " + req.path);
    auto it = pages_.find(req.path);
    if (it == pages_.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    testPage page = it->second;
    if (page.hold) {
      ++holding_;
      cond_.wait(lock, [&] { return released_ || stopping_; });
      --holding_;
    }
    lock.unlock();
    res.status = req.method == "HEAD" && page.headStatus != 0 ? page.headStatus : page.status;
    if (!page.location.empty()) res.set_header("Location", page.location);
    res.set_content(page.body, page.contentType);
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable cond_;
  std::map<std::string, testPage> pages_;
  std::vector<std::string> log_;
  bool released_ = false;
  bool stopping_ = false;
  int holding_ = 0;
};

// Polls cond every 2 ms until it holds; false when it still does not after 10 s.
template <class F>
bool eventually(F cond) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace spider::testing
