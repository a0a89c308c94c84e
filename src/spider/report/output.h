// The run folder and the ten report files written into it after a run: three CSV
// tables, six text lists and summary.txt. All files are UTF-8 with "\n" line ends; only
// the CSV files begin with a byte-order mark. Paths are std::filesystem::path values;
// build them from UTF-8 text with PathFromUTF8 (spider/platform.h).
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "spider/base/types.h"
#include "spider/crawl/summary.h"

namespace spider {

// Size of the buffer the CSV rows are streamed through.
inline constexpr std::size_t kCSVBufferBytes = 4096;

// Creates `base` (with parents) if needed and a new folder inside it named
// "run-YYYYMMDD-HHMMSS-p<pid>-<n>-<hhhh>": local time, process id, the process-wide run
// counter (1 for the first folder of the process; atomic) and 4 random hex digits.
// Returns the new folder's path, or fails with apperr::kCreateResultsDir and a detail
// that names the folder and the system's reason.
[[nodiscard]] std::expected<std::filesystem::path, apperr::Error> CreateRunDir(
    const std::filesystem::path& base);

// Writes the ten report files into `dir` (created with parents if missing), side by
// side on threads of their own, each created or truncated. Every file is tried; fails
// with apperr::kSaveExport and the detail of the first file in the fixed order
// (site_audit_all.csv, broken_links_4xx_5xx.csv, redirect_chains.csv, the six text
// lists, summary.txt) that failed. May be called again for the same folder: every file
// is rewritten from scratch.
[[nodiscard]] std::expected<void, apperr::Error> WriteExports(
    const std::filesystem::path& dir, const std::vector<PageResult>& results,
    const Summary& summary);

// The failure of one report file: apperr::kSaveExport with `detail`.
apperr::Error exportError(std::string detail);

// `written` with its failure, if any, re-coded as an exportError of the same detail.
std::expected<void, apperr::Error> asExportError(std::expected<void, apperr::Error> written);

// site_audit_all.csv: BOM, the 33-column header, one row per result in list order.
// Fails with the exportError of creating, writing or flushing the file.
[[nodiscard]] std::expected<void, apperr::Error> writeAuditCSV(
    const std::filesystem::path& path, const std::vector<PageResult>& results);

// broken_links_4xx_5xx.csv: results with status 400+, dead, looping or linking to
// broken pages. Errors as writeAuditCSV.
[[nodiscard]] std::expected<void, apperr::Error> writeBrokenCSV(
    const std::filesystem::path& path, const std::vector<PageResult>& results);

// redirect_chains.csv: results with at least one hop or a loop, with each hop's
// "status URL -> Location". Errors as writeAuditCSV.
[[nodiscard]] std::expected<void, apperr::Error> writeRedirectsCSV(
    const std::filesystem::path& path, const std::vector<PageResult>& results);

// What the cells of a report column hold: any text, or a decimal number. A cell of a
// number column that holds none ("N/A" for no certificate) is kept as text.
enum class ColumnKind { kText, kNumber };

// One column of a report table: its header title and what its cells hold.
struct ReportColumn {
  std::string_view Title;
  ColumnKind Kind;
};

// One of the three tables of results, from which both its CSV file and its workbook
// sheet are written: the columns, which results it has a row for, and one result's
// cells in column order, every text cleaned by CleanCell; the CSV file adds its formula
// guard (GuardFormula) as it writes them.
struct ReportTable {
  std::vector<ReportColumn> Columns;
  bool (*Lists)(const PageResult& r);
  std::vector<std::string> (*Cells)(const PageResult& r);
};

// site_audit_all.csv: every result, 33 columns.
const ReportTable& AuditTable();
// broken_links_4xx_5xx.csv: the results InBrokenCSV takes.
const ReportTable& BrokenTable();
// redirect_chains.csv: the results InRedirectsCSV takes.
const ReportTable& RedirectsTable();

// A broken page (IsBroken), a dead one, or one linking to a broken URL.
bool InBrokenCSV(const PageResult& r);
// A page with a redirect chain (HasRedirectChain).
bool InRedirectsCSV(const PageResult& r);

// Writes the lines joined by "\n", plus one final "\n" unless the joined text is empty
// (no lines, or a single empty one: a 0-byte file), in one go. Fails with the
// exportError of writing the file.
[[nodiscard]] std::expected<void, apperr::Error> writeLines(const std::filesystem::path& path,
                                                            const std::vector<std::string>& lines);

// Grouping of URLs by exact title or description text; iterates in byte order.
using duplicateGroups = std::map<std::string, std::vector<std::string>>;

// duplicate_titles_metas.txt: a titles section and a descriptions section, each either
// its groups (sorted by text, URLs in group order, text through escapeLiteral) or "(none)".
[[nodiscard]] std::expected<void, apperr::Error> writeDuplicatesTxt(
    const std::filesystem::path& path, const duplicateGroups& titles, const duplicateGroups& metas);

// summary.txt: the 26 fixed lines showing the totals of `s`.
[[nodiscard]] std::expected<void, apperr::Error> writeSummaryTxt(const std::filesystem::path& path,
                                                                 const Summary& s);

// `text` with backslash escapes for quotes, backslashes, control characters, invalid
// UTF-8 bytes (\xhh) and non-printable code points (\uhhhh, \Uhhhhhhhh); printable
// characters, non-ASCII included, stay as they are. Page text in a text report goes
// through it, so no terminal escape of a page reaches the terminal that shows the file.
std::string escapeLiteral(std::string_view text);

// escapeLiteral(text) in double quotes.
std::string quoteLiteral(std::string_view text);

}  // namespace spider
