#include <winsock2.h>

#include <windows.h>
#define SECURITY_WIN32

#include <schannel.h>
#include <security.h>
#include <sspi.h>
#include <wincrypt.h>

#include <cstring>

#include "spider/net/http_internal.h"

namespace spider::detail {

OsError ClassifyOsError(long code) {
  switch (code) {
    case 0:
      return OsError::kNone;
    case WSAECONNREFUSED:
      return OsError::kRefused;
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return OsError::kReset;
    case WSAETIMEDOUT:
      return OsError::kTimedOut;
    case WSAENETUNREACH:
    case WSAENETDOWN:
      return OsError::kNetUnreachable;
    case WSAEHOSTUNREACH:
    case WSAEHOSTDOWN:
      return OsError::kHostUnreachable;
    case WSAESHUTDOWN:
      return OsError::kBrokenPipe;
    default:
      return OsError::kOther;
  }
}

std::optional<std::chrono::system_clock::time_point> LeafCertNotAfter(CURL* easy) {
  const curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_SCHANNEL || info->internals == nullptr) {
    return std::nullopt;
  }
  PCCERT_CONTEXT cert = nullptr;
  SECURITY_STATUS st = QueryContextAttributesW(static_cast<CtxtHandle*>(info->internals),
                                               SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert);
  if (st != SEC_E_OK || cert == nullptr) return std::nullopt;
  FILETIME ft = cert->pCertInfo->NotAfter;
  CertFreeCertificateContext(cert);
  // FILETIME counts 100 ns steps since 1601-01-01 UTC.
  constexpr unsigned long long kUnixEpochIn100ns = 116444736000000000ULL;
  unsigned long long ticks =
      (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  long long sinceEpoch100ns = static_cast<long long>(ticks - kUnixEpochIn100ns);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::duration<long long, std::ratio<1, 10000000>>(sinceEpoch100ns)));
}

namespace {

bool Names(const char* errbuf, const char* word) {
  return errbuf != nullptr && std::strstr(errbuf, word) != nullptr;
}

}  // namespace

// curl's Schannel back end names the failing status (SEC_E_..., CERT_E_...) or the
// chain's trust error (CERT_TRUST_...) in its error text.
CertProblem VerifyProblem(CURL*, const char* errbuf) {
  if (Names(errbuf, "SEC_E_CERT_EXPIRED") || Names(errbuf, "CERT_E_EXPIRED") ||
      Names(errbuf, "CERT_TRUST_IS_NOT_TIME_VALID")) {
    return CertProblem::kExpired;
  }
  if (Names(errbuf, "SEC_E_UNTRUSTED_ROOT") || Names(errbuf, "CERT_E_UNTRUSTEDROOT") ||
      Names(errbuf, "CERT_E_CHAINING") || Names(errbuf, "CERT_TRUST_IS_UNTRUSTED_ROOT") ||
      Names(errbuf, "CERT_TRUST_IS_PARTIAL_CHAIN")) {
    return CertProblem::kUntrusted;
  }
  if (Names(errbuf, "SEC_E_WRONG_PRINCIPAL") || Names(errbuf, "CERT_E_CN_NO_MATCH") ||
      Names(errbuf, "match connection hostname")) {
    return CertProblem::kNameMismatch;
  }
  return CertProblem::kUnknown;
}

bool PeerAnsweredPlainHTTP(const char*) {
  // Schannel's handshake errors do not tell a plain-text answer from other failures
  // (Wine reports "failed to receive handshake" for both), so none is claimed.
  return false;
}

void PrepareProcessForTransfers() {}

struct ExtraRoots {
  std::string pem;
};

std::expected<std::shared_ptr<const ExtraRoots>, std::string> LoadExtraRoots(
    const std::string& pem) {
  if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    return std::unexpected("it holds no PEM certificate");
  return std::make_shared<const ExtraRoots>(ExtraRoots{pem});
}

void ApplyPlatformTLS(CURL* easy, TLSHook* tls, bool seedOrigin) {
  // Private CAs often publish no revocation list; a missing answer is not a failure.
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  // Schannel verifies against a given CA bundle only in place of the Windows store, so
  // the bundle serves the seeds' origins alone and every other site keeps the store.
  if (tls->roots && seedOrigin) {
    curl_blob blob{const_cast<char*>(tls->roots->pem.data()), tls->roots->pem.size(),
                   CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  }
}

}  // namespace spider::detail
