// The crawl database: crawl.sqlite in every run folder, one row per record and per link,
// redirect hop, issue and sitemap entry, written while the crawl runs so that a stopped
// or crashed run keeps every record that was delivered. docs/crawl-database.md describes
// the schema. The look-ups other parts of the program use (LinkedFrom, OrphanPages) are
// declared here too; they only read.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apperr/codes.h"
#include "apperr/error.h"
#include "spider/base/settings.h"
#include "spider/base/types.h"
#include "spider/crawl/summary.h"
#include "spider/store/sqlite_db.h"

namespace spider {

namespace crawldb {
class RowWriter;
}

// The file name of the database inside a run folder.
inline constexpr std::string_view kCrawlDbFile = "crawl.sqlite";
// The schema version, stored as PRAGMA user_version.
inline constexpr std::int64_t kCrawlDbSchemaVersion = 3;
// The oldest schema version the readers still open: version 2 differs only in the
// run's site (its seeds' host names) and in issue rows without kind and count, which
// the readers do not need.
inline constexpr std::int64_t kOldestReadableSchemaVersion = 2;
// Records waiting for the writer thread; a worker that finds the queue full waits for
// the writer, so a slow disk bounds memory instead of growing it.
inline constexpr std::size_t kMaxPendingRecords = 2000;
// The writer commits once per interval: a crash loses at most the records of the last
// interval.
inline constexpr std::chrono::milliseconds kCommitInterval{100};

// A failure of the crawl database: `code` (apperr::kCrawlDbCreate, kCrawlDbWrite or
// kCrawlDbRead) with what could not be done and why, shown as "LL-E141: could not write
// the crawl database (reason)".
apperr::Error CrawlDbError(std::string_view code, std::string_view reason);

// What the run row records about a run besides its records.
struct RunInfo {
  std::vector<std::string> Seeds;  // the seed URLs as given to the engine
  Settings Used;                   // the run's settings; the proxy's credentials are never stored
};

// One URL a sitemap listed, with the address of the sitemap that listed it.
struct SitemapEntry {
  std::string Sitemap;
  std::string URL;
};

// The writer of one run's database. Add and AddSitemapEntries may be called from any
// thread at any time; a thread of the writer's own commits what they hand over in
// batched transactions. A failure to write is kept, never thrown: the records after it
// are dropped and Finish returns the error.
class CrawlDbWriter {
 public:
  // Starts the writer thread, which first creates `runDir`/crawl.sqlite with the schema
  // and the run row (start time now, not ended), so the caller never waits for the disk.
  // When that fails, the records are dropped and Finish returns the error, coded
  // apperr::kCrawlDbCreate.
  [[nodiscard]] static std::unique_ptr<CrawlDbWriter> Start(const std::filesystem::path& runDir,
                                                            RunInfo info);

  // Hands one delivered record to the writer; waits only when kMaxPendingRecords are
  // already waiting.
  void Add(PageResult r);
  // Hands the URLs of one sitemap collection to the writer.
  void AddSitemapEntries(std::vector<SitemapEntry> entries);

  // Starts the end of the run on the writer's thread, so that the caller can write its
  // reports meanwhile: writes what is still waiting, then brings the page rows up to the
  // final records (matched by InputURL; enrichment and retry change them in place,
  // records never delivered are added), stores every URL's link count, the end time, the
  // stopped flag and the run's score, and closes the file. `results` must stay as they
  // are until Finish returns; records added after this are dropped.
  void Complete(const std::vector<PageResult>& results, const Summary& totals, bool stopped);
  // Waits for the end Complete started (without Complete, stops the writer as the
  // destructor does). Fails with the first error the writer met.
  [[nodiscard]] std::expected<void, apperr::Error> Finish();

  // Stops the writer thread; what was committed stays, the run row stays "not ended".
  ~CrawlDbWriter();
  CrawlDbWriter(const CrawlDbWriter&) = delete;
  CrawlDbWriter& operator=(const CrawlDbWriter&) = delete;

 private:
  CrawlDbWriter() = default;
  void loop();
  void complete();
  void fail(apperr::Error error);
  void stopThread();

  sql::Database db_;
  std::unique_ptr<crawldb::RowWriter> rows_;  // made by the writer thread
  std::mutex mu_;
  std::condition_variable wake_, room_;
  std::vector<PageResult> pending_;
  std::vector<SitemapEntry> pendingSitemaps_;
  bool closing_ = false;
  // What Complete handed over; guarded by mu_.
  struct completion {
    const std::vector<PageResult>* results;
    Summary totals;
    bool stopped;
  };
  std::optional<completion> completion_;
  std::optional<apperr::Error> error_;  // the first write failure; guarded by mu_
  std::thread thread_;
};

// Brings the database of an earlier run in `runDir` up to `results` after a retry of its
// failed pages, as CrawlDbWriter::Complete does. Fails with apperr::kCrawlDbWrite.
[[nodiscard]] std::expected<void, apperr::Error> UpdateCrawlDb(
    const std::filesystem::path& runDir, const std::vector<PageResult>& results,
    const Summary& totals);

// The site of a run as the run row keeps it and as runs are matched for changes: the
// origins (scheme, host and port) of its seeds, lower-cased, sorted, once each, joined
// by blanks.
std::string RunSite(const std::vector<std::string>& seeds);

// The seed URLs of the run row's `seeds` text, one a line.
std::vector<std::string> SplitSeeds(std::string_view text);

// Opens `runDir`/crawl.sqlite read-only; fails with apperr::kCrawlDbRead when it is
// missing, unreadable or of a schema version outside kOldestReadableSchemaVersion to
// kCrawlDbSchemaVersion.
[[nodiscard]] std::expected<sql::Database, apperr::Error> OpenCrawlDb(
    const std::filesystem::path& runDir);

// The pages that link to one URL: how many, and the first of them in crawl order (their
// final URL, or the address audited when it has none).
struct LinkedFromPages {
  std::int64_t Count = 0;
  std::vector<std::string> First;
};

// The pages of the run in `db` whose links include `url` exactly as given (the
// normalised absolute form the page lists hold, e.g. a record's InputURL or an entry of
// BrokenOutboundURLs), with at most `firstCount` of them named. A URL nothing links to
// gives a count of 0. The count and the first page of a finished run are read from the
// URL's row; naming more pages reads the link rows. Fails only when the database cannot
// be read.
[[nodiscard]] std::expected<LinkedFromPages, apperr::Error> LinkedFrom(sql::Database& db,
                                                                       std::string_view url,
                                                                       std::size_t firstCount = 1);

// The URLs the sitemaps of a finished run listed on the run's own site (the hosts of its
// seeds) that the run audited and no other crawled page links to, once each, in the
// order the sitemaps listed them.
[[nodiscard]] std::expected<std::vector<std::string>, apperr::Error> OrphanPages(sql::Database& db);

// orphan_pages.txt of a Site Crawl with sitemaps: one URL per line. Returns the orphan
// pages written, or the error of reading the database or writing the file.
[[nodiscard]] std::expected<std::vector<std::string>, apperr::Error> WriteOrphanPages(
    const std::filesystem::path& runDir);

}  // namespace spider
