#include "spider/crawl/summary.h"

#include <string>

#include "spider/base/page_class.h"

namespace spider {

Summary ComputeSummary(const std::vector<PageResult>& results, std::int64_t elapsedMS) {
  Summary s;
  s.ElapsedMS = elapsedMS;
  std::int64_t responseSum = 0;
  std::int64_t scoreSum = 0;
  for (const PageResult& r : results) {
    const bool live = IsLive(r);
    ++s.Total;
    if (live) ++s.Live;
    if (IsRedirectionStatus(r.StatusCode) || (live && HasRedirectChain(r))) ++s.Redirects;
    if (IsClientErrorStatus(r.StatusCode)) ++s.ClientErrors;
    if (IsServerErrorStatus(r.StatusCode)) ++s.ServerErrors;
    if (r.IsDead) ++s.Unreachable;
    if (IsDeadOrParked(r)) ++s.DeadOrParked;
    if (r.DuplicateTitle) ++s.DuplicateTitles;
    if (r.DuplicateMeta) ++s.DuplicateMetas;
    if (IsLiveHTMLPage(r)) {
      if (r.TitleLen == 0) ++s.MissingTitle;
      if (r.H1Count == 0) ++s.MissingH1;
    }
    if (r.IsNoindex) ++s.Noindex;
    if (HasFindings(r)) ++s.WithIssues;
    s.BrokenOutbound += r.BrokenOutbound;
    if (r.SSLExpiryDays != kNoSSLExpiry && r.SSLExpiryDays < 30) ++s.SSLExpiringSoon;
    responseSum += r.ResponseMS;
    scoreSum += r.HealthScore;
  }
  if (s.Total > 0) {
    s.AvgResponseMS = responseSum / s.Total;
    s.AvgScore = scoreSum / s.Total;
  }
  return s;
}

}  // namespace spider
