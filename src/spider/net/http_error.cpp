#include <string>

#include "spider/net/http_internal.h"

namespace spider::detail {

namespace {

bool Contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

HttpError Net(std::string text) {
  return {HttpErrorKind::kNetwork, std::move(text)};
}

// A socket failure while talking to `where`, worded so that the classification's
// substring tests see the kind of failure and nothing else.
HttpError FromOs(OsError os, const std::string& op, const std::string& where) {
  switch (os) {
    case OsError::kRefused:
      return Net(op + " " + where + ": connection refused");
    case OsError::kReset:
      return Net(op + " " + where + ": connection reset by peer");
    case OsError::kTimedOut:
      return {HttpErrorKind::kTimeout, op + " " + where + ": i/o timeout"};
    case OsError::kNetUnreachable:
      return Net(op + " " + where + ": network is unreachable");
    case OsError::kHostUnreachable:
      return Net(op + " " + where + ": no route to host");
    case OsError::kBrokenPipe:
      return Net(op + " " + where + ": broken pipe");
    case OsError::kNone:
    case OsError::kOther:
      break;
  }
  return Net(op + " " + where + ": failed");
}

HttpError FromProxy(CURL* easy, const std::string& detail, const std::string& host) {
  long px = CURLPX_OK;
  curl_easy_getinfo(easy, CURLINFO_PROXY_ERROR, &px);
  switch (px) {
    case CURLPX_REPLY_CONNECTION_REFUSED:
      return Net("socks connect " + host + ": connection refused");
    case CURLPX_RESOLVE_HOST:
      return Net("socks connect " + host + ": lookup " + host + ": no such host");
    case CURLPX_REPLY_HOST_UNREACHABLE:
      return Net("socks connect " + host + ": host unreachable");
    case CURLPX_REPLY_NETWORK_UNREACHABLE:
      return Net("socks connect " + host + ": network is unreachable");
    case CURLPX_REPLY_TTL_EXPIRED:
      return {HttpErrorKind::kTimeout, "socks connect " + host + ": i/o timeout"};
    case CURLPX_CLOSED:
      return Net("proxyconnect " + host + ": unexpected EOF");
    default:
      break;
  }
  return Net("proxyconnect " + host + ": " + detail);
}

}  // namespace

HttpError ErrorFromCurl(CURL* easy, CURLcode code, const char* errbuf, const std::string& host) {
  long osErrno = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
  OsError os = ClassifyOsError(osErrno);
  std::string detail = errbuf && errbuf[0] ? errbuf : curl_easy_strerror(code);
  std::string lowDetail = Lower(detail);
  bool eof = Contains(lowDetail, "unexpected eof") || Contains(lowDetail, "ssl_error_syscall");

  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return Net("dial tcp: lookup " + host + ": no such host");
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Net("proxyconnect tcp: lookup proxy: no such host");
    case CURLE_COULDNT_CONNECT:
      if (os != OsError::kNone && os != OsError::kOther) return FromOs(os, "dial tcp", host);
      return Net("dial tcp " + host + ": " + detail);
    case CURLE_OPERATION_TIMEDOUT:
      return {HttpErrorKind::kTimeout, "request to " + host + ": i/o timeout (" + detail + ")"};
    case CURLE_PEER_FAILED_VERIFICATION:
      return Net("tls: failed to verify certificate: x509: " + detail);
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
      return Net("tls: certificate problem: " + detail);
    case CURLE_SSL_CONNECT_ERROR:
      // A peer that hangs up during the handshake is a reset, not a TLS fault.
      if (os == OsError::kReset) return FromOs(os, "read tcp", host);
      if (eof) return Net("read tcp " + host + ": unexpected EOF during handshake");
      return Net("tls: handshake with " + host + " failed: " + detail);
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return Net("tls: " + detail);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: {
      std::string op = code == CURLE_RECV_ERROR ? "read tcp" : "write tcp";
      if (os != OsError::kNone && os != OsError::kOther) return FromOs(os, op, host);
      if (eof) return Net(op + " " + host + ": unexpected EOF");
      if (Contains(lowDetail, "ssl") || Contains(lowDetail, "tls")) return Net("tls: " + detail);
      return Net(op + " " + host + ": " + detail);
    }
    case CURLE_GOT_NOTHING:
      return Net("read tcp " + host + ": server closed the connection: EOF");
    case CURLE_PARTIAL_FILE:
      return Net("read tcp " + host + ": unexpected EOF in body");
    case CURLE_PROXY:
      return FromProxy(easy, detail, host);
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Net("unsupported protocol: " + detail);
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return Net("http2: stream error: " + detail);
    case CURLE_WEIRD_SERVER_REPLY:
      return Net("malformed HTTP response from " + host + ": " + detail);
    default:
      break;
  }
  return Net("request to " + host + " failed: " + detail);
}

}  // namespace spider::detail
