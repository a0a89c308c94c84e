// The rows of crawl.sqlite: one connection's prepared statements that write records
// (page, issue, hop, link and url rows), the link counts of every URL, and the end-of-run
// step that brings the page rows up to the final records. Used by one thread at a time.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "spider/base/types.h"
#include "spider/store/sqlite_db.h"

namespace spider::crawldb {

// What a page row holds, kept to tell at the end which rows the final records change:
// hashes of the address audited, of the fetch and of the findings the enrichment and the
// scoring set (no findings hash: compare by rows, so the row always counts as changed).
// 64-bit hashes of a million addresses meet by chance about once in 10^7 runs.
struct StoredPage {
  std::int64_t ID = 0;
  std::uint64_t InputURL = 0;
  std::uint64_t Fetch = 0;
  std::optional<std::uint64_t> Findings;
};

// The most rows one statement writes (a power of two): one statement per chunk of rows
// costs a fraction of one per row.
inline constexpr std::size_t kRowsPerStatement = 64;

class RowWriter {
 public:
  // Prepares the statements on `db`, whose schema must exist.
  [[nodiscard]] static std::expected<RowWriter, apperr::Error> Prepare(sql::Database& db);

  // Adds the rows of one record and remembers its page row.
  [[nodiscard]] std::expected<void, apperr::Error> Insert(const PageResult& r);
  [[nodiscard]] std::expected<void, apperr::Error> InsertSitemapEntry(const std::string& sitemap,
                                                                      const std::string& url);

  // The page rows this writer added, in row order; the list starts anew.
  std::vector<StoredPage> TakeInserted() { return std::exchange(inserted_, {}); }

  // For a database written by an earlier connection: its page rows, and the link counts
  // of its url rows, which the next step keeps up to date.
  [[nodiscard]] std::expected<std::vector<StoredPage>, apperr::Error> ReadStoredPages();
  [[nodiscard]] std::expected<void, apperr::Error> LoadLinkCounts();

  // Brings the page rows up to `results`: each record updates the first row of its
  // InputURL not yet matched, in row order, and a record without a row is added; then
  // stores the link counts of every URL whose count changed. Call inside a transaction.
  [[nodiscard]] std::expected<void, apperr::Error> Sync(const std::vector<PageResult>& results,
                                                        const std::vector<StoredPage>& rows);

 private:
  // How many pages link to one URL, and the first of them by page id (0: none; kUnknown:
  // the first was removed and the next is looked up when the counts are stored).
  struct linkCount {
    std::int64_t pages = 0;
    std::int64_t first = 0;
  };
  static constexpr std::int64_t kUnknown = -1;
  struct linkRow {
    std::int64_t url;
    bool internal;
  };

  explicit RowWriter(sql::Database& db) : db_(&db) {}
  std::expected<std::int64_t, apperr::Error> urlID(const URLRef& u);
  std::expected<void, apperr::Error> writeHopsAndLinks(std::int64_t id, const PageResult& r);
  std::expected<void, apperr::Error> markBroken(std::int64_t id, const PageResult& r);
  std::expected<void, apperr::Error> writeIssues(std::int64_t id, const PageResult& r);
  std::expected<void, apperr::Error> removeLinks(std::int64_t id);
  std::expected<void, apperr::Error> update(std::int64_t id, const PageResult& r, bool refetched);
  std::expected<void, apperr::Error> storeLinkCounts();
  // A statement of `head`, then `row` once per row (comma-separated), then `tail`,
  // prepared for each power of two of rows up to kRowsPerStatement when first needed.
  struct manyRowsStatement {
    const char* head;
    const char* row;
    const char* tail;
    std::array<sql::Statement, std::countr_zero(kRowsPerStatement) + 1> bySize;
  };
  std::expected<sql::Statement*, apperr::Error> manyRows(manyRowsStatement& st, std::size_t rows);
  void countLink(std::int64_t url, std::int64_t page);

  sql::Database* db_;
  sql::Statement insertPage_, updatePage_, insertHop_, insertIssue_, deleteHops_, deleteIssues_,
      pageLinks_, deleteLinks_, clearBroken_, markBroken_, insertSitemap_, findURL_, insertURL_,
      firstLinker_;
  // The link rows of a page (page, position, url, internal), unmarked.
  manyRowsStatement insertLinks_{
      "INSERT INTO link (page_id, position, url_id, internal, broken) VALUES ",
      "(?, ?, ?, ?, 0)",
      "",
      {}};
  // The ids of the link targets written or looked up on this connection, by interned
  // text: open addressing on the hash stored with the text, compared as pointers, so a
  // probe usually reads one slot.
  class urlIDTable {
   public:
    const std::int64_t* find(const URLRef& u) const;
    void insert(URLRef u, std::int64_t id);

   private:
    struct slot {
      URLRef url;
      std::int64_t id = 0;
    };
    std::vector<slot> slots_;
    std::size_t used_ = 0;
  };
  urlIDTable urlIDs_;
  // Indexed by url id; a url row's counts are stored when marked changed.
  std::vector<linkCount> counts_;
  std::vector<bool> countChanged_;
  std::vector<linkRow> rows_;  // the links of the page being written
  std::vector<StoredPage> inserted_;
};

}  // namespace spider::crawldb
