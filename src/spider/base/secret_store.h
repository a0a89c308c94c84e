// Keeping a secret (the site login password) in the settings file without ever
// writing it in the clear. On Windows the secret is encrypted for the current user
// with DPAPI; elsewhere there is no protected store and secrets are never stored.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace spider {

// True when ProtectSecret works on this platform (Windows), false elsewhere.
bool CanProtectSecrets();

// `secret` encrypted so that only the current user on this machine can read it back,
// as base64 text for the settings file. Fails with an "LL-E134" text where the
// platform has no protected store or the encryption fails.
std::expected<std::string, std::string> ProtectSecret(std::string_view secret);

// The secret that ProtectSecret turned into `stored`. Fails with an "LL-E134" text
// for text that is not base64, a blob of another user or machine, or a platform
// without a protected store.
std::expected<std::string, std::string> UnprotectSecret(std::string_view stored);

// Standard base64 with padding, and its strict inverse (nullopt-like failure for any
// other character or a wrong length). Shared by the platform files.
std::string EncodeBase64(std::string_view bytes);
std::expected<std::string, std::string> DecodeBase64(std::string_view text);

}  // namespace spider
