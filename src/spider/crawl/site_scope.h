// The scope rules a run and the retry of its failed pages share: the audited site's
// hosts and the redirect targets of that site a walk must not reach.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "spider/base/context.h"
#include "spider/base/settings.h"
#include "spider/crawl/url_filter.h"
#include "spider/net/http.h"
#include "spider/site/robots.h"

namespace spider {

// The site keys (siteHostKey) of the seeds' hosts.
std::shared_ptr<std::unordered_set<std::string>> SiteHostsOf(const std::vector<std::string>& seeds);

// Whether robots.txt lets the crawl request url. A URL that does not parse counts as allowed.
bool RobotsAllowURL(const Context& ctx, HTTPClient& client, robotsCache& robots,
                    const std::string& url, std::string_view userAgent);

// The StatusText a redirect walk ends with before target, a URL of the site that the crawl
// would not request as a link (kRedirectExcludedStatusText, kRedirectBlockedStatusText), or
// empty when the walk may go on.
std::string_view RedirectRefusal(const Context& ctx, HTTPClient& client, robotsCache& robots,
                                 const std::unordered_set<std::string>& siteHosts,
                                 const URLFilter& filter, const Settings& settings,
                                 const std::string& target);

}  // namespace spider
