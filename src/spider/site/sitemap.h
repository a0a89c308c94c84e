// XML sitemaps: reading one document (URL set, sitemap index, gzip or plain text) and
// collecting the page URLs of a sitemap tree.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"

namespace spider {

class Context;
class HTTPClient;

// Largest sitemap body read, and largest output kept from a gzip body.
inline constexpr std::size_t kMaxSitemapBytes = 16 * 1024 * 1024;

// Only this many leading bytes are looked at to tell an index from a URL set.
inline constexpr std::size_t kSitemapHeadBytes = 1024;

// Child sitemaps below the top one that are still followed.
inline constexpr int kMaxSitemapDepth = 3;

// Most sitemap files one run requests, all its collections together, so that indexes
// fanning out to indexes cannot hold the crawl back without end.
inline constexpr int64_t kMaxSitemapFilesPerRun = 10000;

// Most child sitemaps fetched at the same time, whatever the worker count: each may
// hold up to kMaxSitemapBytes while it is read.
inline constexpr int kMaxSitemapFetchesAtOnce = 32;

// The sitemap files a run may still request, shared by all its collections and their
// fetching threads.
class SitemapFileBudget {
 public:
  explicit SitemapFileBudget(int64_t files = kMaxSitemapFilesPerRun) : left_(files) {}
  SitemapFileBudget(const SitemapFileBudget&) = delete;
  SitemapFileBudget& operator=(const SitemapFileBudget&) = delete;

  // Takes one file; false, taking nothing, once the budget is spent.
  bool Take();
  // True once a Take was refused: some sitemap was not read for want of budget.
  bool Reached() const { return reached_.load(std::memory_order_acquire); }

 private:
  std::atomic<int64_t> left_;
  std::atomic<bool> reached_{false};
};

// How a collection may spend requests: up to Workers (at most kMaxSitemapFetchesAtOnce)
// child sitemaps of one document at a time, one file of Files per request.
struct SitemapFetchLimits {
  int64_t Workers;
  SitemapFileBudget& Files;
};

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
// none. "loc" values that do not normalise are dropped silently. Fails with
// apperr::kSitemapXML and a short detail; on error nothing is returned.
[[nodiscard]] std::expected<ParsedSitemap, apperr::Error> ParseSitemapXML(std::string_view data);

// The outcome of collecting a sitemap tree: the page URLs found, the normalised address
// of the sitemap that listed each of them (Sources[i] for URLs[i]), and an error only
// when the top sitemap itself could not be fetched or read (apperr::kSitemapXML with the
// reason as the detail). URLs collected before a failure are kept.
struct SitemapCollection {
  std::vector<std::string> URLs;
  std::vector<std::string> Sources;
  std::optional<apperr::Error> Error;
  bool FileLimitReached = false;  // the file budget ran out: some sitemaps were not read
};

// Collects the page URLs of the sitemap at address and of the sitemaps it lists, down
// to kMaxSitemapDepth levels below it, depth first: the children one document lists
// are fetched together, limits.Workers at a time, then taken in document order, each
// with its own children. Each address is requested at most once per call and each
// request takes a file of limits.Files; once it is spent nothing more is requested
// and FileLimitReached is set. URLs are normalised and returned once each, in
// discovery order. With limit > 0 no more than limit URLs are returned and no further
// sitemap is requested once the limit is reached. Children that fail or answer
// outside 2xx contribute nothing; a top sitemap that answers outside 2xx gives no URLs
// and an error that names its address and status ("... answered HTTP 404").
SitemapCollection FetchSitemapRecursive(const Context& ctx, HTTPClient& client,
                                        std::string_view address, std::string_view userAgent,
                                        int limit, SitemapFetchLimits limits);

}  // namespace spider
