#include "spider/run/url_limit.h"

#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace spider {

bool URLLimitReached(const std::vector<PageResult>& results, const std::vector<std::string>& seeds,
                     const Settings& settings) {
  if (settings.MaxURLs <= 0 || static_cast<int64_t>(results.size()) < settings.MaxURLs) {
    return false;
  }
  if (settings.Mode == kModeSitemap) return true;
  std::unordered_set<std::string_view> audited;
  for (const PageResult& r : results)
    audited.insert(r.InputURL);
  for (const std::string& seed : seeds) {
    if (!audited.contains(seed)) return true;
  }
  if (settings.Mode != kModeSite) return false;
  for (const PageResult& r : results) {
    if (r.Depth >= settings.MaxDepth) continue;
    for (const URLRef& link : r.InternalURLs) {
      if (!audited.contains(link.view())) return true;
    }
  }
  return false;
}

}  // namespace spider
