// NormalizeURL on arbitrary text: the result is clean, parses back to itself and
// normalises to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "spider/url/normalize.h"
#include "url_fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> url = spider::NormalizeURL(text);
  if (!url) return 0;
  fuzzcheck::requireCleanURL(*url);
  const std::optional<std::string> again = spider::NormalizeURL(*url);
  fuzzcheck::require(again.has_value() && *again == *url, "NormalizeURL is idempotent", *url);
  const std::optional<spider::URL> parsed = spider::ParseURL(*url);
  fuzzcheck::require(parsed.has_value() && spider::Serialize(*parsed) == *url,
                     "parse and serialise round trip", *url);
  fuzzcheck::require(!parsed->hasFragment && !parsed->path.empty(), "no fragment, a path", *url);
  return 0;
}
