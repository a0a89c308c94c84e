// The three CSV reports and their dialect: comma separated, "\n" row ends, a field
// quoted only when a spreadsheet or a CSV reader would misread it bare.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "spider/base/page_class.h"
#include "spider/base/platform.h"
#include "spider/report/csv_safe.h"
#include "spider/report/output.h"

namespace spider {
namespace {

// True when `s` (not empty) begins with a Unicode white-space character. Invalid or
// overlong UTF-8 is not white space.
bool startsWithSpace(std::string_view s) {
  // The caller must pass at least one byte; needsQuotes returns early for an empty field.
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r')) return true;
  // This drops the remaining ASCII bytes, stray continuation bytes, and 0xC0 and 0xC1, which could
  // only start an overlong form.
  if (b0 < 0xC2) return false;
  // The length is checked before the byte is read, so a sequence cut off at the end of the field
  // counts as invalid and nothing is read past it.
  auto cont = [&](std::size_t i) {
    return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  };
  char32_t cp;
  if (b0 < 0xE0) {
    if (!cont(1)) return false;
    // The bytes C2 A0 give (0x02 << 6) | 0x20 = 0xA0, the no-break space, so such a field gets
    // quotes.
    cp = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(s[1]) & 0x3Fu);
  } else if (b0 < 0xF0) {
    if (!cont(1) || !cont(2)) return false;
    cp = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[1]) & 0x3Fu) << 6) |
         (static_cast<unsigned char>(s[2]) & 0x3Fu);
    // Without this test the overlong bytes E0 82 A0 would also decode to 0xA0 and pass as a
    // no-break space.
    if (cp < 0x800) return false;
  } else {
    return false;  // no white space beyond the Basic Multilingual Plane
  }
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// An empty field stays bare, so it shows as two adjacent commas. Only leading white space asks for
// quotes; trailing white space does not.
bool needsQuotes(std::string_view f) {
  if (f.empty()) return false;
  // Database bulk loaders can take a line of just a backslash and a dot as the end of the data.
  if (f == "\\.") return true;
  if (f.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  return startsWithSpace(f);
}

// Streams rows through a fixed buffer into an open file. Keeps the first write error
// and ignores every write after it; Finish flushes and reports that error.
class csvWriter {
 public:
  // The writer does not own the file and keeps only a reference to the path, so both must outlive
  // it. In writeCSV they do.
  csvWriter(std::FILE* f, const std::filesystem::path& path) : f_(f), path_(path) {
    // put never lets the buffer grow past this size, so the appends do not reallocate it.
    buf_.reserve(kCSVBufferBytes);
  }

  // Takes any range whose elements convert to string_view: the headers hold views, the data rows
  // hold strings. The views are used only during the call, so a temporary row is fine.
  template <class Fields>
  void Row(const Fields& fields) {
    bool first = true;
    for (std::string_view f : fields) {
      if (!first) put(",");
      first = false;
      if (!needsQuotes(f)) {
        put(f);
        continue;
      }
      put("\"");
      // Each pass copies the text up to and including the next quote, then adds a second one. The
      // field A, "B" comes out as "A, ""B""" once the outer quotes are on.
      for (std::size_t start = 0;;) {
        const std::size_t q = f.find('"', start);
        if (q == std::string_view::npos) {
          put(f.substr(start));
          break;
        }
        put(f.substr(start, q + 1 - start));
        put("\"");
        start = q + 1;
      }
      put("\"");
    }
    put("\n");
  }

  // Must be called after the last row, because up to one buffer of text is still in memory until
  // then. The fflush makes errors that stdio was holding back, such as a full disk, show up here.
  std::expected<void, apperr::Error> Finish() {
    drain();
    if (result_ && std::fflush(f_) != 0) fail();
    return result_;
  }

 private:
  void put(std::string_view s) {
    while (result_ && !s.empty()) {
      // This is at least 1, since a buffer that becomes full is drained before the next pass. A
      // field longer than the buffer is written in several pieces.
      const std::size_t n = std::min(s.size(), kCSVBufferBytes - buf_.size());
      buf_.append(s.substr(0, n));
      s.remove_prefix(n);
      if (buf_.size() == kCSVBufferBytes) drain();
    }
  }
  void drain() {
    // A short write counts as a failure. The buffer is emptied either way, so put always finds
    // room again.
    if (result_ && !buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) {
      fail();
    }
    buf_.clear();
  }
  // The message uses errno as it stands, so this has to be called straight after the stdio call
  // that failed.
  void fail() {
    result_ =
        std::unexpected(exportError("write " + PathToUTF8(path_) + ": " + std::strerror(errno)));
  }

  std::FILE* f_;
  const std::filesystem::path& path_;
  std::string buf_;
  // Starts out as success and doubles as the flag that put, drain and Finish test before they
  // touch the file.
  std::expected<void, apperr::Error> result_;
};

// Creates the file, writes the byte-order mark (its failure is not noticed), lets
// `rows` write through a csvWriter and returns the writer's first error.
template <class Fill>
std::expected<void, apperr::Error> writeCSV(const std::filesystem::path& path, Fill rows) {
  // Binary mode keeps "\n" from becoming "\r\n" on Windows, and "w" empties a file left by an
  // earlier run.
  FilePtr f = OpenFile(path, "wb");
  if (!f)
    return std::unexpected(exportError("create " + PathToUTF8(path) + ": " + std::strerror(errno)));
  // Many spreadsheet programs need this mark to read the file as UTF-8. It goes to the same FILE
  // before the writer exists, so it precedes the header.
  std::fwrite("\xEF\xBB\xBF", 1, 3, f.get());
  csvWriter w(f.get(), path);
  rows(w);
  return w.Finish();
}

// These cells do not pass through CSVSafe, so a negative value such as -3 stays a plain number.
std::string num(std::int64_t v) {
  return std::to_string(v);
}
std::string_view yesNo(bool b) {
  return b ? "Yes" : "No";
}

template <class List>
std::string join(const List& items, std::string_view sep) {
  std::string out;
  bool first = true;
  for (std::string_view s : items) {
    if (!first) out.append(sep);
    first = false;
    out.append(s);
  }
  return out;
}

// Dead wins when both flags are set. A page with neither gives an empty cell.
std::string parkedDead(const PageResult& r) {
  if (r.IsDead) return "DEAD: " + r.ErrorMsg;
  if (r.IsParked) return "PARKED: " + r.ParkedReason;
  return "";
}

constexpr ColumnKind kText = ColumnKind::kText;
constexpr ColumnKind kNumber = ColumnKind::kNumber;

bool listsAll(const PageResult&) {
  return true;
}

std::vector<std::string> auditCells(const PageResult& r) {
  const std::string ssl = r.SSLExpiryDays == kNoSSLExpiry ? "N/A" : num(r.SSLExpiryDays);
  return {CleanCell(r.InputURL),
          CleanCell(r.FinalURL),
          num(r.StatusCode),
          CleanCell(r.Category),
          CleanCell(r.Severity),
          num(r.HealthScore),
          num(r.ResponseMS),
          num(r.SizeBytes),
          CleanCell(r.ContentType),
          num(r.RedirectHops),
          CleanCell(r.RedirectSummary),
          CleanCell(r.Title),
          num(r.TitleLen),
          std::string(yesNo(r.DuplicateTitle)),
          CleanCell(r.MetaDesc),
          num(r.MetaDescLen),
          std::string(yesNo(r.DuplicateMeta)),
          CleanCell(r.H1),
          num(r.H1Count),
          CleanCell(r.Canonical),
          CleanCell(r.CanonicalStatus),
          std::string(yesNo(r.IsNoindex)),
          std::string(yesNo(r.IsNofollow)),
          num(r.InternalLinks),
          num(r.ExternalLinks),
          num(r.BrokenOutbound),
          num(r.ImagesTotal),
          num(r.MissingAltCount),
          num(r.WordCount),
          ssl,
          num(r.MixedContent),
          CleanCell(parkedDead(r)),
          CleanCell(join(r.Issues, "; "))};
}

std::vector<std::string> brokenCells(const PageResult& r) {
  return {CleanCell(r.InputURL),
          CleanCell(r.FinalURL),
          num(r.StatusCode),
          CleanCell(r.ErrorMsg),
          CleanCell(r.RedirectSummary),
          num(r.BrokenOutbound),
          CleanCell(join(r.BrokenOutboundURLs, " | "))};
}

std::vector<std::string> redirectCells(const PageResult& r) {
  std::vector<std::string> hops;
  hops.reserve(r.RedirectChain.size());
  for (const Hop& h : r.RedirectChain)
    hops.push_back(num(h.StatusCode) + " " + h.URL + " -> " + h.Location);
  return {CleanCell(r.InputURL),        CleanCell(r.FinalURL),
          num(r.RedirectHops),          std::string(yesNo(r.RedirectLoop)),
          CleanCell(r.RedirectSummary), num(r.StatusCode),
          CleanCell(join(hops, " | "))};
}

// Writes `table`'s file: its header, then a row for each result it lists.
std::expected<void, apperr::Error> writeTable(const std::filesystem::path& path,
                                              const ReportTable& table,
                                              const std::vector<PageResult>& results) {
  return writeCSV(path, [&](csvWriter& w) {
    std::vector<std::string_view> header;
    header.reserve(table.Columns.size());
    for (const ReportColumn& c : table.Columns)
      header.push_back(c.Title);
    w.Row(header);
    for (const PageResult& r : results) {
      if (!table.Lists(r)) continue;
      std::vector<std::string> cells = table.Cells(r);
      for (std::string& cell : cells)
        cell = GuardFormula(std::move(cell));
      w.Row(cells);
    }
  });
}

}  // namespace

