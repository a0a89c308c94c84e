#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "spider/net/http_internal.h"

namespace spider::detail {

OsError ClassifyOsError(long code) {
  switch (code) {
    case 0:
      return OsError::kNone;
    case ECONNREFUSED:
      return OsError::kRefused;
    case ECONNRESET:
    case ECONNABORTED:
      return OsError::kReset;
    case ETIMEDOUT:
      return OsError::kTimedOut;
    case ENETUNREACH:
    case ENETDOWN:
      return OsError::kNetUnreachable;
    case EHOSTUNREACH:
    case EHOSTDOWN:
      return OsError::kHostUnreachable;
    case EPIPE:
      return OsError::kBrokenPipe;
    default:
      return OsError::kOther;
  }
}

std::optional<std::chrono::system_clock::time_point> LeafCertNotAfter(CURL* easy) {
  const curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
    return std::nullopt;
  }
  X509* cert = SSL_get1_peer_certificate(static_cast<SSL*>(info->internals));
  if (cert == nullptr) return std::nullopt;
  std::optional<std::chrono::system_clock::time_point> out;
  std::tm tm{};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &tm) == 1) {
    out = std::chrono::system_clock::from_time_t(timegm(&tm));
  }
  X509_free(cert);
  return out;
}

void ApplyPlatformTLS(CURL* easy) {
  const char* file = std::getenv("SSL_CERT_FILE");
  if (file != nullptr && file[0] != '\0') curl_easy_setopt(easy, CURLOPT_CAINFO, file);
  const char* dir = std::getenv("SSL_CERT_DIR");
  if (dir != nullptr && dir[0] != '\0') curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
}

}  // namespace spider::detail
