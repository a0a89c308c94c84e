// The check of the settings a run is about to use, so that a bad pattern, header,
// parameter name or proxy is reported before anything is fetched.
#pragma once

#include <expected>

#include "apperr/error.h"
#include "spider/base/settings.h"

namespace spider {

// Fails with the first problem of `s`: the User-Agent and every RequestHeaders line
// (apperr::kInvalidHeader, CheckHeader and ParseHeaderLine; an Authorization line
// beside an AuthUser), an AuthUser with a colon
// or a control character (apperr::kInvalidHeader), the ProxyURL (apperr::kInvalidProxy,
// CheckProxyURL), every StripParamNames entry (apperr::kInvalidStripParam,
// CheckParamName), the CAFile (apperr::kReadFile, CheckCAFile) and every include and
// exclude pattern (apperr::kInvalidURLPattern,
// URLFilter::Make). Error texts never hold a header value, the proxy or the password.
[[nodiscard]] std::expected<void, apperr::Error> CheckRunSettings(const Settings& s);

}  // namespace spider
