// parseAttrs, entity decoding and the white-space and word helpers on arbitrary text.
// A broken invariant aborts, which libFuzzer reports with the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/html_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken =
      testsupport::AttrInvariantBroken(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "attributes and text: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
