#include "spider/net/http.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "apperr/codes.h"
#include "spider/base/ascii.h"
#include "spider/base/platform.h"
#include "spider/base/request_header.h"
#include "spider/net/http_internal.h"
#include "spider/net/request_pacer.h"
#include "spider/url/url.h"

namespace spider {

namespace {

// Largest total size of one response's header lines.
constexpr std::size_t kMaxHeaderBytes = 1 << 20;
// Connection pool limits (all threads together) and lifetimes.
constexpr long kMaxIdleConnections = 256;
constexpr long kIdleConnectionSeconds = 45;
constexpr long kKeepAliveProbeSeconds = 30;
constexpr long kExpectContinueMs = 2000;
// Longest single wait for network activity; curl's own time limits and a
// cancellation's wake-up end it sooner.
constexpr int kPollMs = 1000;

std::string EnvFirst(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v != nullptr && v[0] != '\0') return v;
  }
  return {};
}

HTTPError ContextFailure(ContextError e) {
  return {e == ContextError::kDeadlineExceeded ? HTTPErrorKind::kDeadlineExceeded
                                               : HTTPErrorKind::kCanceled,
          ContextErrorText(e)};
}

// Which proxy a request uses. An explicit proxy applies to every request; otherwise
// the environment's variables, read once when the client is made.
struct ProxyConfig {
  bool explicitProxy = false;
  std::string proxy;       // explicit proxy
  std::string shown;       // its scheme, host and port, for messages
  std::string httpProxy;   // HTTP_PROXY / http_proxy
  std::string httpsProxy;  // HTTPS_PROXY / https_proxy
  std::string noProxy;     // NO_PROXY / no_proxy
};

}  // namespace

namespace detail {

struct TransferDriver;

// One request's state. Only the thread that made the request touches it, as it
// drives the transfer, except for the abort request a cancellation may post from
// any thread.
struct HTTPTransfer {
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  bool https = false;
  bool explicitProxy = false;
  // Its leaf is shared with the TLS library's connection context, which may outlive the
  // transfer.
  TLSHook tlsHook;
  std::vector<HTTPHeader> pending;  // header lines of the response being received
  std::size_t headerBytes = 0;
  bool headerOverflow = false;

  DoneRegistration onCancel;
  TransferDriver* driver = nullptr;  // the requesting thread's; set before it starts

  bool headersDone = false;
  bool finished = false;
  std::optional<HTTPError> error;
  bool paused = false;
  std::size_t want = 0;       // body bytes the reader will take in total
  std::size_t delivered = 0;  // body bytes already moved to the reader
  std::string buf;            // body bytes received, not yet moved
  int64_t status = 0;
  int version = 0;
  std::vector<HTTPHeader> headers;
  bool tls = false;
  std::optional<std::chrono::system_clock::time_point> notAfter;
  std::chrono::steady_clock::time_point headersAt;

  std::atomic<bool> abortPosted{false};
  std::mutex abortMu;
  std::optional<HTTPError> abortError;  // under abortMu

  ~HTTPTransfer() {
    if (headerList != nullptr) curl_slist_free_all(headerList);
    if (easy != nullptr) curl_easy_cleanup(easy);
  }

  // Asks the driving thread to end the transfer with `err`; the first ask wins.
  void PostAbort(HTTPError err);
};

// A curl multi handle that belongs to one requesting thread: its requests run on
// it while that thread waits for them, so a response's bytes are received by the
// thread that reads them, with no hand-off between threads. Each thread has its own
// keep-alive connections; all share the client's DNS and TLS session caches. Other
// threads only wake it, to deliver an abort.
struct TransferDriver {
  CURLM* multi = nullptr;
  std::unordered_map<CURL*, std::shared_ptr<HTTPTransfer>> active;

  explicit TransferDriver(long maxConnections) {
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, maxConnections);
  }

  // Ends what is still running.
  ~TransferDriver() {
    while (!active.empty()) {
      std::shared_ptr<HTTPTransfer> t = active.begin()->second;
      Finish(t, HTTPError{HTTPErrorKind::kCanceled, "client closed"});
    }
    curl_multi_cleanup(multi);
  }

