// Feeds arbitrary bytes to the settings decoder and checks that the result is
// normalised and survives an encode/decode round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "spider/base/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const spider::Settings s = spider::DecodeSettings(text);
  spider::Settings again = s;
  spider::Normalize(again);
  if (!(again == s)) __builtin_trap();
  const std::string encoded = spider::EncodeSettings(s);
  if (encoded.find_first_of("<>&") != std::string::npos) __builtin_trap();
  if (!(spider::DecodeSettings(encoded) == s)) __builtin_trap();
  return 0;
}
