#include "spider/report/xlsx_report.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "apperr/codes.h"
#include "spider/base/platform.h"
#include "spider/base/utf8.h"
#include "spider/report/output.h"
#include "spider/report/report_data.h"

namespace spider {
namespace {

constexpr double kMinWidth = 8;
constexpr double kMaxWidth = 60;
// Rows looked at to fit the column widths.
constexpr std::size_t kWidthSampleRows = 2000;

// True when all of `text` is a decimal number ("-12", "3.5"), which it stores in `value`.
bool parseNumber(std::string_view text, double& value) {
  // The character filter comes first because from_chars would also accept words such as "inf" and
  // "nan".
  if (text.empty() || text.find_first_not_of("-0123456789.") != std::string_view::npos) {
    return false;
  }
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  // Requiring the parse to reach the end rejects a partial number: "1.2.3" stops at the second dot
  // and stays text.
  return ec == std::errc() && p == end;
}

// True for the characters XML 1.0 allows in a document: tab, line feed, carriage return,
// U+0020 to U+D7FF, U+E000 to U+FFFD and U+10000 up. libxlsxwriter escapes the C0
// controls of a string but writes every other character as it is, so a U+FFFE of a page
// title would make the sheet unreadable.
bool isXMLChar(char32_t cp) {
  return cp == '\t' || cp == '\n' || cp == '\r' || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
}

// `text` as a cell can hold it: control characters other than tab, characters XML 1.0
// forbids and invalid UTF-8 become U+FFFD, and the text is cut to kXLSXCellChars code
// points.
std::string cellText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t points = 0;
  for (std::size_t i = 0; i < text.size();) {
    const UTF8Char ch = decodeUTF8(text.substr(i));
    if (++points > kXLSXCellChars - 1) {
      out += "\xE2\x80\xA6";
      break;
    }
    if (!ch.Valid || !isXMLChar(ch.CodePoint) || ch.CodePoint == '\n' || ch.CodePoint == '\r') {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text, i, ch.Len);
    }
    i += ch.Len;
  }
  return out;
}

std::size_t codePoints(std::string_view s) {
  // The mask keeps two bits of each byte, so the test gives the same answer whether char is signed
  // or not.
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// One sheet being written: header, fitted widths, rows in order.
class sheetWriter {
 public:
  sheetWriter(lxw_workbook* wb, const char* name, const std::vector<ReportColumn>& columns,
              lxw_format* bold)
      : ws_(workbook_add_worksheet(wb, name)), columns_(columns), bold_(bold) {
    widths_.resize(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c)
      widths_[c] = static_cast<double>(codePoints(columns[c].Title)) + 2;
  }

  // Widens the columns for a sample row; call before Start.
  void Fit(const std::vector<std::string>& cells) {
    // Widths only grow here; Start limits them to the range 8 to 60, so one very long cell cannot
    // stretch a column without bound.
    for (std::size_t c = 0; c < cells.size() && c < widths_.size(); ++c)
      widths_[c] = std::max(widths_[c], static_cast<double>(codePoints(cells[c])) + 1);
  }

  // Sets the widths, writes the header, freezes it. Returns the first error.
  lxw_error Start() {
    if (!ws_) return LXW_ERROR_MEMORY_MALLOC_FAILED;
    for (std::size_t c = 0; c < widths_.size(); ++c) {
      const auto col = static_cast<lxw_col_t>(c);
      keep(worksheet_set_column(ws_, col, col, std::clamp(widths_[c], kMinWidth, kMaxWidth),
                                nullptr));
    }
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      keep(worksheet_write_string(ws_, 0, static_cast<lxw_col_t>(c),
                                  std::string(columns_[c].Title).c_str(), bold_));
    }
    worksheet_freeze_panes(ws_, 1, 0);
    return err_;
  }

  void Row(const std::vector<std::string>& cells) {
    if (rows_ >= kXLSXMaxRows) return;
    const auto row = static_cast<lxw_row_t>(++rows_);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const auto col = static_cast<lxw_col_t>(c);
      double v = 0;
      if (c < columns_.size() && columns_[c].Kind == ColumnKind::kNumber &&
          parseNumber(cells[c], v)) {
        keep(worksheet_write_number(ws_, row, col, v, nullptr));
      } else if (!cells[c].empty()) {
        keep(worksheet_write_string(ws_, row, col, cellText(cells[c]).c_str(), nullptr));
      }
    }
  }

  // Sets the autofilter over the written rows and returns the first error.
  lxw_error Finish() {
    if (ws_) {
      keep(worksheet_autofilter(ws_, 0, 0, static_cast<lxw_row_t>(rows_),
                                static_cast<lxw_col_t>(columns_.size() - 1)));
    }
    return err_;
  }

 private:
  void keep(lxw_error e) {
    // Keeps the first error, so a later success or a follow-on failure cannot hide the original
    // cause. Writing goes on meanwhile, and the error surfaces when Start or Finish returns.
    if (err_ == LXW_NO_ERROR) err_ = e;
  }

  lxw_worksheet* ws_;
  const std::vector<ReportColumn>& columns_;
  lxw_format* bold_;
  std::vector<double> widths_;
  std::size_t rows_ = 0;
  lxw_error err_ = LXW_NO_ERROR;
};

