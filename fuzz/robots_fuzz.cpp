// ParseRobots and Allowed on arbitrary text. The first line of the input is the
// User-Agent, the rest the file; paths to check are the file's first lines,
// so that rules and paths share bytes. Checks that selected rules are never empty,
// sitemaps are normalised and unique, and a file without rules allows every path.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "spider/site/robots.h"
#include "spider/url/normalize.h"
#include "url_fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = text.find('\n');
  const std::string_view agent = text.substr(0, nl);
  const std::string_view body = nl == std::string_view::npos ? "" : text.substr(nl + 1);

  const spider::RobotsTxt r = spider::ParseRobots(body, agent);
  for (const spider::robotRule& rule : r.rules) {
    fuzzcheck::require(!rule.pattern.empty(), "rule pattern not empty", body);
  }
  for (std::size_t i = 0; i < r.Sitemaps.size(); ++i) {
    const std::string& s = r.Sitemaps[i];
    fuzzcheck::requireCleanURL(s);
    const std::optional<std::string> again = spider::NormalizeURL(s);
    fuzzcheck::require(again && *again == s, "sitemap normalised", s);
    fuzzcheck::require(
        std::find(r.Sitemaps.begin() + i + 1, r.Sitemaps.end(), s) == r.Sitemaps.end(),
        "sitemap unique", s);
  }

  // A few lines suffice as paths; checking every line against every rule would make
  // each run quadratic in the input.
  std::string_view rest = body;
  for (int n = 0; n < 16 && !rest.empty(); ++n) {
    const std::size_t end = rest.find('\n');
    const std::string_view path = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const bool allowed = r.Allowed(path);
    if (r.rules.empty()) fuzzcheck::require(allowed, "no rules allows all", path);
    for (const spider::robotRule& rule : r.rules) {
      // A rule matches its own literal text when it holds no wildcard.
      if (rule.pattern.find('*') == std::string::npos && !rule.pattern.ends_with('$')) {
        fuzzcheck::require(spider::matchRobotPattern(rule.pattern, rule.pattern),
                           "literal pattern matches itself", rule.pattern);
      }
      spider::matchRobotPattern(rule.pattern, path);
    }
  }
  return 0;
}
