// The HTTP client of a run, over libcurl. One client serves every worker and fetcher
// of the run at once: it never follows redirects, verifies certificates against the
// system roots (TLS 1.2 or later), negotiates HTTP/2 through ALPN, asks for gzip and
// decodes it (so every size is in decoded bytes), keeps no cookies, pools keep-alive
// connections, and goes through the configured proxy or the environment's.
//
// Requests are bound to a Context: cancelling it aborts the request in flight, also
// while its body is being read, within a few milliseconds.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "spider/base/context.h"
#include "spider/base/settings.h"
#include "spider/net/origin_access.h"

namespace spider {

// What ended a request that produced no response (or a body read part-way).
enum class HTTPErrorKind {
  kCanceled,          // the request's context was cancelled
  kDeadlineExceeded,  // the request's context passed its deadline
  kTimeout,           // a time limit of the client ran out (connect, TLS, overall)
  kInvalidRequest,    // the request could not be built: malformed URL, not http(s)
  kNetwork,           // any other failure: DNS, refused, TLS, reset, protocol...
  kUndecodable,       // the body's coding could not be decoded; Text names which:
                      // "undecodable body: content coding" or "...: transfer coding"
};

// A failed request. `Text` is made from the kind of failure alone (never from the
// host or URL), in stable English key words that substring tests can classify: an
// unknown host says "no such host", a closed port "connection refused", a certificate
// or handshake problem "tls" (and "certificate" / "x509" for verification), a reset
// or early close "reset by peer" or "eof", a time limit "timeout", an answer that is
// not HTTP "invalid http response". Context errors carry ContextErrorText.
struct HTTPError {
  HTTPError() = default;
  HTTPError(HTTPErrorKind kind, std::string text, std::string reason = {})
      : Kind(kind), Text(std::move(text)), Reason(std::move(reason)) {}

  HTTPErrorKind Kind = HTTPErrorKind::kNetwork;
  std::string Text;
  // A sentence for the user when the class alone does not say what happened ("Invalid
  // HTTP response: nul byte in header", why a certificate failed); else empty.
  std::string Reason;
  // Expiry of the certificate that failed verification, when it could be read.
  std::optional<std::chrono::system_clock::time_point> CertNotAfter;
  // How long the request waited for its slot under the rate limit before it was sent.
  std::chrono::steady_clock::duration SlotWait{};
  // The configured proxy could not be resolved or connected to.
  bool ProxyUnreachable = false;
};

struct HTTPHeader {
  std::string Name;   // as sent by the peer (case kept)
  std::string Value;  // surrounding white space removed
};

// One request. The client adds its transport headers (Host, Accept-Encoding, ...);
// `Headers` replace same-named defaults such as Accept and User-Agent.
struct HTTPRequest {
  std::string Method = "GET";  // "GET" or "HEAD"
  std::string URL;             // absolute http:// or https:// URL
  std::vector<HTTPHeader> Headers;
  // Body bytes taken from the network before the reader asks for any. A reader that
  // will read the whole body sets its cap here, so the body streams in without a
  // pause; the small default lets a short redirect or error body finish (leaving
  // the connection to the pool) while bounding what a discarded body costs.
  std::size_t BodyPrefetch = 4096;
  // A request about another site's page (an external-link check): it never carries
  // the audited site's custom headers or credentials, even when its host is the
  // site's own.
  bool OffSite = false;
};

// Tells whether an absolute URL belongs to the audited site (the crawl's same-site
// rule). Asked for every request, so every redirect hop is judged by its own host.
using SiteRule = std::function<bool(std::string_view url)>;

namespace detail {
struct HTTPCore;
struct HTTPTransfer;
}  // namespace detail

// A response whose headers have arrived. The body stays open until Close (or
// destruction): ReadBody pulls decoded bytes into `Body`. Closing before the end of
// the body drops the connection; a body read to its end leaves the connection to the
// pool. The network is read while ReadBody runs (and while Do waits for the
// headers), on the calling thread, so a response is read and closed on the thread
// that made its request. Move-only.
class HTTPResponse {
 public:
  int64_t StatusCode = 0;
  int HTTPVersion = 0;              // 10, 11 or 20
  std::vector<HTTPHeader> Headers;  // of the final (non-1xx) response, in order
  bool TLS = false;                 // came over a TLS connection
  // Expiry of the leaf certificate the server presented on that connection (also on
  // a reused keep-alive connection); empty when not TLS or no certificate was seen.
  std::optional<std::chrono::system_clock::time_point> CertNotAfter;
  // When the headers of this response had arrived.
  std::chrono::steady_clock::time_point HeadersAt;
  bool SentLogin = false;  // the request carried the run's HTTP Basic log-in
  // How long the request waited for its slot under the rate limit before it was sent.
  std::chrono::steady_clock::duration SlotWait{};

