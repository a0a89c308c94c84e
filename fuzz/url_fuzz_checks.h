// Checks shared by the URL fuzz targets: a failed check aborts, which libFuzzer
// reports as a crash with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzzcheck {

// Aborts with what when cond is false.
inline void require(bool cond, const char* what, std::string_view text) {
  if (cond) return;
  std::fprintf(stderr, "check failed: %s: [%.*s]\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

// A normalised URL: http or https, and no blank, control character or line break in it.
inline void requireCleanURL(std::string_view url) {
  require(url.starts_with("http://") || url.starts_with("https://"), "scheme", url);
  for (char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    require(c > 0x20 && c != 0x7F, "raw blank or control character", url);
  }
}

}  // namespace fuzzcheck
