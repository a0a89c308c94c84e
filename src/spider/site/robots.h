// robots.txt: the Allow/Disallow rules that apply to the configured User-Agent, the
// Sitemap lines, and a per-run cache that downloads each origin's file.
//
// The rules follow RFC 9309 (Robots Exclusion Protocol): groups of user-agent lines and
// rules, the rules of all matching groups combined, the "*" group when none matches, the
// longest matching pattern deciding with Allow winning a tie, "*" and "$" in patterns,
// other records such as Sitemap kept apart, and at least the 500 KiB the RFC asks a
// crawler to parse. Where an audit is better served, it departs from the RFC on purpose:
// - A group matches when its agent is a substring of the lower-cased User-Agent text,
//   not only when it names the crawler's product token: "linkloom" matches
//   "Mozilla/5.0 (compatible; Linkloom/1.0)".
// - Matching groups that hold no rules count as no match, so the "*" rules apply.
// - Patterns and paths are compared byte for byte as written; neither side is
//   percent-encoded first.
// - Any answer other than 2xx, a redirect (never followed) and a failure to connect
//   allow every path, where the RFC has a server error or an unreachable file disallow
//   everything: an audit rather reports a page than silently skips it.
// - A file is kept for the whole run, however long; the RFC asks for a fresh copy after a
//   day.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spider/url/url.h"

namespace spider {

class Context;
class HTTPClient;

// Largest robots.txt body read; bytes beyond it are never read.
inline constexpr std::size_t kMaxRobotsBytes = 512 * 1024;

// One Allow or Disallow rule. pattern is the value as written (case kept, no
// percent-decoding), never empty; it may hold "*" and end in "$". An empty Disallow
// is stored as an Allow of "/".
struct robotRule {
  bool allow = false;
  std::string pattern;

  friend bool operator==(const robotRule&, const robotRule&) = default;
};

// A robots.txt file as it applies to one User-Agent. Built once by ParseRobots and
// shared read-only by all workers afterwards. No rules means every path is allowed;
// an empty value is what every failure to obtain a file produces.
struct RobotsTxt {
  // The rules selected for the agent, in file order.
  std::vector<robotRule> rules;
  // Every Sitemap URL of the file, normalised, without duplicates, first one first.
  std::vector<std::string> Sitemaps;

  // True when the request path (escaped path, "/" when empty, then "?" and the raw
  // query when there is one; never a fragment) may be fetched. The longest matching
  // pattern decides; among matching patterns of the same length Allow wins.
  bool Allowed(std::string_view path) const;
};

// Parses a robots.txt body for the given User-Agent. Never fails: lines that do not
// look like a directive are skipped. Groups are runs of User-agent lines followed by
// rules; a group applies when its agent is a substring of the lower-cased, trimmed
// User-Agent. The rules of all applying groups are merged; when none applies (or they
// hold no rules) the rules of the "*" groups are used.
RobotsTxt ParseRobots(std::string_view body, std::string_view userAgent);

// Matches a robots pattern against a request path, byte-wise and case-sensitive. "*"
// matches any run of bytes and a final "$" anchors the match at the end of the path.
// Each piece between stars is taken at its first occurrence, without backtracking, so
// the time is linear in the lengths of pattern and path.
bool matchRobotPattern(std::string_view pattern, std::string_view path);

// The request path of a parsed URL as Allowed expects it.
std::string RobotsRequestPath(const URL& url);

// Per-run cache of robots.txt files, keyed by origin (scheme "://" host[":" port]).
// Safe for concurrent use. The lock is held only to look up and to store, never
// while downloading: two workers that miss the same origin at the same time both
// download it, and the later store replaces the earlier one. Entries never expire.
class robotsCache {
 public:
  // Returns the rules for the origin of url, downloading "/robots.txt" of that origin
  // on a miss (no redirects followed, body capped at kMaxRobotsBytes). Never returns
  // null and never fails: an unparsable URL, a network failure, cancellation or a
  // status outside 2xx all give an empty RobotsTxt. A URL without a host is not cached.
  std::shared_ptr<const RobotsTxt> GetOrFetch(const Context& ctx, HTTPClient& client,
                                              std::string_view url, std::string_view userAgent);

 private:
  std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<const RobotsTxt>> items;
};

}  // namespace spider
