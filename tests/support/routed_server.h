// An in-process HTTP server on 127.0.0.1 for tests: each path answers with a fixed
// route (status, body, headers, a HEAD status of its own), can hang until released, and
// counts and logs its requests. Also the page builders and the wait of the crawl tests.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// What one path answers.
struct Route {
  Route() = default;
  Route(int s, std::string b, std::string type = "application/xml", std::string loc = "")
      : status(s), body(std::move(b)), contentType(std::move(type)), location(std::move(loc)) {}

  int status = 200;
  std::string body;
  std::string contentType = "application/xml";
  std::string location;       // a Location header when not empty
  int headStatus = 0;         // the status of HEAD requests; 0 = the same as GET
  bool hang = false;          // wait until Release (or the server stops) before answering
  int waitForHits = 0;        // wait until this path has this many requests in flight
  bool cutAfterBody = false;  // announce a longer body, send `body`, then drop the connection
  int delayMs = 0;            // answer this many milliseconds late
  std::string waitForPath;    // wait until this other path is requested, at most waitForPathMs
  int waitForPathMs = 1000;
};

class RoutedServer {
 public:
  RoutedServer() {
    server_.Get(".*",
                [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    // A crawl keeps many connections open and may hold many requests at once.
    server_.set_keep_alive_max_count(1000);
    server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~RoutedServer() {
    Release();
    server_.stop();
    thread_.join();
  }

  RoutedServer(const RoutedServer&) = delete;
  RoutedServer& operator=(const RoutedServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // "http://<host>:<port><path>"; names under "localhost" reach the same server.
  std::string URL(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_) + path;
  }
  int Port() const { return port_; }

  void Set(const std::string& path, Route r) {
    std::lock_guard<std::mutex> lock(mu_);
    routes_[path] = std::move(r);
  }

  // Requests seen for path so far, of any method.
  int Hits(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    return hits_[path];
  }

  // Requests seen for path with method ("GET" or "HEAD").
  int Hits(const std::string& method, const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    int n = 0;
    for (const std::string& e : log_)
      n += e == method + " " + path;
    return n;
  }

  // Every request so far as "METHOD path", in arrival order.
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
  }

  // Requests now waiting in hanging routes.
  int Holding() {
    std::lock_guard<std::mutex> lock(mu_);
    return holding_;
  }

  // Requests seen for all paths.
  int TotalHits() {
    std::lock_guard<std::mutex> lock(mu_);
    int n = 0;
    for (const auto& [path, count] : hits_)
      n += count;
    return n;
  }

  // The value of header name in the last request for path.
  std::string LastHeader(const std::string& path, const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = last_.find(path);
    return it == last_.end() ? "" : it->second.get_header_value(name.c_str());
  }

  // Lets every hanging request answer.
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  void handle(const httplib::Request& req, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(mu_);
    ++hits_[req.path];
    log_.push_back(req.method + " " + req.path);
    last_[req.path] = req;
    cv_.notify_all();
    auto it = routes_.find(req.path);
    if (it == routes_.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    const Route r = it->second;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    if (r.hang) {
      ++holding_;
      cv_.wait_until(lock, limit, [&] { return released_; });
      --holding_;
    }
    if (r.waitForHits > 0) {
      cv_.wait_until(lock, limit, [&] { return released_ || hits_[req.path] >= r.waitForHits; });
    }
    if (!r.waitForPath.empty()) {
      cv_.wait_until(lock,
                     std::chrono::steady_clock::now() + std::chrono::milliseconds(r.waitForPathMs),
                     [&] { return released_ || hits_[r.waitForPath] > 0; });
    }
    lock.unlock();
    if (r.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));

    res.status = req.method == "HEAD" && r.headStatus != 0 ? r.headStatus : r.status;
    if (!r.location.empty()) res.set_header("Location", r.location);
    if (r.cutAfterBody) {
      res.set_content_provider(r.body.size() + 1000, r.contentType,
                               [body = r.body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(body.data(), body.size());
                                 return offset == 0;
                               });
      return;
    }
    res.set_content(r.body, r.contentType);
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
  std::map<std::string, httplib::Request> last_;
  std::vector<std::string> log_;
  int holding_ = 0;
};

// A route answering status with body as an HTML page (or of type).
inline Route Answer(int status, std::string body = "", std::string type = "text/html") {
  return Route(status, std::move(body), std::move(type));
}

// A redirect to location.
inline Route RedirectTo(int status, std::string location) {
  return Route(status, "", "text/html", std::move(location));
}

// A route whose HEAD answer differs from its GET answer.
inline Route HeadGet(int headStatus, int getStatus) {
  Route r = Answer(getStatus);
  r.headStatus = headStatus;
  return r;
}

// An HTML page with the given title (also its h1), description and links.
inline std::string HTMLPage(const std::string& title, const std::vector<std::string>& links,
                            const std::string& desc = "", const std::string& extraHead = "") {
  std::string s = "<!doctype html><html><head><title>" + title + "</title>";
  if (!desc.empty()) s += "<meta name=\"description\" content=\"" + desc + "\">";
  s += extraHead + "</head><body><h1>" + title + "</h1>";
  for (const std::string& l : links)
    s += "<a href=\"" + l + "\">link</a> ";
  return s + "</body></html>";
}

// Polls cond every 2 ms until it holds; false when it still does not after 10 s.
template <class F>
bool Eventually(F cond) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testsupport
