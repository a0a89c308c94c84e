#include "spider/crawl/run_check.h"

#include "apperr/codes.h"
#include "spider/base/request_header.h"
#include "spider/crawl/url_filter.h"
#include "spider/url/param_strip.h"

namespace spider {

std::optional<std::string> CheckRunSettings(const Settings& s) {
  if (std::optional<std::string> bad = CheckHeader("User-Agent", s.UserAgent)) return bad;
  for (const std::string& line : s.RequestHeaders) {
    if (auto h = ParseHeaderLine(line); !h) return h.error();
  }
  for (unsigned char c : s.AuthUser) {
    if (c == ':' || c < 0x20 || c == 0x7F) {
      return apperr::Format(apperr::kInvalidHeader) +
             " (the login user name holds a colon or a control character)";
    }
  }
  for (const std::string& name : s.StripParamNames) {
    if (std::optional<std::string> bad = CheckParamName(name)) return bad;
  }
  if (auto f = URLFilter::Make(s.IncludePatterns, s.ExcludePatterns); !f) return f.error();
  return std::nullopt;
}

}  // namespace spider
