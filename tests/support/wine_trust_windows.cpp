/*
 * Reads the peer addresses from the environment and installs the test CA for the whole machine.
 * TrustPeerCA() gets the PEM path through Peer(), decodes the file to DER and adds it to the
 * store, returning at the first step that fails.
 */
#include <windows.h>

#include <wincrypt.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/wine_peers.h"

namespace testsupport {

std::optional<std::string> Peer(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] == '\0') return std::nullopt;
  return std::string(v);
}

std::string TrustPeerCA() {
  std::optional<std::string> path = Peer(kPeerCA);
  if (!path) return "LINKLOOM_PEER_CA not set";
  std::ifstream in(*path, std::ios::binary);
  std::stringstream pem;
  pem << in.rdbuf();
  std::string text = pem.str();
  if (text.empty()) return "cannot read " + *path;
  DWORD len = 0;
  // The first call, without a buffer, just reports the decoded size; the second fills a buffer of
  // that size.
  if (!CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &len, nullptr,
                            nullptr)) {
    return "not a PEM certificate: " + *path;
  }
  std::vector<BYTE> der(len);
  CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &len, nullptr,
                       nullptr);
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) return "cannot open the LocalMachine Root store";
  // Replacing an existing entry lets the call succeed again in a prefix that already holds this
  // CA.
  BOOL ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), len,
                                             CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(store, 0);
  return ok ? "" : "cannot add the test CA to the Root store";
}

}  // namespace testsupport
