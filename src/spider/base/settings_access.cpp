/*
 * Carries the four text lists and the protected password between a Settings value and its JSON
 * form. Decoding parses the text itself and overwrites only those fields whose key arrives with a
 * usable value. Encoding adds to an object the caller owns, so these keys land after whatever that
 * object already holds.
 */
#include "spider/base/settings_access.h"

#include <vector>

#include "spider/base/ascii.h"
#include "spider/base/secret_store.h"

namespace spider::detail {
namespace {

using ordered_json = nlohmann::ordered_json;

constexpr std::string_view kPasswordKey = "authPasswordProtected";

std::vector<std::string> textsOf(const ordered_json& v) {
  std::vector<std::string> out;
  for (const ordered_json& e : v) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace

void DecodeAccessKeys(std::string_view json, Settings& s) {
  // With exceptions off, malformed text yields a discarded value, which is not an object, so the
  // next check covers it too.
  ordered_json doc = ordered_json::parse(json.begin(), json.end(), nullptr, false);
  if (!doc.is_object()) return;
  struct list {
    std::string_view key;
    std::vector<std::string> Settings::*member;
  };
  const list lists[] = {{"includePatterns", &Settings::IncludePatterns},
                        {"excludePatterns", &Settings::ExcludePatterns},
                        {"stripParams", &Settings::StripParamNames},
                        {"requestHeaders", &Settings::RequestHeaders}};
  // ordered_json keeps insertion order, so a later spelling in other letter case overwrites the
  // earlier one.
  for (const auto& [key, value] : doc.items()) {
    for (const list& l : lists) {
      if (EqualsIgnoreCaseASCII(key, l.key) && value.is_array()) s.*l.member = textsOf(value);
    }
    if (EqualsIgnoreCaseASCII(key, kPasswordKey) && value.is_string() && CanProtectSecrets()) {
      auto secret = UnprotectSecret(value.get<std::string>());
      s.AuthPassword = secret ? std::move(*secret) : std::string();
    }
  }
}

void EncodeAccessKeys(const Settings& s, ordered_json& obj) {
  obj["includePatterns"] = s.IncludePatterns;
  obj["excludePatterns"] = s.ExcludePatterns;
  obj["stripParams"] = s.StripParamNames;
  obj["requestHeaders"] = s.RequestHeaders;
  // An empty password writes no key.
  if (!s.AuthPassword.empty() && CanProtectSecrets()) {
    if (auto stored = ProtectSecret(s.AuthPassword)) obj[std::string(kPasswordKey)] = *stored;
  }
}

}  // namespace spider::detail