  bool Add(const std::shared_ptr<HTTPTransfer>& t) {
    if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) return false;
    active.emplace(t->easy, t);
    return true;
  }

  // Removes the transfer (dropping its connection if it is unfinished) and records
  // how it ended.
  void Finish(const std::shared_ptr<HTTPTransfer>& t, std::optional<HTTPError> err) {
    curl_multi_remove_handle(multi, t->easy);
    active.erase(t->easy);
    curl_easy_cleanup(t->easy);
    t->easy = nullptr;
    t->finished = true;
    if (err) t->error = std::move(err);
  }

  // Moves the thread's transfers on until `done()` holds.
  template <class Done>
  void RunUntil(const Done& done) {
    for (;;) {
      FinishAborted();
      if (done()) return;
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
        if (m->msg != CURLMSG_DONE) continue;
        auto it = active.find(m->easy_handle);
        if (it == active.end()) continue;
        std::shared_ptr<HTTPTransfer> t = it->second;
        Finish(t, Failure(*t, m->data.result));
      }
      if (done()) return;
      curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
  }

 private:
  static std::optional<HTTPError> Failure(const HTTPTransfer& t, CURLcode code) {
    if (t.headerOverflow) {
      return HTTPError{HTTPErrorKind::kNetwork, "invalid http response",
                       "Invalid HTTP response: headers larger than 1 MiB"};
    }
    if (code == CURLE_OK) return std::nullopt;
    HTTPError err = ErrorFromCurl(t.easy, code, t.errbuf, t.headersDone, *t.tlsHook.leaf);
    // Through a proxy, the only connection the client opens itself is the one to it.
    err.ProxyUnreachable =
        t.explicitProxy && (code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT);
    return err;
  }

  void FinishAborted() {
    std::vector<std::shared_ptr<HTTPTransfer>> aborted;
    for (const auto& [easy, t] : active) {
      if (t->abortPosted.load(std::memory_order_acquire)) aborted.push_back(t);
    }
    for (const std::shared_ptr<HTTPTransfer>& t : aborted) {
      std::optional<HTTPError> err;
      {
        std::lock_guard lock(t->abortMu);
        err = t->abortError;
      }
      Finish(t, std::move(err));
    }
  }
};

void HTTPTransfer::PostAbort(HTTPError err) {
  {
    std::lock_guard lock(abortMu);
    if (!abortError) abortError = std::move(err);
  }
  abortPosted.store(true, std::memory_order_release);
  curl_multi_wakeup(driver->multi);
}

// The client's shared state: settings, the share handle and one driver per
// requesting thread (made on its first request, kept until the client goes).
struct HTTPCore {
  long timeoutMs = 0;
  SiteRule onSite;
  OriginAccess access;
  std::vector<HTTPHeader> siteHeaders;  // the settings' lines, checked
  std::string authUser, authPassword;
  std::unique_ptr<RequestPacer> pacer;
  std::atomic<bool> proxyUnreachable{false};
  std::shared_ptr<const ExtraRoots> extraRoots;  // of CAFile; none when it is empty
  long connectionsPerThread = 1;
  ProxyConfig proxy;
  CURLSH* share = nullptr;
  std::mutex shareMu[CURL_LOCK_DATA_LAST];
  std::mutex driversMu;
  std::unordered_map<std::thread::id, std::unique_ptr<TransferDriver>> drivers;

  explicit HTTPCore(const std::vector<std::string>& seeds) : access(seeds) {
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~HTTPCore() {
    // The password leaves memory when the run's client goes.
    std::fill(authPassword.begin(), authPassword.end(), '\0');
    drivers.clear();
    curl_share_cleanup(share);
  }

  // The driver of the calling thread. A thread that ended leaves its driver (and its
  // idle connections) to a later thread that is given the same id.
  TransferDriver& DriverOfThisThread() {
    std::lock_guard lock(driversMu);
    std::unique_ptr<TransferDriver>& d = drivers[std::this_thread::get_id()];
    if (!d) d = std::make_unique<TransferDriver>(connectionsPerThread);
    return *d;
  }

  static void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<HTTPCore*>(user)->shareMu[data].lock();
  }
  static void UnlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<HTTPCore*>(user)->shareMu[data].unlock();
  }
};

}  // namespace detail

