// The run's totals: how many pages, how they split by status class, how many carry each
// kind of finding, the averages and the duration.
#pragma once

#include <cstdint>
#include <vector>

#include "spider/base/types.h"

namespace spider {

// A plain value record of 18 totals and the excluded count; copy it freely.
struct Summary {
  std::int64_t Total = 0;            // results
  std::int64_t Live = 0;             // status 200-299
  std::int64_t Redirects = 0;        // status 300-399, plus 2xx reached through a redirect
  std::int64_t ClientErrors = 0;     // status 400-499
  std::int64_t ServerErrors = 0;     // status 500 and above
  std::int64_t Unreachable = 0;      // IsDead
  std::int64_t DeadOrParked = 0;     // IsDead or IsParked
  std::int64_t DuplicateTitles = 0;  // DuplicateTitle
  std::int64_t DuplicateMetas = 0;   // DuplicateMeta
  std::int64_t MissingTitle = 0;     // live, not parked, HTML, TitleLen 0
  std::int64_t MissingH1 = 0;        // live, not parked, HTML, H1Count 0
  std::int64_t Noindex = 0;          // IsNoindex
  std::int64_t WithIssues = 0;       // at least one issue
  std::int64_t BrokenOutbound = 0;   // sum of BrokenOutbound (links, not pages)
  std::int64_t SSLExpiringSoon = 0;  // certificate seen and fewer than 30 days left
  std::int64_t AvgResponseMS = 0;    // sum of ResponseMS / Total, truncated
  std::int64_t AvgScore = 0;         // sum of HealthScore / Total, truncated
  std::int64_t ElapsedMS = 0;        // the caller's run duration
  // Distinct discovered URLs left out by the include/exclude patterns: set by the
  // engine (the records cannot tell), never written to summary.txt.
  std::int64_t Excluded = 0;
  // Distinct discovered URLs (and redirect targets) robots.txt disallowed: set by the
  // engine like Excluded, never written to summary.txt.
  std::int64_t Blocked = 0;
  friend bool operator==(const Summary&, const Summary&) = default;
};

// Totals of a finished result list in one pass. An empty list gives zeros except
// ElapsedMS, which is always `elapsedMS`. Cannot fail.
Summary ComputeSummary(const std::vector<PageResult>& results, std::int64_t elapsedMS);

}  // namespace spider
