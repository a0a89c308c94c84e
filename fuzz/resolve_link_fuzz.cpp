// ResolveLink on an arbitrary base and link. The input is "base\nhref"; a base that does
// not normalise is replaced by a fixed page URL. Besides the properties of normalised
// URLs, the result must equal the plain route: resolve the parsed reference, write it
// out and normalise that text (tabs and line breaks inside the link dropped first, as
// browsers do); and a link is rejected only where that route rejects it too, or where
// the link has a scheme but is no http or https URL with a host. The page resolver,
// which prepares the base once, must give the same answer.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "spider/url/normalize.h"
#include "url_fuzz_checks.h"

namespace {

bool isAsciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// True when trimming white space cannot change text.
bool untrimmed(std::string_view text) {
  if (text.empty()) return true;
  const auto first = static_cast<unsigned char>(text.front());
  const auto last = static_cast<unsigned char>(text.back());
  return !isAsciiSpace(text.front()) && !isAsciiSpace(text.back()) && first < 0x80 && last < 0x80;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  const std::string_view baseText = nl == std::string_view::npos ? "" : input.substr(0, nl);
  const std::string_view href = nl == std::string_view::npos ? input : input.substr(nl + 1);

  std::optional<spider::URL> base;
  if (const std::optional<std::string> b = spider::NormalizeURL(baseText)) {
    base = spider::ParseURL(*b);
  }
  if (!base) base = spider::ParseURL("https://example.com/dir/page.html");

  const std::optional<std::string> url = spider::ResolveLink(*base, href);
  fuzzcheck::require(spider::LinkResolver(*base).Resolve(href) == url,
                     "the page resolver agrees with ResolveLink", href);
  if (url) {
    fuzzcheck::requireCleanURL(*url);
    const std::optional<std::string> again = spider::NormalizeURL(*url);
    fuzzcheck::require(again.has_value() && *again == *url, "result re-normalises to itself", *url);
  }
  std::string unwrapped;
  for (char c : href) {
    if (c != '\t' && c != '\n' && c != '\r') unwrapped.push_back(c);
  }
  const std::string_view link = unwrapped;
  if (!untrimmed(link)) return 0;
  const std::optional<spider::URL> ref = spider::ParseReference(link);
  if (!ref) {
    fuzzcheck::require(!url, "unparsable link accepted", link);
    return 0;
  }
  fuzzcheck::require(spider::ParseReference(spider::Serialize(*ref)) == ref,
                     "parse and serialise round trip", link);
  const std::optional<std::string> plain =
      spider::NormalizeURL(spider::Serialize(spider::Resolve(*base, *ref)));
  if (url) {
    fuzzcheck::require(plain.has_value() && *plain == *url, "same as resolve, write, normalise",
                       link);
  } else if (plain && !link.empty() && link.front() != '#') {
    // Only links with a scheme other than http and https, or with a scheme but no
    // authority ("https:x"), may be rejected although their written-out form would
    // normalise (read again as a host name without scheme).
    std::string scheme;
    for (char c : ref->scheme)
      scheme.push_back(static_cast<char>(std::tolower(c)));
    fuzzcheck::require(
        !scheme.empty() && (!ref->hasAuthority || (scheme != "http" && scheme != "https")),
        "rejected a link that the plain route accepts", link);
  }
  return 0;
}
