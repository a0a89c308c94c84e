// Settings-internal: the file form of the settings the flat setting table cannot
// hold: the scope and access lists, and the protected login password.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "spider/base/settings.h"

namespace spider::detail {

// Reads the scope and access keys of the top-level object of `json` into `s`: the
// lists "includePatterns", "excludePatterns", "stripParams" and "requestHeaders"
// (arrays of texts; other entries are skipped), and on Windows "authPasswordProtected", which is
// unprotected into AuthPassword (a blob that does not unprotect leaves it empty). Keys match
// without regard to ASCII letter case, the later of two wins, values of the wrong type are ignored.
// Text that is not a JSON object changes nothing.
void DecodeAccessKeys(std::string_view json, Settings& s);

// Appends the same keys to `obj` in that order. A non-empty AuthPassword becomes
// "authPasswordProtected" where ProtectSecret works; elsewhere, or when protection
// fails, no form of the password is written.
void EncodeAccessKeys(const Settings& s, nlohmann::ordered_json& obj);

}  // namespace spider::detail
