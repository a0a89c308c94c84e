// How an audited page is classed: the named tests by which every list, count, report
// and exit code selects pages, and the page's severity and category with their texts.
// The tests read only the record's measured fields and Issues; each says which pages
// it takes, so two places that mean the same thing call the same test.
#pragma once

#include <cstddef>
#include <string_view>

#include "spider/base/types.h"

namespace spider {

// How bad a page's worst finding is, worst first.
enum class PageSeverity { kCritical, kError, kWarning, kInfo, kOK };

// The one group a page is counted in, in the order the rules try them.
enum class PageCategory { kDeadParked, kBroken, kRedirect, kNoindex, kSEOIssue, kOK };
inline constexpr std::size_t kPageCategoryCount = 6;

// The PageResult::Severity text: "Critical", "Error", "Warning", "Info" or "OK".
std::string_view SeverityText(PageSeverity s);

// The PageResult::Category text: "Dead/Parked", "Broken", "Redirect", "Noindex",
// "SEO Issue" or "OK".
std::string_view CategoryText(PageCategory c);

// The category a PageResult::Category text names. Any other text, the empty one
// included, is an SEO issue: a page is never left out of the counts by its text.
PageCategory ParseCategory(std::string_view text);

// The final response was 2xx.
bool IsLive(const PageResult& r);

// A live page that is not parked: a page whose content counts (duplicates, links to
// follow, the live URL list).
bool IsLivePage(const PageResult& r);

// A live page, not parked, whose response is read as HTML: the page the on-page checks
// (title, description, headings) apply to.
bool IsLiveHTMLPage(const PageResult& r);

// The final response was 4xx or 5xx, or the redirects went round in a loop.
bool IsBroken(const PageResult& r);

// At least one redirect was followed, or the final response is itself 3xx.
bool IsRedirected(const PageResult& r);

// At least one redirect was followed (a loop always follows one): the page has a
// redirect chain to show.
bool HasRedirectChain(const PageResult& r);

// The page could not be fetched at all, or it is a parked or for-sale domain.
bool IsDeadOrParked(const PageResult& r);

// The scoring found at least one issue.
bool HasFindings(const PageResult& r);

// The page links to at least one URL that answered with an error or not at all.
bool HasBrokenLinks(const PageResult& r);

// A failure that may pass on a second try: no answer at all, a server error, or 429
// "too many requests".
bool IsRetryableFailure(const PageResult& r);

// The category of a scored page: Dead/Parked, else Broken, else Redirect (IsRedirected),
// else Noindex, else SEO Issue when it has findings, else OK. Reads Issues, so call it
// after the issues are final.
PageCategory ClassifyCategory(const PageResult& r);

// The severity of a scored page: Critical for a dead page, a 5xx, a loop or an expired
// certificate; Error for a 4xx, a parked domain, broken links or a canonical link to a
// broken page; otherwise OK without issues, Warning below a score of 85, else Info.
// Reads Issues and HealthScore, so call it after both are final.
PageSeverity ClassifySeverity(const PageResult& r);

}  // namespace spider
