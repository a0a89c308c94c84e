// The URL list of a run as typed: positional arguments and the -i file or standard
// input, and which lines of the list were not URLs.
#pragma once

#include <cstddef>
#include <expected>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "cli/options.h"

namespace cli {

// Largest URL list read from a file or standard input.
inline constexpr std::size_t kMaxInputBytes = 64 * 1024 * 1024;

// The list input of `o`: the text of the -i file ("-" reads `in`), empty without -i.
// Fails with apperr::kReadFile (naming the file, not standard input) when the list
// cannot be read or exceeds kMaxInputBytes.
[[nodiscard]] std::expected<std::string, apperr::Error> ReadListInput(const Options& o,
                                                                      std::istream& in);

// The 1-based numbers of the lines of `list` that hold text but no URL that
// ParseInputURLs accepts. Blank lines and comment lines ("#", "//") are not counted.
std::vector<std::size_t> SkippedLines(std::string_view list);

}  // namespace cli
