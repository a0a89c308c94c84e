#include "spider/audit/scoring.h"

#include <algorithm>
#include <string>

#include "spider/base/page_class.h"

namespace spider {
namespace {

// A penalty check's finding: `text` with one decimal value filled in.
std::string withValue(const char* prefix, std::int64_t v, const char* suffix) {
  return prefix + std::to_string(v) + suffix;
}

// Guards the comparisons with day limits: the tests use -9999 for "no certificate", which would
// otherwise pass for an expired one.
bool hasSSLExpiry(const PageResult& r) {
  return r.SSLExpiryDays != kNoSSLExpiry;
}

// Running total for one ScorePage call. The score may drop below zero here and is clamped at the
// end; issues keep the order in which the checks ran.
struct scorer {
  std::vector<std::string> issues;
  std::int64_t score = 100;
  void add(std::string text, std::int64_t penalty) {
    issues.push_back(std::move(text));
    score -= penalty;
  }
};

// Redirects and final status are judged separately, so both can cost points: a loop that ends on a
// 301 loses 60 + 20. Within each chain the first match wins, so a loop hides its hop count.
void checkRedirectsAndStatus(const PageResult& r, scorer& s) {
  if (r.RedirectLoop) {
    s.add("Redirect loop detected", 60);
  } else if (r.RedirectHops >= 2) {
    s.add(withValue("Redirect chain (", r.RedirectHops, " hops)"), 15);
  } else if (r.RedirectHops == 1) {
    s.add("Single redirect (1 hop)", 5);
  }
  if (IsServerErrorStatus(r.StatusCode)) {
    s.add(withValue("Server error (", r.StatusCode, ")"), 60);
  } else if (IsClientErrorStatus(r.StatusCode)) {
    s.add(withValue("Broken URL (", r.StatusCode, ")"), 50);
  } else if (IsRedirectionStatus(r.StatusCode)) {
    s.add(withValue("Unresolved redirect (", r.StatusCode, ")"), 20);
  }
  if (r.IsParked) s.add("Parked/For-Sale domain", 50);
  if (!r.BodyError.empty()) s.add("Body could not be read: " + r.BodyError, 20);
}

void checkContent(const PageResult& r, scorer& s) {
  if (r.TitleLen == 0) {
    s.add("Missing <title>", 15);
  } else if (r.TitleLen < 15) {
    s.add("Short <title> (<15 chars)", 5);
  } else if (r.TitleLen > 65) {
    s.add("Long <title> (>65 chars)", 5);
  }
  if (r.DuplicateTitle) s.add("Duplicate <title>", 10);
  if (r.MetaDescLen == 0) {
    s.add("Missing meta description", 8);
  } else if (r.MetaDescLen > 165) {
    s.add("Long meta description (>165 chars)", 4);
  }
  if (r.DuplicateMeta) s.add("Duplicate meta description", 6);
  if (r.H1Count == 0) {
    s.add("Missing <h1>", 10);
  } else if (r.H1Count >= 2) {
    s.add(withValue("Multiple <h1> (", r.H1Count, ")"), 4);
  }
  if (r.CanonicalStatus == canonical::kBroken) {
    s.add("Canonical points to 4xx/5xx", 15);
  } else if (r.CanonicalStatus == canonical::kMissing) {
    s.add("Missing canonical", 5);
  } else if (r.CanonicalStatus == canonical::kRedirect) {
    s.add("Canonical points to redirect", 8);
  } else if (r.CanonicalStatus == canonical::kCrossDomain) {
    s.add("Cross-domain canonical", 8);
  }
  if (r.MissingAltCount > 0) s.add(withValue("Missing image alt (", r.MissingAltCount, ")"), 4);
  if (r.MixedContent > 0) s.add(withValue("Mixed HTTP content (", r.MixedContent, ")"), 10);
  if (HasBrokenLinks(r)) {
    s.add(withValue("Broken outbound links (", r.BrokenOutbound, ")"), 12);
  }
}

void checkIndexingAndTLS(const PageResult& r, scorer& s) {
  if (r.IsNoindex) s.add("Noindex directive", 8);
  // Day 0 is still valid and reads "SSL expires in 0d"; -1 is expired and 30 has no finding.
  if (hasSSLExpiry(r) && r.SSLExpiryDays < 0) {
    s.add("SSL certificate expired", 25);
  } else if (hasSSLExpiry(r) && r.SSLExpiryDays < 30) {
    s.add(withValue("SSL expires in ", r.SSLExpiryDays, "d"), 10);
  }
}

}  // namespace

void ScorePage(PageResult& r) {
  if (r.IsDead) {
    r.Issues = {r.ErrorMsg.empty() ? std::string("Unreachable") : r.ErrorMsg};
    r.HealthScore = 0;
  } else {
    scorer s;
    checkRedirectsAndStatus(r, s);
    if (IsLiveHTMLPage(r) && r.BodyError.empty()) checkContent(r, s);
    checkIndexingAndTLS(r, s);
    r.Issues = std::move(s.issues);
    r.HealthScore = std::clamp<std::int64_t>(s.score, 0, 100);
  }
  r.Severity = std::string(SeverityText(ClassifySeverity(r)));
  r.Category = std::string(CategoryText(ClassifyCategory(r)));
}

}  // namespace spider
