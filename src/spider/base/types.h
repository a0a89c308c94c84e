// The per-URL audit record (PageResult), one redirect step (Hop), the fixed texts
// other modules compare against (severity and category: page_class.h), the HTTP status classes, and
// the shared URL lists the record holds.
//
// Memory design. On a big crawl the link lists dominate a record's size, the same URL
// appears on thousands of pages, and every record is copied at least twice (to the
// result callback and into the window's list). So:
//  * URL texts of the link lists are interned in one process-wide pool: each distinct
//    text is stored once in a reference-counted node (24 bytes + its length) plus its
//    pool table entry (about 28 bytes), so about 50 bytes + the length per distinct URL
//    before allocator overhead. A URLRef names a node with one pointer (8 bytes per link
//    entry) and compares by pointer. A node is freed when its last URLRef goes away, so
//    a finished run's URLs do not outlive its records.
//  * A URLList is an immutable, shared vector of URLRefs: copying a record copies one
//    shared pointer per list (16 bytes, one atomic increment), never the entries. An
//    empty list allocates nothing. Changing a list (push_back, clear) first makes a
//    private copy when the storage is shared (copy-on-write), so enrichment may rewrite
//    BrokenOutboundURLs without touching the copies handed out during the crawl.
//  * The remaining fields are ordinary values: a record is 952 bytes plus its texts
//    longer than 15 bytes, plus 8 bytes per link and ~56 bytes per non-empty list.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

