// XML sitemaps: reading one document (URL set, sitemap index, gzip or plain text) and
// collecting the page URLs of a sitemap tree.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spider {

class Context;
class HttpClient;

// Largest sitemap body read, and largest output kept from a gzip body.
inline constexpr std::size_t kMaxSitemapBytes = 16 * 1024 * 1024;

// Only this many leading bytes are looked at to tell an index from a URL set.
inline constexpr std::size_t kSitemapHeadBytes = 1024;

// Child sitemaps below the top one that are still followed.
inline constexpr int kMaxSitemapDepth = 3;

// The addresses one sitemap document lists, normalised, in document order (duplicates
// kept). A URL set or a plain list fills URLs only; an index fills Sitemaps only.
struct ParsedSitemap {
  std::vector<std::string> URLs;
  std::vector<std::string> Sitemaps;
};

// Reads one downloaded sitemap. Bytes starting with the gzip signature are inflated
// first (output capped at kMaxSitemapBytes, the rest dropped). A document whose head
// names "<sitemapindex" or "<urlset" (any case) is read as strict XML 1.0: it must be
// well-formed, may not declare an encoding other than UTF-8, and may not declare
// entities (external entities and DTDs are never loaded). Any other document starting
// with "<" fails; anything else is read as a plain list of URLs and fails when it holds
// none. "loc" values that do not normalise are dropped silently. The error is a short
// text; on error nothing is returned.
std::expected<ParsedSitemap, std::string> ParseSitemapXML(std::string_view data);

// The outcome of collecting a sitemap tree: the page URLs found, and an error only
// when the top sitemap itself could not be fetched or read. URLs collected before a
// failure are kept.
struct SitemapCollection {
  std::vector<std::string> URLs;
  std::optional<std::string> Error;
};

// Collects the page URLs of the sitemap at address and of the sitemaps it lists, down
// to kMaxSitemapDepth levels below it, one request at a time, depth first. Each address
// is requested at most once per call; URLs are normalised and returned once each, in
// discovery order. With limit > 0 no more than limit URLs are returned and downloading
// stops as soon as the limit is reached. Children that fail or answer outside 2xx
// contribute nothing; a top sitemap that answers outside 2xx gives no URLs and no error.
SitemapCollection FetchSitemapRecursive(const Context& ctx, HttpClient& client,
                                        std::string_view address, std::string_view userAgent,
                                        int limit);

}  // namespace spider
