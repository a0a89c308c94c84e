#include "spider/http.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "spider/ascii.h"
#include "spider/http_internal.h"
#include "spider/url.h"

namespace spider {

namespace {

// Body bytes taken from the network before the reader asks for any: enough for a
// short redirect or error body to finish (leaving the connection to the pool), and
// no more than a discarded body may cost.
constexpr std::size_t kPrefetchBytes = 4096;
// Largest total size of one response's header lines.
constexpr std::size_t kMaxHeaderBytes = 1 << 20;
// Connection pool limits (all transfer loops together) and lifetimes.
constexpr long kMaxIdleConnections = 256;
constexpr long kIdleConnectionSeconds = 45;
constexpr long kKeepAliveProbeSeconds = 30;
constexpr long kExpectContinueMs = 2000;
// Most transfer loops of one client.
constexpr int64_t kMaxTransferLoops = 8;
// How long the transfer loop sleeps when nothing happens; commands wake it at once.
constexpr int kLoopIdleMs = 1000;

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string EnvFirst(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v != nullptr && v[0] != '\0') return v;
  }
  return {};
}

// One transfer loop per worker, no more than there are cores, within
// [1, kMaxTransferLoops]: a worker then rarely waits for another's transfer.
std::size_t TransferLoopCount(int64_t workers) {
  int64_t cores = std::max<int64_t>(std::thread::hardware_concurrency(), 1);
  return static_cast<std::size_t>(
      std::clamp<int64_t>(std::min(workers, cores), 1, kMaxTransferLoops));
}

HttpError ContextFailure(ContextError e) {
  return {e == ContextError::kDeadlineExceeded ? HttpErrorKind::kDeadlineExceeded
                                               : HttpErrorKind::kCanceled,
          ContextErrorText(e)};
}

// Which proxy a request uses. An explicit proxy applies to every request; otherwise
// the environment's variables, read once when the client is made.
struct ProxyConfig {
  bool explicitProxy = false;
  std::string proxy;       // explicit proxy
  std::string httpProxy;   // HTTP_PROXY / http_proxy
  std::string httpsProxy;  // HTTPS_PROXY / https_proxy
  std::string noProxy;     // NO_PROXY / no_proxy
};

}  // namespace

namespace detail {

struct TransferLoop;

// One request's state, shared between the worker that waits on it and the transfer
// loop that runs it. Fields under "loop" are touched only by the loop thread.
struct HttpTransfer {
  // loop
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string host;
  bool https = false;
  std::vector<HttpHeader> pending;  // header lines of the response being received
  std::size_t headerBytes = 0;
  bool headerOverflow = false;

  DoneRegistration onCancel;     // owned by the requesting thread
  TransferLoop* loop = nullptr;  // runs the transfer; set before it starts

  std::mutex mu;
  std::condition_variable cv;
  bool headersDone = false;
  bool finished = false;
  std::optional<HttpError> error;
  bool paused = false;
  bool abandoned = false;
  std::size_t want = kPrefetchBytes;  // body bytes the reader will take in total
  std::size_t delivered = 0;          // body bytes already moved to the reader
  std::string buf;                    // body bytes received, not yet moved
  int64_t status = 0;
  int version = 0;
  std::vector<HttpHeader> headers;
  bool tls = false;
  std::optional<std::chrono::system_clock::time_point> notAfter;
  std::chrono::steady_clock::time_point headersAt;

  ~HttpTransfer() {
    if (headerList != nullptr) curl_slist_free_all(headerList);
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

struct Command {
  enum Kind { kAdd, kResume, kAbort } kind;
  std::shared_ptr<HttpTransfer> xfer;
  HttpError error;  // for kAbort
};

// One curl multi handle driven by one thread: its own pool of keep-alive
// connections, sharing the DNS and TLS session caches of the client. Requesting
// threads hand it commands and wait on their transfer.
struct TransferLoop {
  CURLM* multi = nullptr;
  std::mutex mu;
  std::vector<Command> commands;
  bool stopping = false;
  std::thread thread;

  explicit TransferLoop(long maxConnections) {
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, maxConnections);
    thread = std::thread([this] { Run(); });
  }

  // Aborts what is still running and joins the thread.
  ~TransferLoop() {
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
    curl_multi_cleanup(multi);
  }

  void Post(Command c) {
    {
      std::lock_guard lock(mu);
      commands.push_back(std::move(c));
    }
    curl_multi_wakeup(multi);
  }

  void Run();
  void Finish(std::unordered_map<CURL*, std::shared_ptr<HttpTransfer>>& active,
              const std::shared_ptr<HttpTransfer>& t, std::optional<HttpError> err);
};

// The client's engine: a few transfer loops, so that the work of many workers is
// spread over several threads. Each requesting thread keeps to one loop, whose
// connections it therefore reuses; the loops share one DNS cache and one TLS
// session cache (connections themselves cannot be shared between threads).
struct HttpCore {
  long timeoutMs = 0;
  ProxyConfig proxy;
  CURLSH* share = nullptr;
  std::mutex shareMu[CURL_LOCK_DATA_LAST];
  std::vector<std::unique_ptr<TransferLoop>> loops;

