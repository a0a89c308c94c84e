// The one rule for "the same site", by which the crawl tells same-site links from others,
// the fetcher judges canonical links and the crawl database finds a run's pages.
#pragma once

#include <string>
#include <string_view>

namespace spider {

// The site key of a host name (with a port if the caller includes one): trimmed of
// Unicode white space, lower-cased (Unicode simple lower case) and without one leading
// "www.". Hosts with equal, non-empty keys name the same site; a subdomain is a different
// site.
std::string siteKeyOfHost(std::string_view host);

// True when two host names have the same, non-empty siteKeyOfHost.
bool SameSiteHost(std::string_view a, std::string_view b);

// siteKeyOfHost of the host of a normalised absolute URL
// ("scheme://[user@]host[:port]/..."), without port and without the brackets of an IP
// literal. Empty when the text has no "://" or no host.
std::string siteHostKey(std::string_view url);

// The beginning of url that siteHostKey reads: up to the end of the authority (the
// whole text when it has no "://"). URLs that begin alike have the same key, which lets
// a caller that sees runs of links to one host compute the key once per run.
std::string_view siteHostPart(std::string_view url);

}  // namespace spider
