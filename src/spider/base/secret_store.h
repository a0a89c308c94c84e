// Keeping a secret (the site login password) in the settings file without ever
// writing it in the clear. On Windows the secret is encrypted for the current user
// with DPAPI; elsewhere there is no protected store and secrets are never stored.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "apperr/error.h"

namespace spider {

// True when ProtectSecret works on this platform (Windows), false elsewhere.
bool CanProtectSecrets();

// `secret` encrypted so that only the current user on this machine can read it back,
// as base64 text for the settings file. Fails with apperr::kProtectPassword, its
// reason in parentheses, where the platform has no protected store or the encryption
// fails.
[[nodiscard]] std::expected<std::string, apperr::Error> ProtectSecret(std::string_view secret);

// The secret that ProtectSecret turned into `stored`. Fails with
// apperr::kProtectPassword for text that is not base64, a blob of another user or
// machine, or a platform without a protected store.
[[nodiscard]] std::expected<std::string, apperr::Error> UnprotectSecret(std::string_view stored);

// Standard base64 with padding, and its strict inverse, which fails with
// apperr::kProtectPassword for any other character or a wrong length. Shared by the
// platform files.
std::string EncodeBase64(std::string_view bytes);
[[nodiscard]] std::expected<std::string, apperr::Error> DecodeBase64(std::string_view text);

}  // namespace spider
