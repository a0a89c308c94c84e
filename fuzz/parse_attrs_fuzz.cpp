// parseAttrs, entity decoding and the white-space and word helpers on arbitrary text.
// Values must be raw slices of the input; decoding must turn valid UTF-8 into valid
// UTF-8 and leave text without "&" unchanged; collapsing white space must be
// idempotent and must not change the word count.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "html_fuzz_checks.h"
#include "spider/html/entities.h"
#include "spider/html/htmlparse.h"

using fuzzcheck::check;
using fuzzcheck::validUTF8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  for (const auto& [name, value] : spider::parseAttrs(text)) {
    check(text.find(value) != std::string_view::npos);
    check(name.find('=') == std::string::npos && name.find('/') == std::string::npos);
  }

  const bool valid = validUTF8(text);
  for (spider::refContext where : {spider::refContext::text, spider::refContext::attribute}) {
    std::string decoded = spider::decodeEntities(text, where);
    if (valid) check(validUTF8(decoded));
    if (text.find('&') == std::string_view::npos) check(decoded == text);
  }

  std::string repaired;
  std::string_view clean = spider::repairUTF8(text, repaired);
  check(validUTF8(clean));
  std::string collapsed = spider::collapseWS(clean);
  check(spider::collapseWS(collapsed) == collapsed);
  check(spider::countWords(collapsed) == spider::countWords(clean));
  check(spider::trimSpace(collapsed) == collapsed);
  std::string head;
  bool gap = false;
  const std::size_t half = clean.size() / 2;
  spider::appendCollapsed(clean.substr(0, half), gap, 64, head);
  spider::appendCollapsed(clean.substr(half), gap, 64, head);
  if (half == 0 || (clean[half] & 0xC0) != 0x80)
    check(head == std::string_view(collapsed).substr(0, 64));
  return 0;
}
