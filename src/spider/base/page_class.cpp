#include "spider/base/page_class.h"

#include <array>

namespace spider {
namespace {

constexpr std::array<std::string_view, 5> kSeverityTexts = {"Critical", "Error", "Warning", "Info",
                                                            "OK"};
constexpr std::array<std::string_view, kPageCategoryCount> kCategoryTexts = {
    "Dead/Parked", "Broken", "Redirect", "Noindex", "SEO Issue", "OK"};

bool certificateExpired(const PageResult& r) {
  return r.SSLExpiryDays != kNoSSLExpiry && r.SSLExpiryDays < 0;
}

}  // namespace

std::string_view SeverityText(PageSeverity s) {
  return kSeverityTexts[static_cast<std::size_t>(s)];
}

std::string_view CategoryText(PageCategory c) {
  return kCategoryTexts[static_cast<std::size_t>(c)];
}

PageCategory ParseCategory(std::string_view text) {
  for (std::size_t i = 0; i < kCategoryTexts.size(); ++i) {
    if (kCategoryTexts[i] == text) return static_cast<PageCategory>(i);
  }
  return PageCategory::kSEOIssue;
}

bool IsLive(const PageResult& r) {
  return IsSuccessStatus(r.StatusCode);
}

bool IsLivePage(const PageResult& r) {
  return IsLive(r) && !r.IsParked;
}

bool IsLiveHTMLPage(const PageResult& r) {
  return IsLivePage(r) && IsHTMLContentType(r.ContentType);
}

bool IsBroken(const PageResult& r) {
  return IsErrorStatus(r.StatusCode) || r.RedirectLoop;
}

bool IsRedirected(const PageResult& r) {
  return r.RedirectHops > 0 || IsRedirectionStatus(r.StatusCode);
}

bool HasRedirectChain(const PageResult& r) {
  return r.RedirectHops > 0 || r.RedirectLoop;
}

bool IsDeadOrParked(const PageResult& r) {
  return r.IsDead || r.IsParked;
}

bool HasFindings(const PageResult& r) {
  return !r.Issues.empty();
}

bool HasBrokenLinks(const PageResult& r) {
  return r.BrokenOutbound > 0;
}

bool IsRetryableFailure(const PageResult& r) {
  return r.IsDead || IsServerErrorStatus(r.StatusCode) || r.StatusCode == 429;
}

PageCategory ClassifyCategory(const PageResult& r) {
  if (IsDeadOrParked(r)) return PageCategory::kDeadParked;
  if (IsBroken(r)) return PageCategory::kBroken;
  if (IsRedirected(r)) return PageCategory::kRedirect;
  if (r.IsNoindex) return PageCategory::kNoindex;
  if (HasFindings(r)) return PageCategory::kSEOIssue;
  return PageCategory::kOK;
}

PageSeverity ClassifySeverity(const PageResult& r) {
  if (r.IsDead || IsServerErrorStatus(r.StatusCode) || r.RedirectLoop || certificateExpired(r)) {
    return PageSeverity::kCritical;
  }
  if (IsErrorStatus(r.StatusCode) || r.IsParked || HasBrokenLinks(r) ||
      r.CanonicalStatus == canonical::kBroken) {
    return PageSeverity::kError;
  }
  if (!HasFindings(r)) return PageSeverity::kOK;
  if (r.HealthScore < 85) return PageSeverity::kWarning;
  return PageSeverity::kInfo;
}

}  // namespace spider
