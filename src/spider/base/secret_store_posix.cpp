/*
 * Stands in where no protected store exists: both conversions ignore their argument and return the
 * one text built by unsupported, so neither hands back a usable string.
 */
#include "apperr/codes.h"
#include "spider/base/secret_store.h"

namespace spider {
namespace {

std::string unsupported() {
  return apperr::Format(apperr::kProtectPassword) +
         " (this platform has no protected store; the password is never saved)";
}

}  // namespace

bool CanProtectSecrets() {
  return false;
}

std::expected<std::string, std::string> ProtectSecret(std::string_view) {
  return std::unexpected(unsupported());
}

std::expected<std::string, std::string> UnprotectSecret(std::string_view) {
  return std::unexpected(unsupported());
}

}  // namespace spider
