#include <windows.h>

#include <dpapi.h>

#include <climits>
#include <memory>

#include "apperr/codes.h"
#include "spider/base/secret_store.h"

namespace spider {
namespace {

// Binds the blobs to this program: another program of the same user that calls
// CryptUnprotectData without it cannot read them. Not a key; DPAPI's key is the user's.
constexpr char kEntropy[] = "Marrowby Linkloom settings password";

struct localFree {
  void operator()(BYTE* p) const { LocalFree(p); }
};

std::unexpected<apperr::Error> failure(const char* what) {
  return std::unexpected(apperr::WithReason(
      apperr::kProtectPassword,
      std::string(what) + " failed, Win32 error " + std::to_string(GetLastError())));
}

// The blob only borrows the bytes, so they must outlive the call that uses it. The const_cast is
// needed because DATA_BLOB has no const form.
DATA_BLOB blobOf(std::string_view bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

}  // namespace

bool CanProtectSecrets() {
  return true;
}

std::expected<std::string, apperr::Error> ProtectSecret(std::string_view secret) {
  if (secret.size() > INT_MAX) return failure("CryptProtectData");
  DATA_BLOB in = blobOf(secret);
  DATA_BLOB entropy = blobOf(kEntropy);
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"Linkloom", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        &out)) {
    return failure("CryptProtectData");
  }
  std::unique_ptr<BYTE, localFree> owned(out.pbData);
  return EncodeBase64(std::string_view(reinterpret_cast<const char*>(out.pbData), out.cbData));
}

std::expected<std::string, apperr::Error> UnprotectSecret(std::string_view stored) {
  auto raw = DecodeBase64(stored);
  if (!raw) return std::unexpected(std::move(raw.error()));
  if (raw->size() > INT_MAX) return failure("CryptUnprotectData");
  DATA_BLOB in = blobOf(*raw);
  DATA_BLOB entropy = blobOf(kEntropy);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return failure("CryptUnprotectData");
  }
  std::unique_ptr<BYTE, localFree> owned(out.pbData);
  std::string secret(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  return secret;
}

}  // namespace spider
