// ParseHTML on arbitrary bytes: the first byte picks the page URL (https, http or none),
// the rest is the body. A broken invariant aborts, which libFuzzer reports with the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/html_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string broken =
      testsupport::HTMLInvariantBroken(body, testsupport::FuzzPageURL(data[0]));
  if (!broken.empty()) {
    std::fprintf(stderr, "ParseHTML: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
