// Attribute text of a tag: the walk over its name="value" pairs and the lookups the tag
// rules make. Values stay raw: callers decode references where the rules say so.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "spider/html/bytescan.h"

namespace spider {

// Calls f(name, ascii, value) for each attribute of text t in order; name is raw (not
// lower-cased) and ascii tells whether it is all ASCII; value is raw, empty for a name
// without "=". Bytes up to limit (>= the end of t) may be read.
template <class F>
void forEachAttr(std::string_view t, const char* limit, F&& f) {
  const std::size_t n = t.size();
  std::size_t i = 0;
  for (;;) {
    while (i < n && hasClass(t[i], kTagSpace | kSlash))
      ++i;
    if (i >= n) return;
    const std::size_t nameStart = i;
    bool ascii;
    i += nameLength(t, i, limit, kTagSpace | kSlash | kEquals, ascii);
    const std::string_view name = t.substr(nameStart, i - nameStart);
    while (i < n && hasClass(t[i], kTagSpace))
      ++i;
    if (i >= n || t[i] != '=') {
      if (!name.empty()) f(name, ascii, std::string_view());
      continue;
    }
    ++i;
    while (i < n && hasClass(t[i], kTagSpace))
      ++i;
    if (i >= n) {
      f(name, ascii, std::string_view());
      return;
    }
    const char q = t[i];
    if (q == '"' || q == '\'') {
      const std::size_t start = i + 1;
      const std::size_t end = findByteBefore(t.data() + start, t.data() + n, limit, q) - t.data();
      f(name, ascii, t.substr(start, end - start));
      i = end < n ? end + 1 : n;
    } else {
      const std::size_t start = i;
      while (i < n && !hasClass(t[i], kTagSpace))
        ++i;
      f(name, ascii, t.substr(start, i - start));
    }
  }
}

// True when the attribute name (ascii: whether it is all ASCII) is lower, a lower-case
// ASCII name, in any letter case.
bool nameIs(std::string_view name, bool ascii, std::string_view lower);

// Looks up the attributes named in names (lower-case) in attribute text; out[i] gets
// the last value of names[i], empty when absent. Bytes up to limit (>= the end of
// text) may be read.
void lookupAttrs(std::string_view text, const char* limit,
                 std::initializer_list<std::string_view> names, std::string_view* out);

// lookupAttrs for one name.
std::string_view lookupAttr(std::string_view text, const char* limit, std::string_view name);

}  // namespace spider
