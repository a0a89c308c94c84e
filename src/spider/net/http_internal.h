// Pieces of the HTTP client shared between its source files: the translation of a
// curl failure into an HTTPError, and the platform's TLS and socket specifics.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "spider/net/http.h"

namespace spider::detail {

// What an operating-system socket error number means for classification.
enum class OsError {
  kNone,
  kRefused,
  kReset,
  kTimedOut,
  kNetUnreachable,
  kHostUnreachable,
  kBrokenPipe,
  kOther
};

// The kind of the socket error `code` (errno, or a WinSock code on Windows).
OsError ClassifyOsError(long code);

// The validity dates of the leaf certificate a server presented, recorded during the
// handshake (before and whatever the verdict), where the platform lets us read them.
struct PresentedLeaf {
  std::optional<std::chrono::system_clock::time_point> notBefore;
  std::optional<std::chrono::system_clock::time_point> notAfter;
};

// The failure of a finished transfer, from curl's code, the socket error
// (CURLINFO_OS_ERRNO), the proxy's verdict (CURLINFO_PROXY_ERROR) and, for
// certificates, the TLS library's; never from the host or URL. `errbuf` is the
// transfer's CURLOPT_ERRORBUFFER; `inBody` tells a failure while the body was read
// (where a refused coding means an undecodable body) from one before the headers.
HTTPError ErrorFromCurl(CURL* easy, CURLcode code, const char* errbuf, bool inBody,
                        const PresentedLeaf& leaf);

// Why certificate verification failed, as the TLS library reports it.
enum class CertProblem { kUnknown, kExpired, kNotYetValid, kUntrusted, kNameMismatch };

// The problem of a transfer that failed with CURLE_PEER_FAILED_VERIFICATION: OpenSSL's
// verify result on POSIX, the Schannel status or chain trust error named in `errbuf`
// on Windows.
CertProblem VerifyProblem(CURL* easy, const char* errbuf);

// True when a failed handshake's error (`errbuf`) shows that the server answered the
// TLS hello in plain text, as an HTTP server on an http port does (OpenSSL only:
// Schannel reports no such difference).
bool PeerAnsweredPlainHTTP(const char* errbuf);

// Expiry of the leaf certificate of the TLS connection `easy` is using right now.
// Only valid while the transfer runs (call it from a header or write callback): it
// also works on a reused keep-alive connection, where the certificate chain info of
// CURLINFO_CERTINFO is empty.
std::optional<std::chrono::system_clock::time_point> LeafCertNotAfter(CURL* easy);

// CA certificates a run trusts beside the platform's roots, in the platform's form.
struct ExtraRoots;

// Reads the CA certificates of a PEM text; fails with a sentence when it holds none
// or one does not parse.
std::expected<std::shared_ptr<const ExtraRoots>, std::string> LoadExtraRoots(
    const std::string& pem);

// Sets the platform's trust options on a new handle: on POSIX the roots named by
// SSL_CERT_FILE / SSL_CERT_DIR when set (the usual OpenSSL convention), else curl's
// system bundle; on Windows the Windows store with best-effort revocation checks.
// Where the platform allows (OpenSSL), the handshake records the presented leaf's
// dates into `leaf`, which must outlive the request's connection phase; the record
// never changes the verdict. `tls` is the transfer's hook data, which must outlive the
// request's connection phase. Its `roots`, when set, are trusted too: on OpenSSL added
// to the store of every connection; on Schannel, which libcurl lets verify against a
// given file only in place of the Windows store, for the seeds' origins (`seedOrigin`)
// only, in place of the store.
struct TLSHook {
  std::shared_ptr<PresentedLeaf> leaf = std::make_shared<PresentedLeaf>();
  std::shared_ptr<const ExtraRoots> roots;
};
void ApplyPlatformTLS(CURL* easy, TLSHook* tls, bool seedOrigin);

// Prepares the process once before its first transfer. Transfers set CURLOPT_NOSIGNAL
// (they run on many threads), so libcurl leaves SIGPIPE alone; on POSIX a TLS write to a
// peer that has closed the connection would then end the process, so the signal is
// ignored there and the write fails with EPIPE instead. Nothing to do on Windows.
void PrepareProcessForTransfers();

}  // namespace spider::detail