// Writes one table: fits the widths on the first rows, then writes every row.
lxw_error writeTable(lxw_workbook* wb, const char* name, const ReportTable& table, lxw_format* bold,
                     const std::vector<PageResult>& results) {
  sheetWriter sheet(wb, name, table.Columns, bold);
  std::size_t sampled = 0;
  for (const PageResult& r : results) {
    if (sampled >= kWidthSampleRows) break;
    if (!table.Lists(r)) continue;
    sheet.Fit(table.Cells(r));
    ++sampled;
  }
  if (lxw_error e = sheet.Start()) return e;
  for (const PageResult& r : results) {
    if (table.Lists(r)) sheet.Row(table.Cells(r));
  }
  return sheet.Finish();
}

lxw_error writeIssueSheet(lxw_workbook* wb, lxw_format* bold,
                          const std::vector<PageResult>& results) {
  static const std::vector<ReportColumn> columns = {{"Issue Type", ColumnKind::kText},
                                                    {"Pages", ColumnKind::kNumber},
                                                    {"Share of Pages (%)", ColumnKind::kNumber}};
  sheetWriter sheet(wb, "Issues by type", columns, bold);
  std::vector<std::vector<std::string>> rows;
  for (const IssueGroup& g : GroupIssues(results)) {
    const double share = 100.0 * static_cast<double>(g.Pages.size()) /
                         static_cast<double>(std::max<std::size_t>(results.size(), 1));
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", share);
    rows.push_back({g.Type, std::to_string(g.Pages.size()), text});
    sheet.Fit(rows.back());
  }
  if (lxw_error e = sheet.Start()) return e;
  for (const auto& row : rows)
    sheet.Row(row);
  return sheet.Finish();
}

struct workbookCloser {
  // Serves the early error returns: closing also frees the workbook, and its result is dropped
  // because an error is already being reported.
  void operator()(lxw_workbook* wb) const { workbook_close(wb); }
};

}  // namespace

std::expected<void, apperr::Error> WriteWorkbook(const std::filesystem::path& path,
                                                 const std::vector<PageResult>& results) {
  const std::string name = PathToUTF8(path);
  auto failure = [](std::string detail) {
    return std::unexpected(apperr::Error{std::string(apperr::kSaveWorkbook), std::move(detail)});
  };
  auto failed = [&](lxw_error e) { return failure("write " + name + ": " + lxw_strerror(e)); };
  // Rows go to temporary files as they are written, so memory stays flat for any run.
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  std::unique_ptr<lxw_workbook, workbookCloser> wb(workbook_new_opt(name.c_str(), &options));
  if (!wb) return failure("write " + name + ": the workbook could not be started");
  lxw_format* bold = workbook_add_format(wb.get());
  format_set_bold(bold);
  lxw_error e = writeTable(wb.get(), "All pages", AuditTable(), bold, results);
  if (!e) e = writeTable(wb.get(), "Broken links", BrokenTable(), bold, results);
  if (!e) e = writeTable(wb.get(), "Redirect chains", RedirectsTable(), bold, results);
  if (!e) e = writeIssueSheet(wb.get(), bold, results);
  if (e) return failed(e);
  const lxw_error closed = workbook_close(wb.release());
  if (closed) return failed(closed);
  return {};
}

}  // namespace spider
