// ParseInputURLs on arbitrary pasted text: every URL is clean, already normalised and
// listed once.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "spider/url/normalize.h"
#include "url_fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::set<std::string> seen;
  // An empty list passes, since text without a usable URL is no failure.
  for (const std::string& url : spider::ParseInputURLs(text)) {
    fuzzcheck::requireCleanURL(url);
    const std::optional<std::string> again = spider::NormalizeURL(url);
    fuzzcheck::require(again.has_value() && *again == url, "listed URL is normalised", url);
    // insert reports false in second when the set already holds the string, so a URL listed twice
    // aborts at its second appearance.
    fuzzcheck::require(seen.insert(url).second, "listed once", url);
  }
  return 0;
}
