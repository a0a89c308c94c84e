// Reading a URL list file for the Load File button, away from the UI thread: in blocks,
// reporting how far it got, without the UTF-8 byte-order mark some editors write first.
// Portable.
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "apperr/error.h"

namespace linkloom {

// Largest list file the Load File button reads.
inline constexpr std::size_t kMaxListFileBytes = 16 * 1024 * 1024;
// The block read at a time between two progress reports.
inline constexpr std::size_t kListReadBlockBytes = 256 * 1024;

// The text of the file at `path` without a leading byte-order mark. Fails with
// apperr::kReadFile (no detail) when it cannot be read or holds more than `maxBytes`
// bytes. Stores the percentage read so far (0 to 100) in `percent` after every block;
// safe to read from another thread meanwhile.
[[nodiscard]] std::expected<std::string, apperr::Error> readListFile(
    const std::filesystem::path& path, std::size_t maxBytes, std::atomic<int>& percent);

}  // namespace linkloom