  HttpCore() {
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~HttpCore() {
    loops.clear();
    curl_share_cleanup(share);
  }

  // The loop of the calling thread: threads are dealt out over the loops in turn.
  TransferLoop& LoopOfThisThread() {
    static std::atomic<std::size_t> next{0};
    thread_local std::size_t slot = next.fetch_add(1, std::memory_order_relaxed);
    return *loops[slot % loops.size()];
  }

  static void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<HttpCore*>(user)->shareMu[data].lock();
  }
  static void UnlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<HttpCore*>(user)->shareMu[data].unlock();
  }
};

void TransferLoop::Finish(std::unordered_map<CURL*, std::shared_ptr<HttpTransfer>>& active,
                          const std::shared_ptr<HttpTransfer>& t, std::optional<HttpError> err) {
  curl_multi_remove_handle(multi, t->easy);
  active.erase(t->easy);
  curl_easy_cleanup(t->easy);
  t->easy = nullptr;
  std::lock_guard lock(t->mu);
  t->finished = true;
  if (err) t->error = std::move(err);
  t->cv.notify_all();
}

void TransferLoop::Run() {
  std::unordered_map<CURL*, std::shared_ptr<HttpTransfer>> active;
  for (;;) {
    std::vector<Command> todo;
    bool stop;
    {
      std::lock_guard lock(mu);
      todo.swap(commands);
      stop = stopping;
    }
    for (Command& c : todo) {
      HttpTransfer& t = *c.xfer;
      switch (c.kind) {
        case Command::kAdd:
          if (curl_multi_add_handle(multi, t.easy) == CURLM_OK) {
            active.emplace(t.easy, c.xfer);
          } else {
            Finish(active, c.xfer, HttpError{HttpErrorKind::kNetwork, "cannot start request"});
          }
          break;
        case Command::kResume:
          if (t.easy != nullptr && active.count(t.easy)) curl_easy_pause(t.easy, CURLPAUSE_CONT);
          break;
        case Command::kAbort:
          if (t.easy != nullptr && active.count(t.easy)) Finish(active, c.xfer, c.error);
          break;
      }
    }
    todo.clear();
    if (stop) {
      while (!active.empty()) {
        std::shared_ptr<HttpTransfer> t = active.begin()->second;
        Finish(active, t, HttpError{HttpErrorKind::kCanceled, "client closed"});
      }
      return;
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
      if (m->msg != CURLMSG_DONE) continue;
      auto it = active.find(m->easy_handle);
      if (it == active.end()) continue;
      std::shared_ptr<HttpTransfer> t = it->second;
      CURLcode code = m->data.result;
      std::optional<HttpError> err;
      if (t->headerOverflow) {
        err = HttpError{HttpErrorKind::kNetwork, "response headers from " + t->host + " too large"};
      } else if (code != CURLE_OK) {
        err = ErrorFromCurl(t->easy, code, t->errbuf, t->host);
      }
      Finish(active, t, std::move(err));
    }
    curl_multi_poll(multi, nullptr, 0, kLoopIdleMs, nullptr);
  }
}

}  // namespace detail

namespace {

using detail::HttpTransfer;

// Collects the header lines of each response; at the blank line that ends the first
// non-1xx header block, publishes status, headers and TLS facts to the waiting thread.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpTransfer*>(user);
  size_t len = size * count;
  std::string_view line = TrimASCIISpace(std::string_view(data, len));
  {
    std::lock_guard lock(t->mu);
    if (t->headersDone) return len;  // trailers
  }
  t->headerBytes += len;
  if (t->headerBytes > kMaxHeaderBytes) {
    t->headerOverflow = true;
    return 0;
  }
  if (line.starts_with("HTTP/")) {
    t->pending.clear();
    return len;
  }
  if (!line.empty()) {
    std::string_view raw(data, len);
    if ((raw.front() == ' ' || raw.front() == '\t') && !t->pending.empty()) {
      t->pending.back().Value += " ";
      t->pending.back().Value += line;
      return len;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return len;
    t->pending.push_back(HttpHeader{std::string(TrimASCIISpace(line.substr(0, colon))),
                                    std::string(TrimASCIISpace(line.substr(colon + 1)))});
    return len;
  }
  long code = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 100 && code < 200) return len;
  long version = 0;
  curl_easy_getinfo(t->easy, CURLINFO_HTTP_VERSION, &version);
  std::optional<std::chrono::system_clock::time_point> notAfter;
  if (t->https) notAfter = detail::LeafCertNotAfter(t->easy);
  std::lock_guard lock(t->mu);
  t->status = code;
  t->version = version == CURL_HTTP_VERSION_2_0 ? 20 : version == CURL_HTTP_VERSION_1_0 ? 10 : 11;
  t->headers = std::move(t->pending);
  t->pending.clear();
  t->tls = t->https;
  t->notAfter = notAfter;
  t->headersAt = std::chrono::steady_clock::now();
  t->headersDone = true;
  t->cv.notify_all();
  return len;
}