  std::string Body;                    // decoded bytes read so far
  bool BodyComplete = false;           // the end of the body has been reached
  std::optional<HTTPError> BodyError;  // why reading stopped early, if it failed

  HTTPResponse();
  HTTPResponse(HTTPResponse&&) noexcept;
  HTTPResponse& operator=(HTTPResponse&&) noexcept;
  ~HTTPResponse();

  // The first value of header `name` (ASCII case-insensitive), or nullopt.
  std::optional<std::string_view> Header(std::string_view name) const;

  // Reads until `Body` holds `cap` bytes, the body ends, or reading fails (then
  // `BodyError` is set and the bytes read so far stay in `Body`). Bytes beyond `cap`
  // are never stored. Blocks; ends early when the request's context ends.
  void ReadBody(std::size_t cap);

  // Releases the transfer; an unfinished body is abandoned. Idempotent.
  void Close();

 private:
  friend class HTTPClient;
  std::shared_ptr<detail::HTTPCore> core_;
  std::shared_ptr<detail::HTTPTransfer> xfer_;
};

class HTTPClient {
 public:
  ~HTTPClient();
  HTTPClient(const HTTPClient&) = delete;
  HTTPClient& operator=(const HTTPClient&) = delete;

  // Sends `req` and waits for the response headers (1xx answers are skipped). The
  // body is left unread in the returned response. A header that CheckHeader refuses
  // fails the request with kInvalidRequest before anything is sent. Requests to the
  // audited site wait for their slot under the rate limit first. Safe to call from
  // many threads.
  std::expected<HTTPResponse, HTTPError> Do(const Context& ctx, const HTTPRequest& req);

  // Do with BodyPrefetch = maxBody, then ReadBody(maxBody), then Close: the simple
  // form for small documents. A failing body read is reported in the response's
  // BodyError, not as an error.
  std::expected<HTTPResponse, HTTPError> Fetch(const Context& ctx, const HTTPRequest& req,
                                               std::size_t maxBody);

  // Tells the client that a redirect from `from` to `to` is about to be followed, so
  // that the headers and log-in go on to `to` when OriginAccess allows it.
  void NoteRedirect(std::string_view from, std::string_view to);

  // Once a request failed because the configured proxy could not be reached: the
  // error (apperr::kProxyUnreachable) naming the proxy without its user information;
  // before that, nullopt. A run ends on it instead of recording every page as dead.
  std::optional<apperr::Error> ProxyFailure() const;

 private:
  friend std::expected<std::unique_ptr<HTTPClient>, apperr::Error> NewHTTPClient(
      const Settings& settings, SiteRule onSite, const std::vector<std::string>& seeds);
  explicit HTTPClient(std::shared_ptr<detail::HTTPCore> core);
  std::shared_ptr<detail::HTTPCore> core_;
};

// Makes the client for one run from normalised settings: TimeoutSec is the overall,
// connect and TLS handshake limit of every request; the 256 idle keep-alive
// connections are shared out over Workers requesting threads; ProxyURL (trimmed)
// names the proxy for every request (http:// with CONNECT for https targets, https://,
// socks5://, socks5h://), or, when empty, the environment's HTTP_PROXY, HTTPS_PROXY and
// NO_PROXY (upper or lower case) apply. Fails with CheckProxyURL's error when it
// refuses ProxyURL.
//
// Requests whose URL `onSite` accepts belong to the audited site and all together keep
// to MaxRPS; an empty rule accepts no URL. Requests to the origins OriginAccess trusts
// for `seeds` carry the RequestHeaders lines (replacing same-named headers of the
// request) and, when AuthUser is set, HTTP Basic credentials, unless the request is
// OffSite; no other origin ever sees them. Fails with ParseHeaderLine's error for the
// first header line that it refuses, and with CheckCAFile's error for CAFile. The CA
// file's certificates are trusted beside the system's (see ApplyPlatformTLS for
// Windows, where they serve the seeds' origins only).
// Checks Settings::CAFile: empty, or a readable file of PEM CA certificates. Fails with
// apperr::kReadFile naming the file and what is wrong with it.
[[nodiscard]] std::expected<void, apperr::Error> CheckCAFile(const std::string& path);

[[nodiscard]] std::expected<std::unique_ptr<HTTPClient>, apperr::Error> NewHTTPClient(
    const Settings& settings, SiteRule onSite = {}, const std::vector<std::string>& seeds = {});

}  // namespace spider
