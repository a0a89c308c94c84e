// The site key of a URL, by which the crawl tells same-site links from others.
#pragma once

#include <string>
#include <string_view>

namespace spider {

// The host name of a normalised absolute URL ("scheme://[user@]host[:port]/..."),
// lower-cased, without port, without the brackets of an IP literal and without one
// leading "www.". Empty when the text has no "://" or no host.
std::string siteHostKey(std::string_view url);

// The beginning of url that siteHostKey reads: up to the end of the authority (the
// whole text when it has no "://"). URLs that begin alike have the same key, which lets
// a caller that sees runs of links to one host compute the key once per run.
std::string_view siteHostPart(std::string_view url);

}  // namespace spider
