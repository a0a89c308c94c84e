// Feeds arbitrary bytes to the display shortening of the application log and checks
// that the result is one line within the display cap.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "diag/applog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string out =
      diag::scrubUI(std::string_view(reinterpret_cast<const char*>(data), size));
  if (out.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  if (out.size() > diag::kDisplayLineBytes + 3) __builtin_trap();
  return 0;
}