namespace {

using detail::HTTPTransfer;

// Collects the header lines of each response; at the blank line that ends the first
// non-1xx header block, records status, headers and TLS facts for the response.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HTTPTransfer*>(user);
  size_t len = size * count;
  std::string_view line = TrimASCIISpace(std::string_view(data, len));
  if (t->headersDone) return len;  // trailers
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
    t->pending.push_back(HTTPHeader{std::string(TrimASCIISpace(line.substr(0, colon))),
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
  t->status = code;
  t->version = version == CURL_HTTP_VERSION_2_0 ? 20 : version == CURL_HTTP_VERSION_1_0 ? 10 : 11;
  t->headers = std::move(t->pending);
  t->pending.clear();
  t->tls = t->https;
  t->notAfter = notAfter;
  t->headersAt = std::chrono::steady_clock::now();
  t->headersDone = true;
  return len;
}

// Takes body bytes while the reader still wants some; otherwise pauses the transfer
// (curl keeps the chunk and hands it over again on resume).
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HTTPTransfer*>(user);
  size_t len = size * count;
  if (t->delivered + t->buf.size() >= t->want) {
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // Room for the whole announced body at once, so it is not copied as it grows.
  if (t->buf.empty() && t->delivered == 0) {
    curl_off_t length = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0) t->buf.reserve(std::min(static_cast<std::size_t>(length), t->want) + 1);
  }
  t->buf.append(data, len);
  return len;
}

}  // namespace

HTTPResponse::HTTPResponse() = default;
HTTPResponse::HTTPResponse(HTTPResponse&&) noexcept = default;

HTTPResponse& HTTPResponse::operator=(HTTPResponse&& o) noexcept {
  if (this != &o) {
    Close();
    StatusCode = o.StatusCode;
    HTTPVersion = o.HTTPVersion;
    Headers = std::move(o.Headers);
    TLS = o.TLS;
    CertNotAfter = o.CertNotAfter;
    HeadersAt = o.HeadersAt;
    SlotWait = o.SlotWait;
    SentLogin = o.SentLogin;
    Body = std::move(o.Body);
    BodyComplete = o.BodyComplete;
    BodyError = std::move(o.BodyError);
    core_ = std::move(o.core_);
    xfer_ = std::move(o.xfer_);
  }
  return *this;
}

HTTPResponse::~HTTPResponse() {
  Close();
}

std::optional<std::string_view> HTTPResponse::Header(std::string_view name) const {
  for (const HTTPHeader& h : Headers) {
    if (EqualsIgnoreCaseASCII(h.Name, name)) return std::string_view(h.Value);
  }
  return std::nullopt;
}

