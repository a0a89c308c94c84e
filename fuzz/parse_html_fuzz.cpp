// ParseHTML on arbitrary bytes. The first byte picks the page URL (https, http or
// none); the rest is the body. Checks the record's invariants: bounded page text,
// valid UTF-8 text fields without outer white space, distinct absolute links, and
// counts that agree with each other.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "html_fuzz_checks.h"
#include "spider/html/htmlparse.h"

namespace {

using fuzzcheck::check;
using fuzzcheck::validUTF8;

void checkText(std::string_view s) {
  check(validUTF8(s));
  check(spider::trimSpace(s) == s);
  check(spider::collapseWS(s) == s);
}

void checkLinks(const std::vector<std::string>& links) {
  std::set<std::string_view> seen;
  for (const std::string& l : links) {
    check(l.starts_with("http://") || l.starts_with("https://"));
    check(seen.insert(l).second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::optional<spider::Url> pages[] = {
      spider::ParseURL("https://example.com/dir/page.html"),
      spider::ParseURL("http://www.example.com/"), std::nullopt};
  const std::optional<spider::Url>& page = pages[data[0] % 3];
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  spider::htmlInfo info = spider::ParseHTML(body, page);

  checkText(info.Title);
  checkText(info.H1);
  checkText(info.MetaDesc);
  check(validUTF8(info.MetaRobots));
  check(info.PageText.size() <= spider::kHTMLPageTextCap);
  check(info.MissingAltCount >= 0 && info.MissingAltCount <= info.ImagesTotal);
  check(info.H1Count >= 0 && info.WordCount >= 0 && info.MixedContent >= 0);
  check(info.WordCount <= static_cast<std::int64_t>(body.size()));
  if (!page) {
    check(info.InternalURLs.empty() && info.ExternalURLs.empty());
  }
  if (!page || page->scheme != "https") check(info.MixedContent == 0);
  checkLinks(info.InternalURLs);
  checkLinks(info.ExternalURLs);
  return 0;
}