// Takes body bytes while the reader still wants some; otherwise pauses the transfer
// (curl keeps the chunk and hands it over again on resume).
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpTransfer*>(user);
  size_t len = size * count;
  std::lock_guard lock(t->mu);
  if (t->abandoned || t->delivered + t->buf.size() >= t->want) {
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t->buf.append(data, len);
  t->cv.notify_all();
  return len;
}

}  // namespace

HttpResponse::HttpResponse() = default;
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;

HttpResponse& HttpResponse::operator=(HttpResponse&& o) noexcept {
  if (this != &o) {
    Close();
    StatusCode = o.StatusCode;
    HTTPVersion = o.HTTPVersion;
    Headers = std::move(o.Headers);
    TLS = o.TLS;
    CertNotAfter = o.CertNotAfter;
    HeadersAt = o.HeadersAt;
    Body = std::move(o.Body);
    BodyComplete = o.BodyComplete;
    BodyError = std::move(o.BodyError);
    core_ = std::move(o.core_);
    xfer_ = std::move(o.xfer_);
  }
  return *this;
}

HttpResponse::~HttpResponse() {
  Close();
}

std::optional<std::string_view> HttpResponse::Header(std::string_view name) const {
  for (const HttpHeader& h : Headers) {
    if (IEquals(h.Name, name)) return std::string_view(h.Value);
  }
  return std::nullopt;
}

void HttpResponse::ReadBody(std::size_t cap) {
  if (!xfer_) return;
  HttpTransfer& t = *xfer_;
  std::unique_lock lock(t.mu);
  for (;;) {
    if (!t.buf.empty() && Body.size() < cap) {
      std::size_t n = std::min(cap - Body.size(), t.buf.size());
      Body.append(t.buf, 0, n);
      t.buf.erase(0, n);
      t.delivered += n;
    }
    if (Body.size() >= cap) return;
    if (t.finished) {
      if (t.error) {
        BodyError = t.error;
      } else {
        BodyComplete = t.buf.empty();
      }
      return;
    }
    if (t.want < cap) {
      t.want = cap;
      if (t.paused) {
        t.paused = false;
        lock.unlock();
        t.loop->Post({detail::Command::kResume, xfer_, {}});
        lock.lock();
        continue;
      }
    }
    t.cv.wait(lock);
  }
}

void HttpResponse::Close() {
  if (!xfer_) return;
  xfer_->onCancel.Reset();
  bool finished;
  {
    std::lock_guard lock(xfer_->mu);
    xfer_->abandoned = true;
    finished = xfer_->finished;
  }
  if (!finished) {
    xfer_->loop->Post(
        {detail::Command::kAbort, xfer_, {HttpErrorKind::kCanceled, "response closed"}});
  }
  xfer_.reset();
  core_.reset();
}

HttpClient::HttpClient(std::shared_ptr<detail::HttpCore> core) : core_(std::move(core)) {}
HttpClient::~HttpClient() = default;