void HTTPResponse::ReadBody(std::size_t cap) {
  if (!xfer_) return;
  HTTPTransfer& t = *xfer_;
  for (;;) {
    if (Body.empty() && !t.buf.empty() && t.buf.size() <= cap) {
      t.delivered += t.buf.size();
      Body.swap(t.buf);
    } else if (!t.buf.empty() && Body.size() < cap) {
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
    // The prefetch target may lie far beyond this read; the wait ends as soon as this
    // read's own bytes are in, so a short read of a slow body returns early.
    const std::size_t enough = t.delivered + (cap - Body.size());
    t.want = std::max(t.want, enough);
    if (t.paused) {
      t.paused = false;
      curl_easy_pause(t.easy, CURLPAUSE_CONT);
    }
    t.driver->RunUntil(
        [&] { return t.finished || t.paused || t.delivered + t.buf.size() >= enough; });
  }
}

void HTTPResponse::Close() {
  if (!xfer_) return;
  xfer_->onCancel.Reset();
  if (!xfer_->finished) {
    xfer_->driver->Finish(xfer_, HTTPError{HTTPErrorKind::kCanceled, "response closed"});
  }
  xfer_.reset();
  core_.reset();
}

HTTPClient::HTTPClient(std::shared_ptr<detail::HTTPCore> core) : core_(std::move(core)) {}
HTTPClient::~HTTPClient() = default;

std::expected<HTTPResponse, HTTPError> HTTPClient::Do(const Context& ctx, const HTTPRequest& req) {
  if (ContextError e = ctx.Err(); e != ContextError::kNone)
    return std::unexpected(ContextFailure(e));
  std::optional<URL> u = ParseURL(req.URL);
  bool http = u && EqualsIgnoreCaseASCII(u->scheme, "http");
  bool https = u && EqualsIgnoreCaseASCII(u->scheme, "https");
  if (!u || (!http && !https) || u->host.empty()) {
    return std::unexpected(
        HTTPError{HTTPErrorKind::kInvalidRequest, "invalid URL \"" + req.URL + "\""});
  }
  for (const HTTPHeader& h : req.Headers) {
    if (auto checked = CheckHeader(h.Name, h.Value); !checked) {
      return std::unexpected(HTTPError{HTTPErrorKind::kInvalidRequest, checked.error().Text()});
    }
  }
  const detail::HTTPCore& core = *core_;
  const bool onSite = core.onSite && core.onSite(req.URL);
  std::chrono::steady_clock::duration slotWait{};
  if (onSite && core.pacer) {
    const auto waitFrom = std::chrono::steady_clock::now();
    ContextError e = core.pacer->Wait(ctx);
    slotWait = std::chrono::steady_clock::now() - waitFrom;
    if (e != ContextError::kNone) {
      HTTPError err = ContextFailure(e);
      err.SlotWait = slotWait;
      return std::unexpected(std::move(err));
    }
  }
  const bool withAccess = !req.OffSite && core.access.Allows(req.URL);
  auto t = std::make_shared<HTTPTransfer>();
  t->https = https;
  t->want = req.BodyPrefetch;
  CURL* e = curl_easy_init();
  if (e == nullptr)
    return std::unexpected(HTTPError{HTTPErrorKind::kNetwork, "cannot start request"});
  t->easy = e;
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
  if (EqualsIgnoreCaseASCII(req.Method, "HEAD")) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  t->tlsHook.roots = core.extraRoots;
  detail::ApplyPlatformTLS(e, &t->tlsHook, core.access.Allows(req.URL));

  const ProxyConfig& p = core.proxy;
  if (p.explicitProxy) {
    t->explicitProxy = true;
    curl_easy_setopt(e, CURLOPT_PROXY, p.proxy.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  } else {
    curl_easy_setopt(e, CURLOPT_PROXY, (https ? p.httpsProxy : p.httpProxy).c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, p.noProxy.c_str());
  }

  auto addHeader = [&](const HTTPHeader& h) {
    std::string line = h.Name + (h.Value.empty() ? ";" : ": " + h.Value);
    t->headerList = curl_slist_append(t->headerList, line.c_str());
  };
  for (const HTTPHeader& h : req.Headers) {
    const bool replaced =
        withAccess &&
        std::any_of(core.siteHeaders.begin(), core.siteHeaders.end(),
                    [&](const HTTPHeader& c) { return EqualsIgnoreCaseASCII(c.Name, h.Name); });
    if (!replaced) addHeader(h);
  }
  if (withAccess) {
    for (const HTTPHeader& h : core.siteHeaders)
      addHeader(h);
    if (!core.authUser.empty()) {
      curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(e, CURLOPT_USERNAME, core.authUser.c_str());
      curl_easy_setopt(e, CURLOPT_PASSWORD, core.authPassword.c_str());
    }
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);

  t->driver = &core_->DriverOfThisThread();
  auto failed = [&](HTTPError err) {
    err.SlotWait = slotWait;
    if (err.ProxyUnreachable) core_->proxyUnreachable.store(true);
    return std::unexpected(std::move(err));
  };
  if (!t->driver->Add(t)) return failed(HTTPError{HTTPErrorKind::kNetwork, "cannot start request"});
  std::weak_ptr<detail::HTTPCore> weakCore = core_;
  std::weak_ptr<HTTPTransfer> weakXfer = t;
  Context bound = ctx;
  t->onCancel = ctx.OnDone([weakCore, weakXfer, bound] {
    auto c = weakCore.lock();
    auto x = weakXfer.lock();
    if (c && x) x->PostAbort(ContextFailure(bound.Err()));
  });

  t->driver->RunUntil([&] { return t->headersDone || t->finished; });
  if (!t->headersDone) {
    t->onCancel.Reset();
    return failed(t->error.value_or(HTTPError{HTTPErrorKind::kNetwork, "invalid http response",
                                              "Invalid HTTP response: no headers"}));
  }
  HTTPResponse r;
  r.StatusCode = t->status;
  r.HTTPVersion = t->version;
  r.Headers = std::move(t->headers);
  r.TLS = t->tls;
  r.CertNotAfter = t->notAfter;
  r.HeadersAt = t->headersAt;
  r.SentLogin = withAccess && !core.authUser.empty();
  r.SlotWait = slotWait;
  r.core_ = core_;
  r.xfer_ = std::move(t);
  return r;
}

std::expected<HTTPResponse, HTTPError> HTTPClient::Fetch(const Context& ctx, const HTTPRequest& req,
                                                         std::size_t maxBody) {
  HTTPRequest whole = req;
  whole.BodyPrefetch = maxBody;
  auto r = Do(ctx, whole);
  if (r) {
    r->ReadBody(maxBody);
    r->Close();
  }
  return r;
}

void HTTPClient::NoteRedirect(std::string_view from, std::string_view to) {
  core_->access.NoteRedirect(from, to);
}

std::optional<apperr::Error> HTTPClient::ProxyFailure() const {
  if (!core_->proxyUnreachable.load()) return std::nullopt;
  return apperr::Error{std::string(apperr::kProxyUnreachable),
                       "could not reach the proxy " + core_->proxy.shown};
}

namespace {

// Largest CA file read.
constexpr std::size_t kMaxCAFileBytes = 1 << 20;

std::expected<std::shared_ptr<const detail::ExtraRoots>, apperr::Error> loadCAFile(
    const std::string& path) {
  if (path.empty()) return nullptr;
  auto text = ReadWholeFile(PathFromUTF8(path), kMaxCAFileBytes);
  if (!text) return std::unexpected(apperr::WithReason(apperr::kReadFile, text.error().Detail));
  auto roots = detail::LoadExtraRoots(*text);
  if (!roots)
    return std::unexpected(apperr::WithReason(apperr::kReadFile, path + ": " + roots.error()));
  return *roots;
}

}  // namespace

std::expected<void, apperr::Error> CheckCAFile(const std::string& path) {
  auto roots = loadCAFile(path);
  if (!roots) return std::unexpected(std::move(roots.error()));
  return {};
}

std::expected<std::unique_ptr<HTTPClient>, apperr::Error> NewHTTPClient(
    const Settings& settings, SiteRule onSite, const std::vector<std::string>& seeds) {
  auto extraRoots = loadCAFile(settings.CAFile);
  if (!extraRoots) return std::unexpected(std::move(extraRoots.error()));
  std::vector<HTTPHeader> siteHeaders;
  for (const std::string& line : settings.RequestHeaders) {
    auto h = ParseHeaderLine(line);
    if (!h) return std::unexpected(std::move(h.error()));
    siteHeaders.push_back(HTTPHeader{std::move(h->Name), std::move(h->Value)});
  }
  if (auto checked = CheckProxyURL(settings.ProxyURL); !checked)
    return std::unexpected(std::move(checked.error()));
  ProxyConfig proxy;
  std::string_view configured = TrimASCIISpace(settings.ProxyURL);
  if (!configured.empty()) {
    proxy.explicitProxy = true;
    proxy.proxy = std::string(configured);
    if (std::optional<URL> u = ParseURL(configured)) proxy.shown = Origin(*u);
    // Host names go to a SOCKS5 proxy unresolved, so no lookup leaves this machine
    // around the proxy; curl's socks5h:// scheme does that (its scheme overrides
    // CURLOPT_PROXYTYPE, hence the rewrite).
    constexpr std::string_view kSocks5 = "socks5";
    if (StartsWithIgnoreCaseASCII(configured, "socks5://")) {
      proxy.proxy = "socks5h" + proxy.proxy.substr(kSocks5.size());
    }
  } else {
    proxy.httpProxy = EnvFirst("HTTP_PROXY", "http_proxy");
    proxy.httpsProxy = EnvFirst("HTTPS_PROXY", "https_proxy");
    proxy.noProxy = EnvFirst("NO_PROXY", "no_proxy");
  }
  static std::once_flag curlInit;
  std::call_once(curlInit, [] {
    detail::PrepareProcessForTransfers();
    curl_global_init(CURL_GLOBAL_ALL);
  });

  auto core = std::make_shared<detail::HTTPCore>(seeds);
  core->timeoutMs = static_cast<long>(settings.TimeoutSec) * 1000;
  core->proxy = std::move(proxy);
  core->extraRoots = std::move(*extraRoots);
  core->onSite = std::move(onSite);
  core->siteHeaders = std::move(siteHeaders);
  core->authUser = settings.AuthUser;
  core->authPassword = settings.AuthPassword;
  if (settings.MaxRPS > 0) core->pacer = std::make_unique<RequestPacer>(settings.MaxRPS);
  // The idle pool is split over the workers, each of which requests on its own thread.
  core->connectionsPerThread =
      std::max<long>(1, kMaxIdleConnections / std::max<int64_t>(settings.Workers, 1));
  return std::unique_ptr<HTTPClient>(new HTTPClient(std::move(core)));
}

}  // namespace spider
