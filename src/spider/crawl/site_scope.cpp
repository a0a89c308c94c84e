#include "spider/crawl/site_scope.h"

#include <optional>

#include "spider/base/types.h"
#include "spider/url/normalize.h"
#include "spider/url/site_host.h"

namespace spider {

std::shared_ptr<std::unordered_set<std::string>> SiteHostsOf(
    const std::vector<std::string>& seeds) {
  auto hosts = std::make_shared<std::unordered_set<std::string>>();
  for (const std::string& seed : seeds)
    hosts->insert(siteHostKey(seed));
  return hosts;
}

bool RobotsAllowURL(const Context& ctx, HTTPClient& client, robotsCache& robots,
                    const std::string& url, std::string_view userAgent) {
  std::optional<URL> u = ParseURL(url);
  if (!u) return true;
  auto rules = robots.GetOrFetch(ctx, client, url, userAgent);
  return rules->Allowed(RobotsRequestPath(*u));
}

std::string_view RedirectRefusal(const Context& ctx, HTTPClient& client, robotsCache& robots,
                                 const std::unordered_set<std::string>& siteHosts,
                                 const URLFilter& filter, const Settings& settings,
                                 const std::string& target) {
  if (!siteHosts.contains(siteHostKey(target))) return {};
  if (!filter.Admits(target)) return kRedirectExcludedStatusText;
  if (settings.RespectRobots && !RobotsAllowURL(ctx, client, robots, target, settings.UserAgent)) {
    return kRedirectBlockedStatusText;
  }
  return {};
}

}  // namespace spider