bool InBrokenCSV(const PageResult& r) {
  return IsBroken(r) || r.IsDead || HasBrokenLinks(r);
}

bool InRedirectsCSV(const PageResult& r) {
  return HasRedirectChain(r);
}

const ReportTable& AuditTable() {
  static const ReportTable table = {
      {{"Input URL", kText},        {"Final URL", kText},         {"Status", kNumber},
       {"Category", kText},         {"Severity", kText},          {"Health Score", kNumber},
       {"Response (ms)", kNumber},  {"Size (bytes)", kNumber},    {"Content-Type", kText},
       {"Redirect Hops", kNumber},  {"Redirect Chain", kText},    {"Title", kText},
       {"Title Len", kNumber},      {"Dup Title", kText},         {"Meta Description", kText},
       {"Meta Len", kNumber},       {"Dup Meta", kText},          {"H1", kText},
       {"H1 Count", kNumber},       {"Canonical", kText},         {"Canonical Status", kText},
       {"Noindex", kText},          {"Nofollow", kText},          {"Internal Links", kNumber},
       {"External Links", kNumber}, {"Broken Outbound", kNumber}, {"Images", kNumber},
       {"Missing Alt", kNumber},    {"Word Count", kNumber},      {"SSL Expiry (days)", kNumber},
       {"Mixed Content", kNumber},  {"Parked/Dead", kText},       {"Issues", kText}},
      listsAll,
      auditCells};
  return table;
}

