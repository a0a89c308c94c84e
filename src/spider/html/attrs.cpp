#include "spider/html/attrs.h"

#include <string>
#include <unordered_map>

#include "spider/base/ascii.h"
#include "spider/base/utf8.h"
#include "spider/html/htmlparse.h"

namespace spider {

bool nameIs(std::string_view name, bool ascii, std::string_view lower) {
  return ascii ? EqualsIgnoreCaseASCII(name, lower) : lowerUnicodeEquals(name, lower);
}

void lookupAttrs(std::string_view text, const char* limit,
                 std::initializer_list<std::string_view> names, std::string_view* out) {
  forEachAttr(text, limit, [&](std::string_view name, bool ascii, std::string_view value) {
    std::size_t i = 0;
    for (std::string_view want : names) {
      // There is no early exit, so a repeated attribute overwrites the earlier value. out[i] is
      // left untouched when the name is absent, so callers must pass empty views.
      if (nameIs(name, ascii, want)) out[i] = value;
      ++i;
    }
  });
}

std::string_view lookupAttr(std::string_view text, const char* limit, std::string_view name) {
  std::string_view value;
  lookupAttrs(text, limit, {name}, &value);
  return value;
}

std::unordered_map<std::string, std::string> parseAttrs(std::string_view text) {
  std::unordered_map<std::string, std::string> attrs;
  forEachAttr(text, text.data() + text.size(),
              [&](std::string_view name, bool, std::string_view value) {
                // Lower-casing first makes HREF and href one key, and the later value replaces the
                // earlier.
                attrs.insert_or_assign(lowerUnicode(name), std::string(value));
              });
  return attrs;
}

}  // namespace spider
