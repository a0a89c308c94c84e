// audit.xlsx: the three CSV tables as three sheets and a sheet of issues by type, in
// typed cells (numbers as numbers, every other cell as a text cell, never a formula),
// each sheet with a frozen header row, an autofilter and widths fitted to its content.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "spider/base/types.h"

namespace spider {

// Longest text a workbook cell holds (in code points); longer texts are cut to it and
// end in "…".
inline constexpr std::size_t kXLSXCellChars = 32767;

// Most data rows a sheet holds below its header; the rest are left out of that sheet
// (the CSV files keep every row).
inline constexpr std::size_t kXLSXMaxRows = 1048575;

// Writes the workbook to `path` (created or replaced). Cell texts are the CSV files'
// cells; control characters become U+FFFD, since a workbook cannot hold them. Fails
// with apperr::kSaveWorkbook and a detail naming the file and the library's reason.
[[nodiscard]] std::expected<void, apperr::Error> WriteWorkbook(
    const std::filesystem::path& path, const std::vector<PageResult>& results);

}  // namespace spider