const ReportTable& BrokenTable() {
  static const ReportTable table = {{{"Input URL", kText},
                                     {"Final URL", kText},
                                     {"Status", kNumber},
                                     {"Error", kText},
                                     {"Redirect Chain", kText},
                                     {"Broken Outbound Count", kNumber},
                                     {"Broken Outbound URLs", kText}},
                                    InBrokenCSV,
                                    brokenCells};
  return table;
}

const ReportTable& RedirectsTable() {
  static const ReportTable table = {{{"Input URL", kText},
                                     {"Final URL", kText},
                                     {"Hops", kNumber},
                                     {"Loop", kText},
                                     {"Chain Summary", kText},
                                     {"Final Status", kNumber},
                                     {"Hop Details", kText}},
                                    InRedirectsCSV,
                                    redirectCells};
  return table;
}

std::expected<void, apperr::Error> writeAuditCSV(const std::filesystem::path& path,
                                                 const std::vector<PageResult>& results) {
  return writeTable(path, AuditTable(), results);
}

std::expected<void, apperr::Error> writeBrokenCSV(const std::filesystem::path& path,
                                                  const std::vector<PageResult>& results) {
  return writeTable(path, BrokenTable(), results);
}

std::expected<void, apperr::Error> writeRedirectsCSV(const std::filesystem::path& path,
                                                     const std::vector<PageResult>& results) {
  return writeTable(path, RedirectsTable(), results);
}

}  // namespace spider
