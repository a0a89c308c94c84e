// The check of the settings a run is about to use, so that a bad pattern, header or
// parameter name is reported before anything is fetched.
#pragma once

#include <optional>
#include <string>

#include "spider/base/settings.h"

namespace spider {

// The first problem of `s` as an error text with its LL-E code, or nullopt: the
// User-Agent and every RequestHeaders line (LL-E131, CheckHeader and
// ParseHeaderLine), an AuthUser with a colon or a control character (LL-E131), every
// StripParamNames entry (LL-E132, CheckParamName) and every include and exclude
// pattern (LL-E130, URLFilter::Make). Error texts never hold a header value or the
// password.
std::optional<std::string> CheckRunSettings(const Settings& s);

}  // namespace spider
