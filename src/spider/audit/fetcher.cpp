#include "spider/audit/fetcher.h"

#include <chrono>
#include <cmath>
#include <unordered_set>

#include "spider/audit/scoring.h"
#include "spider/base/ascii.h"
#include "spider/base/cpugate.h"
#include "spider/base/utc_time.h"
#include "spider/html/htmlparse.h"
#include "spider/html/parked.h"
#include "spider/url/normalize.h"
#include "spider/url/param_strip.h"
#include "spider/url/site_host.h"
#include "spider/url/url.h"

namespace spider {

namespace {

using Clock = std::chrono::steady_clock;

bool Contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

HTTPError FromContext(ContextError e) {
  return {e == ContextError::kDeadlineExceeded ? HTTPErrorKind::kDeadlineExceeded
                                               : HTTPErrorKind::kCanceled,
          ContextErrorText(e)};
}

// Statuses that suggest a passing condition. A plain 500 is not among them and is returned at the
// first attempt.
bool IsRetryableStatus(int64_t s) {
  return s == 429 || s == 502 || s == 503 || s == 504;
}

int64_t MillisSince(Clock::time_point start, Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count();
}

// Host name of `url` without port and IPv6 brackets; nullopt when it does not parse.
std::optional<std::string> HostOf(std::string_view url) {
  std::optional<URL> u = ParseURL(url);
  if (!u) return std::nullopt;
  return std::string(Hostname(*u));
}

// Unicode code points of UTF-8 text (a stray byte counts as one).
int64_t CodePoints(std::string_view s) {
  int64_t n = 0;
  for (unsigned char c : s) {
    // Continuation bytes have the form 10xxxxxx and are skipped: "é" is C3 A9, of which just C3 is
    // counted.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// host[:port] of a parsed URL, for comparisons that include the port.
std::string HostPort(const URL& u) {
  std::string out = u.host;
  if (u.hasPort) out += ":" + u.port;
  return out;
}

// The request target: the escaped path ("/" when empty) plus "?" and the query when
// a query is present.
std::string RequestTarget(const URL& u) {
  std::string out = u.path.empty() ? "/" : u.path;
  if (u.hasQuery) out += "?" + u.query;
  return out;
}

// Statuses 301 and 302 with closing "200" give "301 -> 302 -> 200"; an empty closing adds nothing
// after the last hop.
std::string JoinSummary(const std::vector<Hop>& chain, const std::string& closing) {
  std::string out;
  for (const Hop& h : chain) {
    if (!out.empty()) out += " -> ";
    out += std::to_string(h.StatusCode);
  }
  if (!closing.empty()) out += " -> " + closing;
  return out;
}

// Whole days from now until `notAfter`, truncated toward zero.
int64_t DaysUntil(std::chrono::system_clock::time_point notAfter) {
  std::chrono::duration<double, std::ratio<3600>> hours =
      notAfter - std::chrono::system_clock::now();
  // 36 hours ahead gives 1 and 36 hours past gives -1; anything less than a day either way gives
  // 0.
  return static_cast<int64_t>(std::trunc(hours.count() / 24.0));
}

void NoteCertificate(const HTTPResponse& resp, PageResult& r) {
  if (!resp.TLS || !resp.CertNotAfter) return;
  r.SSLValid = true;
  r.SSLExpiryDays = DaysUntil(*resp.CertNotAfter);
}

// Why the body of `resp` could not be decoded, naming the coding it was sent in.
std::string DescribeUndecodable(const HTTPResponse& resp, const HTTPError& err) {
  if (Contains(err.Text, "transfer coding")) return "malformed chunked transfer coding";
  std::string coding = LowerASCII(TrimASCIISpace(resp.Header("Content-Encoding").value_or("")));
  if (coding.empty()) return err.Reason;
  // curl's words for a coding it does not implement.
  if (Contains(err.Reason, "unrecognized content encoding")) {
    return "unsupported content encoding \"" + coding + "\"";
  }
  return "invalid " + coding + " data";
}

// The record of a fetch the stop aborted while its body was read: dead with the
// cancellation's class, nothing of the response kept, so the engine drops it.
PageResult CanceledRecord(PageResult r, const HTTPError& err) {
  r.IsDead = true;
  r.StatusCode = 0;
  r.StatusText.clear();
  r.ContentType.clear();
  r.XRobotsTag.clear();
  auto [code, msg] = classifyNetError(err);
  r.ErrorCode = std::move(code);
  r.ErrorMsg = std::move(msg);
  ScorePage(r);
  return r;
}

// Puts the settings' stripped form in place of every link and of the canonical
// target, so that is what is crawled, reported and compared. Links that become
// equal are kept once, in first appearance order.
void stripDiscovered(htmlInfo& info, const Settings& s) {
  for (std::vector<std::string>* links : {&info.InternalURLs, &info.ExternalURLs}) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> kept;
    kept.reserve(links->size());
    for (const std::string& link : *links) {
      std::string stripped = StripParams(link, s.StripParamNames, s.StripQuery);
      // Two links that differ just in a stripped parameter become one here; the set decides and
      // the vector keeps the order.
      if (seen.insert(stripped).second) kept.push_back(std::move(stripped));
    }
    *links = std::move(kept);
  }
  // Limited to targets containing "://"; a canonical in another form is left as the page gave it.
  if (!info.Canonical.empty() && info.Canonical.find("://") != std::string::npos) {
    info.Canonical = StripParams(info.Canonical, s.StripParamNames, s.StripQuery);
  }
}

}  // namespace

bool isFollowedRedirectStatus(int64_t s) {
  return s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
}

std::string_view statusText(int64_t s) {
  // The views point to string literals and stay valid for the whole run. A status not listed gives
  // an empty text.
  switch (s) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

namespace {

// The ErrorCode and message of a failure's lower-cased text: the substring tests
// after the context and time-out rows.
std::pair<std::string, std::string> classifyByText(const std::string& text) {
  // The order of the tests decides when a text matches more than one: "tls handshake: eof" is a
  // TLS failure, since that test comes before the reset test. The caller must pass lower-case
  // text, as the words are compared exactly.
  if (Contains(text, "no such host") || Contains(text, "nxdomain")) {
    return {std::string(errcode::kDNS), "Domain not found (DNS)"};
  }
  if (Contains(text, "connection refused"))
    return {std::string(errcode::kRefused), "Connection refused"};
  if (Contains(text, "certificate") || Contains(text, "x509") || Contains(text, "tls")) {
    return {std::string(errcode::kTLS), "SSL/TLS certificate error"};
  }
  if (Contains(text, "eof") || Contains(text, "reset by peer")) {
    return {std::string(errcode::kReset), "Connection reset by host"};
  }
  return {std::string(errcode::kNet), "Unreachable host"};
}

}  // namespace

std::pair<std::string, std::string> classifyNetError(const std::optional<HTTPError>& err) {
  if (!err) return {"", ""};
  switch (err->Kind) {
    case HTTPErrorKind::kCanceled:
      return {std::string(errcode::kCanceled), "Canceled"};
    case HTTPErrorKind::kDeadlineExceeded:
      return {std::string(errcode::kTimeout), "Request timed out"};
    case HTTPErrorKind::kTimeout:
      return {std::string(errcode::kTimeout),
              err->Reason.empty() ? "Connection timed out" : err->Reason};
    case HTTPErrorKind::kInvalidRequest:
    case HTTPErrorKind::kNetwork:
    case HTTPErrorKind::kUndecodable:
      break;
  }
  auto [code, standard] = classifyByText(LowerASCII(err->Text));
  return {std::move(code), err->Reason.empty() ? std::move(standard) : err->Reason};
}

std::expected<HTTPResponse, HTTPError> doWithRetry(const Context& ctx, HTTPClient& client,
                                                   const std::string& url,
                                                   const Settings& settings) {
  HTTPRequest req{"GET",
                  url,
                  {{"User-Agent", settings.UserAgent},
                   {"Accept", std::string(kPageAccept)},
                   {"Accept-Language", std::string(kPageAcceptLanguage)}},
                  kMaxPageBytes};
  int64_t attempts = settings.Retries + 1;
  std::optional<HTTPError> last;
  // The rate-limit waits of all attempts, which the returned value reports together.
  std::chrono::steady_clock::duration slotWait{};
  auto failed = [&](HTTPError err) {
    err.SlotWait = slotWait;
    return std::unexpected(std::move(err));
  };
  for (int64_t attempt = 0; attempt < attempts; ++attempt) {
    if (ContextError e = ctx.Err(); e != ContextError::kNone) return failed(FromContext(e));
    bool lastAttempt = attempt + 1 == attempts;
    auto resp = client.Do(ctx, req);
    slotWait += resp ? resp->SlotWait : resp.error().SlotWait;
    if (resp) {
      if (!IsRetryableStatus(resp->StatusCode) || lastAttempt) {
        resp->SlotWait = slotWait;
        return resp;
      }
      resp->ReadBody(kDiscardBodyBytes);
      resp->Close();
      ContextError e = ctx.Sleep(std::chrono::milliseconds(300) * (attempt + 1));
      if (e != ContextError::kNone) return failed(FromContext(e));
      continue;
    }
    if (resp.error().Kind == HTTPErrorKind::kInvalidRequest) return failed(resp.error());
    if (ContextError e = ctx.Err(); e != ContextError::kNone) return failed(FromContext(e));
    last = std::move(resp.error());
    if (!lastAttempt) {
      ContextError e = ctx.Sleep(std::chrono::milliseconds(250) * (attempt + 1));
      if (e != ContextError::kNone) return failed(FromContext(e));
    }
  }
  return failed(std::move(*last));
}

std::optional<HTTPResponse> walkRedirects(const Context& ctx, HTTPClient& client,
                                          const std::string& url, const Settings& settings,
                                          PageResult& r, const RedirectGate& gate) {
  Clock::time_point start = Clock::now();
  // URLs requested so far, filled at the first redirect: most walks have none.
  std::unordered_set<std::string> visited;
  std::string current = url;
  int64_t followed = 0;
  std::optional<HTTPResponse> final;
  std::optional<HTTPError> failure;
  // Waits for rate-limit slots come before their requests and are no response time.
  Clock::duration slotWait{};
  for (;;) {
    auto resp = doWithRetry(ctx, client, current, settings);
    if (!resp) {
      slotWait += resp.error().SlotWait;
      r.ResponseMS = MillisSince(start + slotWait, Clock::now());
      failure = std::move(resp.error());
      break;
    }
    slotWait += resp->SlotWait;
    r.ResponseMS = MillisSince(start + slotWait, resp->HeadersAt);
    NoteCertificate(*resp, r);
    int64_t status = resp->StatusCode;
    if (!isFollowedRedirectStatus(status)) {
      r.FinalURL = current;
      if (std::optional<std::string> host = HostOf(current)) r.Host = *host;
      final = std::move(*resp);
      break;
    }
    std::string location(TrimASCIISpace(resp->Header("Location").value_or("")));
    resp->ReadBody(kDiscardBodyBytes);
    resp->Close();
    r.RedirectChain.push_back(Hop{current, status, location});
    r.StatusCode = status;
    r.FinalURL = current;
    if (location.empty()) {
      r.StatusText = std::string(statusText(status));
      break;
    }
    std::optional<URL> base = ParseURL(current);
    std::optional<std::string> target = base ? ResolveLink(*base, location) : std::nullopt;
    if (!target) {
      r.StatusText.clear();
      break;
    }
    if (visited.empty()) visited.insert(url);
    if (visited.contains(*target)) {
      r.RedirectLoop = true;
      r.StatusText = kRedirectLoopStatusText;
      break;
    }
    if (followed < settings.MaxRedirects) {
      if (std::string_view refused = gate ? gate(*target) : ""; !refused.empty()) {
        r.StatusText = std::string(refused);
        break;
      }
      client.NoteRedirect(current, *target);
      visited.insert(*target);
      ++followed;
      current = *target;
      r.StatusCode = 0;
      continue;
    }
    r.StatusText = "Max Redirects Exceeded";
    break;
  }
  SyncCounts(r);
  if (!r.RedirectChain.empty()) {
    std::string closing;
    if (final) {
      closing = std::to_string(final->StatusCode);
    } else if (r.RedirectLoop) {
      closing = "LOOP";
    } else if (r.StatusCode > 0) {
      closing = std::to_string(r.StatusCode);
    }
    r.RedirectSummary = JoinSummary(r.RedirectChain, closing);
  }
  if (final) return final;
  if (failure) {
    r.IsDead = true;
    r.StatusCode = 0;
    // A certificate refused as expired still tells how long ago it expired.
    if (failure->CertNotAfter) r.SSLExpiryDays = DaysUntil(*failure->CertNotAfter);
    auto [code, msg] = classifyNetError(failure);
    r.ErrorCode = std::move(code);
    r.ErrorMsg = std::move(msg);
  }
  ScorePage(r);
  return std::nullopt;
}

std::string evaluateCanonical(std::string_view finalURL, std::string_view canonical) {
  if (canonical.empty()) return std::string(canonical::kMissing);
  std::optional<URL> f = ParseURL(finalURL);
  std::optional<URL> c = ParseURL(canonical);
  if (!f || !c) return std::string(canonical::kDifferentURL);
  if (EqualsIgnoreCaseASCII(finalURL, canonical)) return std::string(canonical::kSelf);
  if (EqualsIgnoreCaseASCII(f->scheme, c->scheme) &&
      EqualsIgnoreCaseASCII(HostPort(*f), HostPort(*c)) && RequestTarget(*f) == RequestTarget(*c)) {
    return std::string(canonical::kSelf);
  }
  if (!SameSiteHost(Hostname(*f), Hostname(*c))) return std::string(canonical::kCrossDomain);
  return std::string(canonical::kDifferentURL);
}

PageResult FetchAndAudit(const Context& ctx, HTTPClient& client, const std::string& url,
                         int64_t depth, const Settings& settings, const RedirectGate& gate) {
  PageResult r;
  r.CheckedAt = FormatUTC(std::chrono::system_clock::now());
  r.InputURL = url;
  r.FinalURL = url;
  r.Depth = depth;
  r.Mode = settings.Mode;
  if (std::optional<std::string> host = HostOf(url)) r.Host = *host;

  std::optional<HTTPResponse> resp = walkRedirects(ctx, client, url, settings, r, gate);
  if (!resp) return r;

  r.StatusCode = resp->StatusCode;
  r.StatusText = std::string(statusText(r.StatusCode));
  // The site knows who asks and says no: the log-in itself is at fault.
  if (r.StatusCode == 401 && resp->SentLogin) r.StatusText = std::string(kLoginRefusedStatusText);
  std::string_view type = TrimASCIISpace(resp->Header("Content-Type").value_or(""));
  if (std::size_t semi = type.find(';'); semi != std::string_view::npos) {
    type = TrimASCIISpace(type.substr(0, semi));
  }
  r.ContentType = LowerASCII(type);
  r.XRobotsTag = std::string(TrimASCIISpace(resp->Header("X-Robots-Tag").value_or("")));

  // A failing read keeps what arrived: the page is live, only shorter. A read cut
  // off by a stop is no page at all: it ends like a fetch the stop aborted.
  resp->ReadBody(kMaxPageBytes);
  resp->Close();
  if (resp->BodyError && resp->BodyError->Kind == HTTPErrorKind::kCanceled) {
    return CanceledRecord(std::move(r), *resp->BodyError);
  }
  if (resp->BodyError && resp->BodyError->Kind == HTTPErrorKind::kUndecodable) {
    r.BodyError = DescribeUndecodable(*resp, *resp->BodyError);
  }
  r.SizeBytes = static_cast<int64_t>(resp->Body.size());

  // Scanning and scoring are the audit's CPU work: they run under the processor cap
  // that ApplyCPULimit sets, while the network waits above never hold a permit.
  CpuPermit permit;
  bool html = IsHTMLContentType(r.ContentType);
  if (html && !resp->Body.empty() && r.BodyError.empty()) {
    htmlInfo info = ParseHTML(resp->Body, ParseURL(r.FinalURL));
    if (!settings.StripParamNames.empty() || settings.StripQuery) stripDiscovered(info, settings);
    r.Title = std::move(info.Title);
    r.MetaDesc = std::move(info.MetaDesc);
    r.H1 = std::move(info.H1);
    r.H1Count = info.H1Count;
    r.Canonical = std::move(info.Canonical);
    r.MetaRobots = std::move(info.MetaRobots);
    r.InternalURLs = URLList::From(info.InternalURLs);
    r.ExternalURLs = URLList::From(info.ExternalURLs);
    r.ImagesTotal = info.ImagesTotal;
    r.MissingAltCount = info.MissingAltCount;
    r.MixedContent = info.MixedContent;
    r.WordCount = info.WordCount;
    r.TitleLen = CodePoints(r.Title);
    r.MetaDescLen = CodePoints(r.MetaDesc);
    r.CanonicalStatus = evaluateCanonical(r.FinalURL, r.Canonical);
    if (IsSuccessStatus(r.StatusCode)) {
      ParkedVerdict v = DetectParked(r.FinalURL, r.Title, info.PageText, r.WordCount);
      r.IsParked = v.parked;
      r.ParkedReason = std::move(v.reason);
    }
  }
  std::string directives = LowerASCII(r.MetaRobots + " " + r.XRobotsTag);
  r.IsNoindex = Contains(directives, "noindex") || Contains(directives, "none");
  r.IsNofollow = Contains(directives, "nofollow") || Contains(directives, "none");
  SyncCounts(r);
  ScorePage(r);
  return r;
}

}  // namespace spider
