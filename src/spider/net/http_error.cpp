#include <chrono>
#include <cstdio>
#include <string>

#include "spider/base/ascii.h"
#include "spider/net/http_internal.h"

namespace spider::detail {

namespace {

// Every text made here is built from the failure alone (curl's code, the socket
// error, the TLS library's verdict), never from the host or URL, so that the
// classification's substring tests see the kind of failure and nothing else. The
// library's own wording, which may name the host, goes only into a Reason.

bool Contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// `what` with its first letter in lower case, to follow a colon.
std::string AfterColon(std::string_view what) {
  std::string out(what);
  if (!out.empty()) out[0] = LowerASCIIChar(out[0]);
  return out;
}

HTTPError Net(std::string text) {
  return {HTTPErrorKind::kNetwork, std::move(text)};
}

// A host that answered with something that is not HTTP: class NET, and a reason that
// says what came back in the library's words.
HTTPError Protocol(std::string_view what) {
  HTTPError e = Net("invalid http response");
  e.Reason = "Invalid HTTP response: " + AfterColon(what);
  return e;
}

// A body whose content or transfer coding (`coding`) cannot be decoded.
HTTPError Undecodable(std::string_view coding, std::string_view what) {
  return {HTTPErrorKind::kUndecodable, "undecodable body: " + std::string(coding),
          AfterColon(what)};
}

// "YYYY-MM-DD" of `t` in UTC.
std::string DateUTC(std::chrono::system_clock::time_point t) {
  std::chrono::year_month_day ymd(std::chrono::floor<std::chrono::days>(t));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

// A certificate that failed verification, with the reason in a sentence and, for an
// expired one, its expiry so that the record can show the days since.
HTTPError CertificateFailure(CertProblem problem, const PresentedLeaf& leaf) {
  HTTPError e = Net("tls: failed to verify certificate: x509");
  const std::string prefix = "SSL/TLS certificate error: ";
  switch (problem) {
    case CertProblem::kExpired:
      e.Reason = prefix + "certificate expired";
      if (leaf.notAfter) e.Reason += " on " + DateUTC(*leaf.notAfter);
      e.CertNotAfter = leaf.notAfter;
      break;
    case CertProblem::kNotYetValid:
      e.Reason = prefix + "certificate not valid yet";
      if (leaf.notBefore) e.Reason += " (valid from " + DateUTC(*leaf.notBefore) + ")";
      break;
    case CertProblem::kUntrusted:
      e.Reason = prefix + "certificate issuer not trusted";
      break;
    case CertProblem::kNameMismatch:
      e.Reason = prefix + "certificate does not match the host name";
      break;
    case CertProblem::kUnknown:
      break;
  }
  return e;
}

HTTPError FromOs(OsError os, const std::string& op) {
  switch (os) {
    case OsError::kRefused:
      return Net(op + ": connection refused");
    case OsError::kReset:
      return Net(op + ": connection reset by peer");
    case OsError::kTimedOut:
      return {HTTPErrorKind::kTimeout, op + ": i/o timeout"};
    case OsError::kNetUnreachable:
      return Net(op + ": network is unreachable");
    case OsError::kHostUnreachable:
      return Net(op + ": no route to host");
    case OsError::kBrokenPipe:
      return Net(op + ": broken pipe");
    case OsError::kNone:
    case OsError::kOther:
      break;
  }
  return Net(op + ": failed");
}

HTTPError FromProxy(CURL* easy) {
  long px = CURLPX_OK;
  curl_easy_getinfo(easy, CURLINFO_PROXY_ERROR, &px);
  switch (px) {
    case CURLPX_REPLY_CONNECTION_REFUSED:
      return Net("socks connect: connection refused");
    case CURLPX_RESOLVE_HOST:
      return Net("socks connect: lookup: no such host");
    case CURLPX_REPLY_HOST_UNREACHABLE:
      return Net("socks connect: host unreachable");
    case CURLPX_REPLY_NETWORK_UNREACHABLE:
      return Net("socks connect: network is unreachable");
    case CURLPX_REPLY_TTL_EXPIRED:
      return {HTTPErrorKind::kTimeout, "socks connect: i/o timeout"};
    case CURLPX_CLOSED:
      return Net("proxyconnect: unexpected EOF");
    default:
      break;
  }
  return Net("proxyconnect: failed (proxy error " + std::to_string(px) + ")");
}

}  // namespace

HTTPError ErrorFromCurl(CURL* easy, CURLcode code, const char* errbuf, bool inBody,
                        const PresentedLeaf& leaf) {
  long osErrno = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
  OsError os = ClassifyOsError(osErrno);
  std::string detail = errbuf && errbuf[0] ? errbuf : curl_easy_strerror(code);
  std::string lowDetail = LowerASCII(detail);
  bool eof = Contains(lowDetail, "unexpected eof") || Contains(lowDetail, "ssl_error_syscall");
  bool osFailure = os != OsError::kNone && os != OsError::kOther;

  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return Net("dial tcp: lookup: no such host");
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Net("proxyconnect tcp: lookup proxy: no such host");
    case CURLE_COULDNT_CONNECT:
      return FromOs(os, "dial tcp");
    case CURLE_OPERATION_TIMEDOUT: {
      // Past the connection and its TLS handshake, the time ran out waiting for the
      // answer: the request itself timed out.
      curl_off_t pretransfer = 0;
      curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      if (pretransfer > 0)
        return {HTTPErrorKind::kTimeout, "request: i/o timeout", "Request timed out"};
      return {HTTPErrorKind::kTimeout, "connect: i/o timeout"};
    }
    case CURLE_PEER_FAILED_VERIFICATION:
      return CertificateFailure(VerifyProblem(easy, errbuf), leaf);
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
      return Net("tls: certificate problem");
    case CURLE_SSL_CONNECT_ERROR: {
      // A peer that hangs up during the handshake is a reset, not a TLS fault.
      if (os == OsError::kReset) return FromOs(os, "read tcp");
      if (eof) return Net("read tcp: unexpected EOF during handshake");
      HTTPError e = Net("tls: handshake failed");
      if (PeerAnsweredPlainHTTP(errbuf)) {
        e.Reason = "SSL/TLS handshake failed: the server answered in plain HTTP (try http://)";
      }
      return e;
    }
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return Net("tls: failed");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: {
      std::string op = code == CURLE_RECV_ERROR ? "read tcp" : "write tcp";
      if (osFailure) return FromOs(os, op);
      if (eof) return Net(op + ": unexpected EOF");
      if (Contains(lowDetail, "ssl") || Contains(lowDetail, "tls")) return Net("tls: failed");
      // No socket or TLS fault: curl refused what the peer sent (headers too large,
      // a malformed chunk size).
      if (code == CURLE_RECV_ERROR) {
        return inBody ? Undecodable("transfer coding", detail) : Protocol(detail);
      }
      return Net(op + ": failed");
    }
    case CURLE_GOT_NOTHING:
      return Net("read tcp: server closed the connection: EOF");
    case CURLE_PARTIAL_FILE:
      return Net("read tcp: unexpected EOF in body");
    case CURLE_PROXY:
      return FromProxy(easy);
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The URL was checked before the request, so this is the answer's protocol:
      // curl's "Received HTTP/0.9" or an unknown HTTP version.
      return Protocol(detail);
    case CURLE_WEIRD_SERVER_REPLY:
      return Protocol(detail);
    case CURLE_OUT_OF_MEMORY:
      // curl caps one header line; a longer one ends the transfer this way.
      if (!inBody) return Protocol("header line too long");
      break;
#if LIBCURL_VERSION_NUM >= 0x080600
    case CURLE_TOO_LARGE:
      return Protocol(detail);
#endif
    case CURLE_BAD_CONTENT_ENCODING:
      return Undecodable("content coding", detail);
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return Net("http2: stream error");
    default:
      break;
  }
  return Net("request failed: curl error " + std::to_string(static_cast<int>(code)));
}

}  // namespace spider::detail
