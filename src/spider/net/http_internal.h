// Pieces of the HTTP client shared between its source files: the translation of a
// curl failure into an HttpError, and the platform's TLS and socket specifics.
#pragma once

#include <curl/curl.h>

#include <chrono>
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

// The failure of a finished transfer. `host` names the target in the text; `proxy`
// tells a proxy's own failure from the target's. Reads CURLINFO_OS_ERRNO and
// CURLINFO_PROXY_ERROR from `easy`; `errbuf` is the transfer's CURLOPT_ERRORBUFFER.
HttpError ErrorFromCurl(CURL* easy, CURLcode code, const char* errbuf, const std::string& host);

// Expiry of the leaf certificate of the TLS connection `easy` is using right now.
// Only valid while the transfer runs (call it from a header or write callback): it
// also works on a reused keep-alive connection, where the certificate chain info of
// CURLINFO_CERTINFO is empty.
std::optional<std::chrono::system_clock::time_point> LeafCertNotAfter(CURL* easy);

// Sets the platform's trust options on a new handle: on POSIX the roots named by
// SSL_CERT_FILE / SSL_CERT_DIR when set (the usual OpenSSL convention), else curl's
// system bundle; on Windows the Windows store with best-effort revocation checks.
void ApplyPlatformTLS(CURL* easy);

}  // namespace spider::detail
