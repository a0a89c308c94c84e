// Checks shared by the HTML fuzz targets: a failed check aborts, which libFuzzer
// reports as a crash with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "spider/html/htmltext.h"

namespace fuzzcheck {

// Aborts when ok is false.
inline void check(bool ok) {
  if (!ok) std::abort();
}

// True when s is entirely valid UTF-8.
inline bool validUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t n = spider::decodeUTF8(s.substr(i), cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace fuzzcheck
