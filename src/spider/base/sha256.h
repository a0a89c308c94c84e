// SHA-256 of a byte string, for the content hashes a page's security policy names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace spider {

// The 32-byte SHA-256 digest of `data` (FIPS 180-4). Cannot fail.
std::array<std::uint8_t, 32> SHA256(std::string_view data);

// `bytes` in standard Base64 with "=" padding (RFC 4648, section 4).
std::string Base64(std::string_view bytes);

}  // namespace spider
