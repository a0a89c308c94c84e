#include "spider/crawl/run_check.h"

#include "apperr/codes.h"
#include "spider/base/ascii.h"
#include "spider/base/request_header.h"
#include "spider/crawl/url_filter.h"
#include "spider/net/http.h"
#include "spider/url/param_strip.h"

namespace spider {

std::expected<void, apperr::Error> CheckRunSettings(const Settings& s) {
  if (auto checked = CheckHeader("User-Agent", s.UserAgent); !checked) return checked;
  for (const std::string& line : s.RequestHeaders) {
    auto h = ParseHeaderLine(line);
    if (!h) return std::unexpected(std::move(h.error()));
    if (!s.AuthUser.empty() && EqualsIgnoreCaseASCII(h->Name, "Authorization")) {
      return std::unexpected(
          apperr::WithReason(apperr::kInvalidHeader,
                             "an Authorization header and a login user cannot be used together"));
    }
  }
  for (unsigned char c : s.AuthUser) {
    if (c == ':' || c < 0x20 || c == 0x7F) {
      return std::unexpected(apperr::WithReason(
          apperr::kInvalidHeader, "the login user name holds a colon or a control character"));
    }
  }
  if (auto checked = CheckProxyURL(s.ProxyURL); !checked) return checked;
  for (const std::string& name : s.StripParamNames) {
    if (auto checked = CheckParamName(name); !checked) return checked;
  }
  if (auto checked = CheckCAFile(s.CAFile); !checked) return checked;
  if (auto f = URLFilter::Make(s.IncludePatterns, s.ExcludePatterns); !f)
    return std::unexpected(std::move(f.error()));
  return {};
}

}  // namespace spider
