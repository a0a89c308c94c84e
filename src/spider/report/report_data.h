// The figures and groupings the visual reports show, computed from a run's records:
// issues by type, broken targets with the pages linking to them, and the buckets of
// the charts. Also the optional crawl-history inputs (linked-from, orphans, changes)
// that a caller with a crawl database may supply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spider/base/types.h"

namespace spider {

// The type of an issue text: the text without its measured value, so that "Redirect
// chain (3 hops)" and "Redirect chain (4 hops)" count as one type. A trailing
// parenthesised part that starts with a digit is dropped; "SSL expires in 12d" becomes
// "SSL expires soon". Other texts are their own type.
std::string IssueType(std::string_view issue);

// One issue type and the indexes (into the result list) of the pages that have it,
// in list order.
struct IssueGroup {
  std::string Type;
  std::vector<std::size_t> Pages;
};

// The issue types of `results`, the most frequent first, ties in byte order of the type.
std::vector<IssueGroup> GroupIssues(const std::vector<PageResult>& results);

// One broken link target and the pages linking to it. Status is the target's own
// status when it was audited in this run (0 when dead or not audited).
struct BrokenTarget {
  std::string URL;
  std::int64_t Status = 0;
  std::vector<std::string> LinkedFrom;
};

// The broken targets of a run: every URL in a BrokenOutboundURLs list with the pages
// listing it, plus every audited page that is itself broken (4xx/5xx or dead) with no
// known referrer. Sorted by the number of linking pages, most first, then by URL.
std::vector<BrokenTarget> CollectBrokenTargets(const std::vector<PageResult>& results);

// One bar of a chart: its label and its count.
struct Bucket {
  std::string Label;
  std::int64_t Count = 0;
};

// Health scores in ten bands: 0-9, 10-19, ..., 90-100.
std::vector<Bucket> ScoreBuckets(const std::vector<PageResult>& results);

// Site Crawl link depths 0 to 9 and "10+", trailing empty depths left out.
std::vector<Bucket> DepthBuckets(const std::vector<PageResult>& results);

// Response times of the pages that answered, in bands from "< 100 ms" to ">= 5 s".
std::vector<Bucket> ResponseBuckets(const std::vector<PageResult>& results);

// Certificates by days to expiry, counted once per host (its smallest value):
// "Expired", "0-6 days", "7-29 days", "30-89 days", "90+ days". Empty when no page
// showed a certificate.
std::vector<Bucket> CertificateBuckets(const std::vector<PageResult>& results);

// A change of one URL since the previous audit of the same site.
struct PageChange {
  std::string URL;
  std::string What;  // e.g. "status", "title", "new", "gone"
  std::string Before;
  std::string After;
};

// What a crawl database knows beyond one run's records. Each part is optional: a
// caller without the information leaves Known false and the reports say so.
struct CrawlHistory {
  bool LinksKnown = false;  // LinkedFrom is filled
  // Target URL and the pages linking to it, for the broken targets of the run.
  std::vector<std::pair<std::string, std::vector<std::string>>> LinkedFrom;
  bool OrphansKnown = false;
  std::vector<std::string> Orphans;  // pages in sitemaps or earlier runs nothing links to
  bool ChangesKnown = false;
  std::vector<PageChange> Changes;
};

}  // namespace spider