std::expected<HttpResponse, HttpError> HttpClient::Do(const Context& ctx, const HttpRequest& req) {
  if (ContextError e = ctx.Err(); e != ContextError::kNone)
    return std::unexpected(ContextFailure(e));
  std::optional<Url> u = ParseURL(req.URL);
  bool http = u && IEquals(u->scheme, "http");
  bool https = u && IEquals(u->scheme, "https");
  if (!u || (!http && !https) || u->host.empty()) {
    return std::unexpected(
        HttpError{HttpErrorKind::kInvalidRequest, "invalid URL \"" + req.URL + "\""});
  }
  auto t = std::make_shared<HttpTransfer>();
  t->host = u->host;
  if (u->hasPort && !u->port.empty()) t->host += ":" + u->port;
  t->https = https;
  CURL* e = curl_easy_init();
  if (e == nullptr)
    return std::unexpected(HttpError{HttpErrorKind::kNetwork, "cannot start request"});
  t->easy = e;
  const detail::HttpCore& core = *core_;
  curl_easy_setopt(e, CURLOPT_URL, req.URL.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, core.timeoutMs);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, core.timeoutMs);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, kKeepAliveProbeSeconds);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, kKeepAliveProbeSeconds);
  curl_easy_setopt(e, CURLOPT_EXPECT_100_TIMEOUT_MS, kExpectContinueMs);
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(e, CURLOPT_SHARE, core.share);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  if (IEquals(req.Method, "HEAD")) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  detail::ApplyPlatformTLS(e);

  const ProxyConfig& p = core.proxy;
  if (p.explicitProxy) {
    curl_easy_setopt(e, CURLOPT_PROXY, p.proxy.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  } else {
    curl_easy_setopt(e, CURLOPT_PROXY, (https ? p.httpsProxy : p.httpProxy).c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, p.noProxy.c_str());
  }

  for (const HttpHeader& h : req.Headers) {
    std::string line = h.Name + (h.Value.empty() ? ";" : ": " + h.Value);
    t->headerList = curl_slist_append(t->headerList, line.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);

  t->loop = &core_->LoopOfThisThread();
  t->loop->Post({detail::Command::kAdd, t, {}});
  std::weak_ptr<detail::HttpCore> weakCore = core_;
  std::weak_ptr<HttpTransfer> weakXfer = t;
  Context bound = ctx;
  t->onCancel = ctx.OnDone([weakCore, weakXfer, bound] {
    auto c = weakCore.lock();
    auto x = weakXfer.lock();
    if (c && x) x->loop->Post({detail::Command::kAbort, x, ContextFailure(bound.Err())});
  });

  HttpResponse r;
  {
    std::unique_lock lock(t->mu);
    t->cv.wait(lock, [&] { return t->headersDone || t->finished; });
    if (!t->headersDone) {
      HttpError err = t->error.value_or(
          HttpError{HttpErrorKind::kNetwork, "malformed HTTP response from " + t->host});
      lock.unlock();
      t->onCancel.Reset();
      return std::unexpected(std::move(err));
    }
    r.StatusCode = t->status;
    r.HTTPVersion = t->version;
    r.Headers = t->headers;
    r.TLS = t->tls;
    r.CertNotAfter = t->notAfter;
    r.HeadersAt = t->headersAt;
  }
  r.core_ = core_;
  r.xfer_ = std::move(t);
  return r;
}

std::expected<HttpResponse, HttpError> HttpClient::Fetch(const Context& ctx, const HttpRequest& req,
                                                         std::size_t maxBody) {
  auto r = Do(ctx, req);
  if (r) {
    r->ReadBody(maxBody);
    r->Close();
  }
  return r;
}

std::expected<std::unique_ptr<HttpClient>, std::string> NewHTTPClient(const Settings& settings) {
  ProxyConfig proxy;
  std::string_view configured = TrimASCIISpace(settings.ProxyURL);
  if (!configured.empty()) {
    std::optional<Url> u = ParseURL(configured);
    if (!u || u->scheme.empty() || u->host.empty())
      return std::unexpected(std::string(kErrInvalidProxy));
    proxy.explicitProxy = true;
    proxy.proxy = std::string(configured);
    // Host names go to a SOCKS5 proxy unresolved, so no lookup leaves this machine
    // around the proxy; curl's socks5h:// scheme does that (its scheme overrides
    // CURLOPT_PROXYTYPE, hence the rewrite).
    if (IEquals(u->scheme, "socks5")) {
      proxy.proxy = "socks5h" + proxy.proxy.substr(u->scheme.size());
    }
  } else {
    proxy.httpProxy = EnvFirst("HTTP_PROXY", "http_proxy");
    proxy.httpsProxy = EnvFirst("HTTPS_PROXY", "https_proxy");
    proxy.noProxy = EnvFirst("NO_PROXY", "no_proxy");
  }
  static std::once_flag curlInit;
  std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_ALL); });

  auto core = std::make_shared<detail::HttpCore>();
  core->timeoutMs = static_cast<long>(settings.TimeoutSec) * 1000;
  core->proxy = std::move(proxy);
  std::size_t loops = TransferLoopCount(settings.Workers);
  for (std::size_t i = 0; i < loops; ++i) {
    core->loops.push_back(
        std::make_unique<detail::TransferLoop>(kMaxIdleConnections / static_cast<long>(loops)));
  }
  return std::unique_ptr<HttpClient>(new HttpClient(std::move(core)));
}

}  // namespace spider
