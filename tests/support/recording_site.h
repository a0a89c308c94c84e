// A loopback web site for the crawl-scope tests: pages by path, an optional Basic
// login, and a log of every request with its full target, its headers and the time it
// arrived, so a test can prove what was (and was not) requested and sent.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// One request as the site received it.
struct SeenRequest {
  std::string method;
  std::string target;  // path and query as sent
  httplib::Headers headers;
  std::chrono::steady_clock::time_point at;

  // The first value of header `name` (any letter case), or nullopt.
  std::optional<std::string> header(const std::string& name) const {
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

class RecordingSite {
 public:
  // What a path answers: status, body (HTML unless `type` says otherwise), and a
  // Location for redirects.
  struct Page {
    int status = 200;
    std::string body;
    std::string location;
    std::string type = "text/html";
  };

  RecordingSite() {
    server_.Get(".*",
                [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~RecordingSite() {
    server_.stop();
    thread_.join();
  }
  RecordingSite(const RecordingSite&) = delete;
  RecordingSite& operator=(const RecordingSite&) = delete;

  // "http://<host>:<port><target>"; "localhost" reaches the same server under
  // another site host.
  std::string url(const std::string& target, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_) + target;
  }

  void add(const std::string& path, Page page) {
    std::lock_guard lock(mu_);
    pages_[path] = std::move(page);
  }
  // A 200 HTML page.
  void add(const std::string& path, std::string html) {
    Page p;
    p.body = std::move(html);
    add(path, std::move(p));
  }
  void addRedirect(const std::string& path, int status, std::string location) {
    Page p;
    p.status = status;
    p.location = std::move(location);
    add(path, std::move(p));
  }

  // From now on every path answers 401 unless the request carries exactly this
  // Authorization value.
  void requireAuthorization(std::string value) {
    std::lock_guard lock(mu_);
    requiredAuth_ = std::move(value);
  }

  std::vector<SeenRequest> log() {
    std::lock_guard lock(mu_);
    return log_;
  }

  // Requests whose target satisfies `pred`.
  std::vector<SeenRequest> matching(const std::function<bool(const SeenRequest&)>& pred) {
    std::vector<SeenRequest> out;
    for (SeenRequest& r : log())
      if (pred(r)) out.push_back(std::move(r));
    return out;
  }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    log_.push_back({req.method, req.target, req.headers, std::chrono::steady_clock::now()});
    if (requiredAuth_ && req.get_header_value("Authorization") != *requiredAuth_ &&
        req.path != "/robots.txt") {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"staging\"");
      res.set_content("login required", "text/plain");
      return;
    }
    auto it = pages_.find(req.path);
    if (it == pages_.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.status = it->second.status;
    if (!it->second.location.empty()) res.set_header("Location", it->second.location);
    res.set_content(it->second.body, it->second.type);
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::map<std::string, Page> pages_;
  std::optional<std::string> requiredAuth_;
  std::vector<SeenRequest> log_;
};

}  // namespace testsupport
