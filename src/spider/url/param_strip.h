// The removal of query parameters from discovered URLs, so that faceted and tracking
// variants of one page ("?sort=price", "?utm_source=mail") become one identity.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"

namespace spider {

// Checks a parameter name of the settings: not empty, and without "&", "=", "?", "#",
// white space or control characters. "*" stands for any run of characters. Fails with
// apperr::kInvalidStripParam, the text "LL-E132: Invalid URL parameter name. (<why>)".
[[nodiscard]] std::expected<void, apperr::Error> CheckParamName(std::string_view name);

// `url` (a normalised absolute URL, without a fragment) with every query parameter
// and every ";name=value" path parameter (";jsessionid=...") whose name matches one of
// `names` removed, and with the whole query removed when `wholeQuery` is set. Names
// compare without regard to ASCII letter case, "*" matching any run of characters;
// the remaining parameters keep their order and text, and an empty query loses its
// "?". Returns `url` unchanged when nothing matches.
std::string StripParams(std::string_view url, const std::vector<std::string>& names,
                        bool wholeQuery);

}  // namespace spider
