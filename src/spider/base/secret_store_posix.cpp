#include "apperr/codes.h"
#include "spider/base/secret_store.h"

namespace spider {
namespace {

std::unexpected<apperr::Error> unsupported() {
  return std::unexpected(
      apperr::WithReason(apperr::kProtectPassword,
                         "this platform has no protected store; the password is never saved"));
}

}  // namespace

bool CanProtectSecrets() {
  return false;
}

std::expected<std::string, apperr::Error> ProtectSecret(std::string_view) {
  return unsupported();
}

std::expected<std::string, apperr::Error> UnprotectSecret(std::string_view) {
  return unsupported();
}

}  // namespace spider
