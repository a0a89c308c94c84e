// The audit of one URL: the retrying GET, the redirect walk done hop by hop, the
// classification of network failures, the reading of the final response and its
// HTML, the canonical judgement, and the scoring of the finished record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "spider/base/context.h"
#include "spider/base/settings.h"
#include "spider/base/types.h"
#include "spider/net/http.h"

namespace spider {

// Body bytes read from a final response; the rest is never read.
inline constexpr std::size_t kMaxPageBytes = 2097152;
// Body bytes read (and dropped) from a redirect or a retried response before closing.
inline constexpr std::size_t kDiscardBodyBytes = 4096;

// The Accept and Accept-Language headers of every page request.
inline constexpr std::string_view kPageAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline constexpr std::string_view kPageAcceptLanguage = "en-US,en;q=0.9";

// Judges a redirect target before it is requested: empty when the walk may go on,
// else the StatusText the walk ends with (kRedirectExcludedStatusText,
// kRedirectBlockedStatusText).
using RedirectGate = std::function<std::string_view(const std::string& target)>;

// Audits `url` and returns the finished, scored record; never fails (every problem
// ends up in the record). Runs the redirect walk, reads at most kMaxPageBytes of the
// final response, scans it when it counts as HTML, judges the canonical link, tests
// 2xx HTML pages for parking, derives the robots directives and scores the result.
// A cancelled `ctx` aborts requests and retry waits; the record then carries
// ErrorCode errcode::kCanceled. Safe to call from many threads with one shared client.
// `gate`, when given, may stop the redirect walk before a target.
PageResult FetchAndAudit(const Context& ctx, HTTPClient& client, const std::string& url,
                         int64_t depth, const Settings& settings, const RedirectGate& gate = {});

// One logical GET of `url` with up to settings.Retries further attempts: a 429, 502,
// 503 or 504 answer is retried after (attempt + 1) x 300 ms, a failed send after
// (attempt + 1) x 250 ms; a request that cannot be built fails at once. The last
// response is returned as it is, with its body unread. Context errors end it at once.
// The response or error carries in SlotWait the rate-limit waits of all attempts.
std::expected<HTTPResponse, HTTPError> doWithRetry(const Context& ctx, HTTPClient& client,
                                                   const std::string& url,
                                                   const Settings& settings);

// The short error class (an errcode:: text) and message of a failed fetch
// (errcode::kDNS, "Domain not found (DNS)" ...); two empty texts for no error. Context errors
// first, then the client's time-outs, then substring tests over the lower-cased error text.
std::pair<std::string, std::string> classifyNetError(const std::optional<HTTPError>& err);

// The redirect walk: fetches `url` with doWithRetry and follows redirects itself, at
// most settings.MaxRedirects times, filling the redirect, status, timing, TLS and
// error fields of `r` (ResponseMS without the waits for rate-limit slots). Returns the
// final non-redirect response with its body unread; or nullopt when the walk ended
// without one (network error, loop, limit, missing or unusable Location, a target
// `gate` refuses), in which case `r` is finished and scored.
std::optional<HTTPResponse> walkRedirects(const Context& ctx, HTTPClient& client,
                                          const std::string& url, const Settings& settings,
                                          PageResult& r, const RedirectGate& gate = {});

// The canonical status of a page at `finalURL` whose canonical link is `canonical`:
// canonical::kMissing, kSelf, kCrossDomain or kDifferentURL.
std::string evaluateCanonical(std::string_view finalURL, std::string_view canonical);

// The redirects whose Location the walk follows: 301, 302, 303, 307 and 308. Other 3xx
// answers end the walk (IsRedirectionStatus is the whole 3xx class).
bool isFollowedRedirectStatus(int64_t status);

// The standard reason phrase of an HTTP status ("Not Found"), or "" for a code
// without one.
std::string_view statusText(int64_t status);

}  // namespace spider
