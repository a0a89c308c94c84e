// ParseSitemapXML on arbitrary bytes: never crashes and on
// success returns normalised URLs, either pages or child sitemaps but never both.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "spider/site/sitemap.h"
#include "spider/url/normalize.h"
#include "url_fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto doc = spider::ParseSitemapXML(bytes);
  if (!doc) {
    fuzzcheck::require(!doc.error().Detail.empty(), "an error has a text", bytes);
    return 0;
  }
  fuzzcheck::require(doc->URLs.empty() || doc->Sitemaps.empty(), "pages or sitemaps", bytes);
  for (const auto* list : {&doc->URLs, &doc->Sitemaps}) {
    for (const std::string& u : *list) {
      fuzzcheck::requireCleanURL(u);
      const std::optional<std::string> again = spider::NormalizeURL(u);
      fuzzcheck::require(again && *again == u, "normalised", u);
    }
  }
  return 0;
}
