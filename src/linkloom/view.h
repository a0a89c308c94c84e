// The texts of the Home page that need no window: fixed captions, filter captions, the
// status lines, the list's cell texts, the detail line, the mode box mapping and the
// checks of the input box before an audit starts. Pure functions.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "linkloom/run_state.h"
#include "spider/base/types.h"
#include "spider/crawl/engine.h"
#include "spider/crawl/summary.h"
#include "spider/store/crawl_db.h"

namespace linkloom {

// The status line before the first run.
inline constexpr std::string_view kReadyStatus =
    "Ready \u2014 paste a website URL, bulk URL/domain list, or sitemap.xml URL and click Start "
    "Audit.";
// The detail line before a row is clicked.
inline constexpr std::string_view kDetailTip =
    "Tip: Double-click any row to open the URL in your browser. Press Ctrl+C or click Copy URL "
    "to copy.";
// The title of the Home page's message boxes.
inline constexpr std::string_view kBoxTitle = "Marrowby Linkloom";
// The question before the window closes during a run.
inline constexpr std::string_view kQuitDuringRun = "An audit is running. Stop it and quit?";
// The number of columns of the results list.
inline constexpr int kColumnCount = 8;

// The caption of filter button `index` (0 to 5) with its count, e.g. "Broken (3)".
std::string filterCaption(int index, std::int64_t count);

// The status line while a run is active.
std::string runningStatusLine(const spider::Progress& p, const resultCounts& c);

// The status line after a run that has results: "Completed: N URLs | ...", or "Stopped: "
// or "Limit reached: " in front of the same rest.
std::string completedStatusLine(const resultCounts& c, const spider::Summary& s, runEnd end);

// The status line after a run that failed with `error` (an LL-E code and its text).
std::string failedStatusLine(std::string_view error);

// `statusLine` followed by " | " and `changesLine` ("N changes since ...") when that is
// not empty.
std::string withChangesLine(std::string statusLine, std::string_view changesLine);

// The address a row stands for: FinalURL, or InputURL when FinalURL is empty.
std::string rowURL(const spider::PageResult& r);

// The text of column `col` (0 to 7) of a result's row; "" for any other column.
std::string cellText(const spider::PageResult& r, int col);

// The detail line of a clicked row.
std::string detailLine(const spider::PageResult& r);

// The part of the detail line that says where the row is linked from, beginning with
// " | ": the number of linking pages and the first of them.
std::string linkedFromText(const spider::LinkedFromPages& l);

// The mode box index of a stored mode: "list" 1, "sitemap" 2, anything else 0.
int modeIndex(std::string_view mode);

// The stored mode of a mode box index: 1 "list", 2 "sitemap", anything else "site".
std::string_view modeOfIndex(long index);

// `text` without the UTF-8 byte-order mark that Notepad and spreadsheet programs put
// in front of a file; other text as it is.
std::string_view withoutByteOrderMark(std::string_view text);

// The Load File button's caption while a file is read: "Loading 45%".
std::string loadingCaption(int percent);

// The seed URLs of the input box's text, or the error that refuses the audit (no
// detail): apperr::kEmptyInput for a blank input, apperr::kNoValidURLs when no line
// holds a valid URL or domain.
[[nodiscard]] std::expected<std::vector<std::string>, apperr::Error> auditSeeds(
    std::string_view inputText);

}  // namespace linkloom
