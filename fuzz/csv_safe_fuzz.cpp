// CSVSafe on arbitrary text: the cell is valid UTF-8 on one line, cleaning it again
// changes nothing, and it never starts with a formula character.
#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "spider/report/csv_safe.h"
#include "url_fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string cell = spider::CSVSafe(text);
  fuzzcheck::require(cell.find_first_of("\r\n") == std::string::npos, "one line", cell);
  for (std::size_t i = 0; i < cell.size();) {
    utf8proc_int32_t cp;
    const utf8proc_ssize_t n =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(cell.data() + i),
                         static_cast<utf8proc_ssize_t>(cell.size() - i), &cp);
    fuzzcheck::require(n > 0, "valid UTF-8", cell);
    i += static_cast<std::size_t>(n);
  }
  fuzzcheck::require(spider::CSVSafe(cell) == cell, "CSVSafe is idempotent", cell);
  if (!cell.empty()) {
    fuzzcheck::require(cell[0] != '=' && cell[0] != '+' && cell[0] != '@', "formula start", cell);
  }
  return 0;
}
