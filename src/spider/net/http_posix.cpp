#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "spider/net/http_internal.h"

namespace spider::detail {

struct ExtraRoots {
  std::vector<X509*> certs;

  ExtraRoots() = default;
  ExtraRoots(const ExtraRoots&) = delete;
  ExtraRoots& operator=(const ExtraRoots&) = delete;
  ~ExtraRoots() {
    for (X509* c : certs)
      X509_free(c);
  }
};

std::expected<std::shared_ptr<const ExtraRoots>, std::string> LoadExtraRoots(
    const std::string& pem) {
  auto roots = std::make_shared<ExtraRoots>();
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return std::unexpected("it cannot be read");
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
    roots->certs.push_back(cert);
  BIO_free(bio);
  ERR_clear_error();
  if (roots->certs.empty()) return std::unexpected("it holds no PEM certificate");
  return roots;
}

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

namespace {

std::optional<std::chrono::system_clock::time_point> TimeOf(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// The SSL_CTX slot holding a heap copy of the transfer's shared PresentedLeaf: the
// context may outlive the transfer (a pooled connection), so it shares ownership and
// frees its copy with the context.
int LeafSlot() {
  static const int slot = SSL_CTX_get_ex_new_index(
      0, nullptr, nullptr, nullptr, [](void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
        delete static_cast<std::shared_ptr<PresentedLeaf>*>(ptr);
      });
  return slot;
}

// Notes the dates of the certificate being verified and returns OpenSSL's own verdict
// unchanged.
int RecordLeaf(int preverifyOk, X509_STORE_CTX* store) {
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  if (ssl == nullptr || leaf == nullptr) return preverifyOk;
  auto* held = static_cast<std::shared_ptr<PresentedLeaf>*>(
      SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), LeafSlot()));
  if (held != nullptr && *held) {
    (*held)->notBefore = TimeOf(X509_get0_notBefore(leaf));
    (*held)->notAfter = TimeOf(X509_get0_notAfter(leaf));
  }
  return preverifyOk;
}

CURLcode HookContext(CURL*, void* sslctx, void* user) {
  auto* ctx = static_cast<SSL_CTX*>(sslctx);
  auto* tls = static_cast<TLSHook*>(user);
  // Added to the roots the context already loaded, which stay trusted.
  if (tls->roots) {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    for (X509* cert : tls->roots->certs)
      X509_STORE_add_cert(store, cert);
    ERR_clear_error();  // a certificate the store holds already is no failure
  }
  if (SSL_CTX_set_ex_data(ctx, LeafSlot(), new std::shared_ptr<PresentedLeaf>(tls->leaf)) != 1) {
    return CURLE_OK;  // no dates, same verdict
  }
  SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), RecordLeaf);
  return CURLE_OK;
}

}  // namespace

CertProblem VerifyProblem(CURL* easy, const char* errbuf) {
  long result = X509_V_OK;
  curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &result);
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return CertProblem::kExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return CertProblem::kNotYetValid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return CertProblem::kUntrusted;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return CertProblem::kNameMismatch;
    default:
      break;
  }
  // The chain verified and curl's own host name check refused the certificate: its
  // texts say "... subject name ... match ... target host name".
  if (errbuf != nullptr && std::strstr(errbuf, "subject name") != nullptr) {
    return CertProblem::kNameMismatch;
  }
  return CertProblem::kUnknown;
}

bool PeerAnsweredPlainHTTP(const char* errbuf) {
  // OpenSSL reads the first bytes of an HTTP answer ("HTTP/1.1 400") as a record
  // header with an impossible version.
  return errbuf != nullptr && std::strstr(errbuf, "wrong version number") != nullptr;
}

std::optional<std::chrono::system_clock::time_point> LeafCertNotAfter(CURL* easy) {
  const curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
    return std::nullopt;
  }
  X509* cert = SSL_get1_peer_certificate(static_cast<SSL*>(info->internals));
  if (cert == nullptr) return std::nullopt;
  std::optional<std::chrono::system_clock::time_point> out = TimeOf(X509_get0_notAfter(cert));
  X509_free(cert);
  return out;
}

void ApplyPlatformTLS(CURL* easy, TLSHook* tls, bool) {
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, HookContext);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, tls);
  const char* file = std::getenv("SSL_CERT_FILE");
  if (file != nullptr && file[0] != '\0') curl_easy_setopt(easy, CURLOPT_CAINFO, file);
  const char* dir = std::getenv("SSL_CERT_DIR");
  if (dir != nullptr && dir[0] != '\0') curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
}

void PrepareProcessForTransfers() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace spider::detail
