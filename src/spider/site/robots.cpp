#include "spider/site/robots.h"

#include <unordered_set>

#include "spider/base/ascii.h"
#include "spider/base/context.h"
#include "spider/base/types.h"
#include "spider/net/http.h"
#include "spider/url/normalize.h"

namespace spider {

namespace {

struct group {
  std::vector<std::string> agents;
  std::vector<robotRule> rules;
};

// Pieces at most this long are searched naively: each alignment then costs a bounded
// number of comparisons, so the search stays linear without building a table.
constexpr std::size_t kNaiveSearchMax = 16;

// First occurrence of needle in hay at or after from, in O(hay + needle) time.
std::size_t findLinear(std::string_view hay, std::string_view needle, std::size_t from) {
  if (needle.size() <= kNaiveSearchMax) return hay.find(needle, from);
  // Knuth-Morris-Pratt: fail[i] is the length of the longest proper border of
  // needle[0..i].
  std::vector<std::size_t> fail(needle.size(), 0);
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k])
      k = fail[k - 1];
    if (needle[i] == needle[k]) ++k;
    fail[i] = k;
  }
  for (std::size_t i = from, k = 0; i < hay.size(); ++i) {
    while (k > 0 && hay[i] != needle[k])
      k = fail[k - 1];
    if (hay[i] == needle[k]) ++k;
    if (k == needle.size()) return i + 1 - needle.size();
  }
  return std::string_view::npos;
}

}  // namespace

RobotsTxt ParseRobots(std::string_view body, std::string_view userAgent) {
  const std::string agentKey = LowerASCII(TrimASCIISpace(userAgent));
  RobotsTxt out;
  std::vector<group> groups;
  bool ruleTaken = false;
  std::unordered_set<std::string> sitemapSeen;
  // A leading UTF-8 byte-order mark would otherwise hide the first directive.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);

  while (!body.empty()) {
    const std::size_t nl = body.find('\n');
    std::string_view line = body.substr(0, nl);
    body.remove_prefix(nl == std::string_view::npos ? body.size() : nl + 1);

    line = TrimASCIISpace(line.substr(0, line.find('#')));
    const std::size_t colon = line.find(':');
    if (line.empty() || colon == std::string_view::npos) continue;
    const std::string key = LowerASCII(TrimASCIISpace(line.substr(0, colon)));
    const std::string_view value = TrimASCIISpace(line.substr(colon + 1));

    if (key == "user-agent") {
      if (groups.empty() || ruleTaken) {
        groups.emplace_back();
        ruleTaken = false;
      }
      groups.back().agents.push_back(LowerASCII(value));
    } else if (key == "allow") {
      if (!groups.empty() && !value.empty()) {
        groups.back().rules.push_back({true, std::string(value)});
        ruleTaken = true;
      }
    } else if (key == "disallow") {
      if (!groups.empty()) {
        if (value.empty()) {
          groups.back().rules.push_back({true, "/"});
        } else {
          groups.back().rules.push_back({false, std::string(value)});
        }
        ruleTaken = true;
      }
    } else if (key == "sitemap") {
      if (value.empty()) continue;
      std::optional<std::string> loc = NormalizeURL(value);
      if (loc && sitemapSeen.insert(*loc).second) out.Sitemaps.push_back(std::move(*loc));
    }
  }

  // A group's rules are taken once per list even when several of its agents match:
  // repeating them changes no decision, and a file of many agent lines over many rules
  // would otherwise multiply into an unbounded list.
  std::vector<robotRule> wildcard;
  std::vector<robotRule> specific;
  for (const group& g : groups) {
    bool star = false;
    bool named = false;
    for (const std::string& agent : g.agents) {
      if (agent == "*") {
        star = true;
      } else if (!agentKey.empty() && agentKey.find(agent) != std::string::npos) {
        named = true;
      }
    }
    if (star) wildcard.insert(wildcard.end(), g.rules.begin(), g.rules.end());
    if (named) specific.insert(specific.end(), g.rules.begin(), g.rules.end());
  }
  out.rules = specific.empty() ? std::move(wildcard) : std::move(specific);
  return out;
}

bool RobotsTxt::Allowed(std::string_view path) const {
  if (rules.empty()) return true;
  if (path.empty()) path = "/";
  std::ptrdiff_t best = -1;
  bool verdict = true;
  for (const robotRule& r : rules) {
    if (!matchRobotPattern(r.pattern, path)) continue;
    const auto len = static_cast<std::ptrdiff_t>(r.pattern.size());
    if (len > best) {
      best = len;
      verdict = r.allow;
    } else if (len == best && r.allow) {
      verdict = true;
    }
  }
  return verdict;
}

bool matchRobotPattern(std::string_view pattern, std::string_view path) {
  const bool anchored = !pattern.empty() && pattern.back() == '$';
  if (anchored) pattern.remove_suffix(1);

  std::size_t pos = 0;
  bool first = true;
  while (true) {
    const std::size_t star = pattern.find('*');
    const std::string_view piece = pattern.substr(0, star);
    if (!piece.empty()) {
      if (first) {
        if (!path.starts_with(piece)) return false;
        pos = piece.size();
      } else {
        const std::size_t at = findLinear(path, piece, pos);
        if (at == std::string_view::npos) return false;
        pos = at + piece.size();
      }
    }
    first = false;
    if (star == std::string_view::npos) break;
    pattern.remove_prefix(star + 1);
  }
  return !anchored || pos == path.size();
}

std::string RobotsRequestPath(const URL& url) {
  std::string out = url.path.empty() ? "/" : url.path;
  if (url.hasQuery) {
    out += '?';
    out += url.query;
  }
  return out;
}

std::shared_ptr<const RobotsTxt> robotsCache::GetOrFetch(const Context& ctx, HTTPClient& client,
                                                         std::string_view url,
                                                         std::string_view userAgent) {
  const std::optional<URL> u = ParseURL(url);
  if (!u || u->host.empty()) return std::make_shared<const RobotsTxt>();
  const std::string key = Origin(*u);
  {
    std::lock_guard<std::mutex> lock(mu);
    if (auto it = items.find(key); it != items.end()) return it->second;
  }

  RobotsTxt parsed;
  HTTPRequest req;
  req.URL = key + "/robots.txt";
  req.Headers = {{"User-Agent", std::string(userAgent)}, {"Accept", "text/plain,*/*;q=0.5"}};
  // A read error mid-body still leaves the part read so far in Body; that part counts.
  if (auto resp = client.Fetch(ctx, req, kMaxRobotsBytes);
      resp && IsSuccessStatus(resp->StatusCode)) {
    parsed = ParseRobots(resp->Body, userAgent);
  }
  auto result = std::make_shared<const RobotsTxt>(std::move(parsed));
  {
    std::lock_guard<std::mutex> lock(mu);
    items[key] = result;
  }
  return result;
}

}  // namespace spider