namespace spider {

// Value of SSLExpiryDays when no TLS certificate was seen. It means "not measured"
// wherever it is read and must never be taken for an expired certificate.
inline constexpr std::int64_t kNoSSLExpiry = -9999;

// PageResult::StatusText of a redirect loop.
inline constexpr std::string_view kRedirectLoopStatusText = "Redirect Loop";
// The StatusText of a 401 answer to a request that carried the run's log-in.
inline constexpr std::string_view kLoginRefusedStatusText = "Unauthorized (log-in refused)";
// PageResult::StatusText of a redirect walk that stopped before a target of the audited
// site that the include/exclude patterns leave out, or that robots.txt disallows.
inline constexpr std::string_view kRedirectExcludedStatusText = "Redirect to Excluded URL";
inline constexpr std::string_view kRedirectBlockedStatusText = "Redirect Blocked by robots.txt";

// Texts of PageResult::ErrorCode, set only on dead records.
namespace errcode {
inline constexpr std::string_view kCanceled = "CANCELED";
inline constexpr std::string_view kTimeout = "TIMEOUT";
inline constexpr std::string_view kDNS = "DNS";
inline constexpr std::string_view kRefused = "REFUSED";
inline constexpr std::string_view kTLS = "TLS";
inline constexpr std::string_view kReset = "RESET";
inline constexpr std::string_view kNet = "NET";
}  // namespace errcode

// Texts of PageResult::CanonicalStatus (empty when the page was not scanned as HTML).
namespace canonical {
inline constexpr std::string_view kMissing = "missing";
inline constexpr std::string_view kSelf = "self";
inline constexpr std::string_view kCrossDomain = "cross-domain";
inline constexpr std::string_view kDifferentURL = "different-url";
inline constexpr std::string_view kBroken = "broken";
inline constexpr std::string_view kRedirect = "redirect";
}  // namespace canonical

// Classes of an HTTP status code as the audit counts them. Codes above 599 count as
// server errors, 0 (no answer) as none of the classes.
constexpr bool IsSuccessStatus(std::int64_t code) {
  return code >= 200 && code <= 299;
}
constexpr bool IsRedirectionStatus(std::int64_t code) {
  return code >= 300 && code <= 399;
}
constexpr bool IsClientErrorStatus(std::int64_t code) {
  return code >= 400 && code <= 499;
}
constexpr bool IsServerErrorStatus(std::int64_t code) {
  return code >= 500;
}
// A client or a server error: the status of a broken URL.
constexpr bool IsErrorStatus(std::int64_t code) {
  return code >= 400;
}

// Whether a response of this PageResult::ContentType is read as an HTML page: no type
// at all, or one that names "html" anywhere (text/html, application/xhtml+xml).
constexpr bool IsHTMLContentType(std::string_view contentType) {
  return contentType.empty() || contentType.find("html") != std::string_view::npos;
}

namespace detail {
// One interned text: reference count, length, content hash, then the bytes.
struct internNode {
  std::atomic<std::uint32_t> refs;
  std::size_t len;
  std::size_t hash;
  const char* data() const { return reinterpret_cast<const char*>(this + 1); }
};
void releaseNode(internNode* n);
}  // namespace detail

// A handle to one interned URL text. Two URLRefs of equal text point at the same
// storage, so comparing them is a pointer comparison. Cheap to copy (one atomic
// increment); safe to copy and drop on any thread. A default URLRef is the empty text.
class URLRef {
 public:
  URLRef() = default;
  // Interns `text`: returns the handle of the stored copy, storing it first if needed.
  // The empty text is never stored.
  explicit URLRef(std::string_view text);
  URLRef(const URLRef& o) noexcept : n_(o.n_) {
    if (n_) n_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  URLRef(URLRef&& o) noexcept : n_(o.n_) { o.n_ = nullptr; }
  URLRef& operator=(URLRef o) noexcept {
    std::swap(n_, o.n_);
    return *this;
  }
  ~URLRef() {
    if (n_) detail::releaseNode(n_);
  }

  // The text; valid while this handle (or any other handle of the same text) lives.
  std::string_view view() const { return n_ ? std::string_view(n_->data(), n_->len) : ""; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  bool empty() const { return !n_ || n_->len == 0; }
  // std::hash<std::string_view> of the text, computed once when it was interned.
  std::size_t hash() const { return n_ ? n_->hash : std::hash<std::string_view>{}(""); }

  // Equal texts share one node (the empty text has none), so this compares pointers.
  friend bool operator==(const URLRef& a, const URLRef& b) { return a.n_ == b.n_; }
  friend bool operator==(const URLRef& a, std::string_view b) { return a.view() == b; }
  // True when both handles name the same stored text (tests of the sharing).
  bool SameStorage(const URLRef& o) const { return n_ == o.n_; }

 private:
  friend class URLList;
  // Takes over one reference to n.
  explicit URLRef(detail::internNode* n) : n_(n) {}

  detail::internNode* n_ = nullptr;
};

// Number of distinct texts the intern pool holds right now (for tests and benchmarks).
std::size_t InternedURLCount();

// An immutable-by-default list of URLs shared between copies. Iterating yields URLRefs,
// which convert to std::string_view. Copies share one storage until one of them is
// changed; that copy then takes a private storage first.
class URLList {
 public:
  using value_type = URLRef;
  using const_iterator = std::vector<URLRef>::const_iterator;

  URLList() = default;
  URLList(std::initializer_list<std::string_view> texts);
  explicit URLList(std::vector<URLRef> refs);

  // Builds a list from any range of string-like values, interning each text once.
  template <std::ranges::input_range R>
  static URLList From(const R& texts) {
    std::vector<std::string_view> views;
    if constexpr (std::ranges::sized_range<R>) views.reserve(std::ranges::size(texts));
    for (const auto& t : texts)
      views.emplace_back(t);
    return URLList(internAll(views));
  }

  std::size_t size() const { return p_ ? p_->size() : 0; }
  bool empty() const { return size() == 0; }
  const_iterator begin() const { return p_ ? p_->cbegin() : const_iterator(); }
  const_iterator end() const { return p_ ? p_->cend() : const_iterator(); }
  const URLRef& operator[](std::size_t i) const { return (*p_)[i]; }

  // Appends one URL; copies the storage first when another list shares it.
  void push_back(std::string_view text);
  void push_back(const URLRef& ref);
  // Empties this list without touching copies that share its storage.
  void clear() { p_.reset(); }

  // True when both lists use the same storage (tests of the copy-on-write sharing).
  bool SharesStorageWith(const URLList& o) const { return p_ && p_ == o.p_; }

  friend bool operator==(const URLList& a, const URLList& b);

 private:
  // The handles of texts in order, as URLRef(text) for each would give; each shard of
  // the pool is locked once for all the texts it holds, not once per text.
  static std::vector<URLRef> internAll(const std::vector<std::string_view>& texts);
  std::vector<URLRef>& mutableRefs();
  std::shared_ptr<std::vector<URLRef>> p_;
};

// One redirect response of a walk, in the order received.
struct Hop {
  std::string URL;              // the URL requested at this step
  std::int64_t StatusCode = 0;  // 301, 302, 303, 307 or 308
  std::string Location;  // trimmed Location header as sent (may be relative); empty if missing
  friend bool operator==(const Hop&, const Hop&) = default;
};

// The one record kept per audited URL. A fresh record is empty/zero/false everywhere
// except SSLExpiryDays (kNoSSLExpiry). Invariants (see InvariantViolation): the four
// counts equal their lists' lengths; a dead record has status 0, an ErrorCode and no
// HTML-derived field; a redirect loop has StatusText "Redirect Loop" and a 3xx status.
// Issues, Severity, HealthScore and Category are written by ScorePage only.
struct PageResult {
  std::string InputURL;
  std::string FinalURL;
  std::string Host;
  std::int64_t Depth = 0;
  std::string Mode;
  std::int64_t StatusCode = 0;
  std::string StatusText;
  std::string ContentType;
  std::int64_t ResponseMS = 0;
  std::int64_t SizeBytes = 0;
  std::vector<Hop> RedirectChain;
  std::int64_t RedirectHops = 0;
  bool RedirectLoop = false;
  std::string RedirectSummary;
  std::string Title;
  std::int64_t TitleLen = 0;
  std::string MetaDesc;
  std::int64_t MetaDescLen = 0;
  std::string H1;
  std::int64_t H1Count = 0;
  std::string Canonical;
  std::string CanonicalStatus;
  std::string MetaRobots;
  std::string XRobotsTag;
  bool IsNoindex = false;
  bool IsNofollow = false;
  std::int64_t InternalLinks = 0;
  std::int64_t ExternalLinks = 0;
  URLList InternalURLs;
  URLList ExternalURLs;
  std::int64_t BrokenOutbound = 0;
  URLList BrokenOutboundURLs;
  std::int64_t ImagesTotal = 0;
  std::int64_t MissingAltCount = 0;
  std::int64_t WordCount = 0;
  bool SSLValid = false;
  std::int64_t SSLExpiryDays = kNoSSLExpiry;
  std::int64_t MixedContent = 0;
  bool IsParked = false;
  std::string ParkedReason;
  bool IsDead = false;
  std::string ErrorCode;
  std::string ErrorMsg;
  // Why the final response's body could not be decoded (bad content or transfer
  // coding), in the HTTP library's words; empty when it was read. Such a body is not
  // scanned, and the scoring reports the failure instead of on-page findings.
  std::string BodyError;
  bool DuplicateTitle = false;
  bool DuplicateMeta = false;
  std::vector<std::string> Issues;
  std::string Severity;
  std::int64_t HealthScore = 0;
  std::string Category;
  std::string CheckedAt;
};

// Sets RedirectHops, InternalLinks, ExternalLinks and BrokenOutbound to the lengths of
// their lists. Call after changing a list.
void SyncCounts(PageResult& r);

// The first broken invariant of `r` as a short text naming it, or the empty text when
// the record is consistent. For tests and debug checks of the modules that fill records.
std::string InvariantViolation(const PageResult& r);

}  // namespace spider

template <>
struct std::hash<spider::URLRef> {
  std::size_t operator()(const spider::URLRef& r) const noexcept { return r.hash(); }
};
