#include "spider/store/crawl_db.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <unordered_set>
#include <utility>

#include "spider/base/ascii.h"
#include "spider/base/platform.h"
#include "spider/base/request_header.h"
#include "spider/base/utc_time.h"
#include "spider/base/version.h"
#include "spider/report/output.h"
#include "spider/store/crawl_db_rows.h"
#include "spider/store/crawl_db_schema.h"
#include "spider/url/site_host.h"
#include "spider/url/url.h"

namespace spider {
namespace {

using sql::Database;
using sql::Statement;

// The current time as the run row keeps it.
std::string utcNow() {
  return FormatUTC(std::chrono::system_clock::now());
}

// A proxy address without the user name and password it may carry.
std::string withoutCredentials(std::string_view url) {
  std::size_t scheme = url.find("://");
  std::size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
  std::size_t hostEnd = url.find_first_of("/?#", from);
  std::size_t at = url.substr(0, hostEnd).rfind('@');
  if (at == std::string_view::npos || at < from) return std::string(url);
  return std::string(url.substr(0, from)) + std::string(url.substr(at + 1));
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines)
    out += (out.empty() ? "" : "\n") + l;
  return out;
}

// Runs `body` in one transaction, rolled back when it fails.
template <typename F>
std::expected<void, apperr::Error> inTransaction(Database& db, F&& body) {
  if (auto ok = db.Exec("BEGIN"); !ok) return ok;
  std::expected<void, apperr::Error> done = body();
  if (done) done = db.Exec("COMMIT");
  if (!done) (void)db.Exec("ROLLBACK");
  return done;
}

// Brings the rows up to the final records and ends the run row, in one transaction.
std::expected<void, apperr::Error> finishRun(Database& db, crawldb::RowWriter& w,
                                             const std::vector<crawldb::StoredPage>& rows,
                                             const std::vector<PageResult>& results,
                                             const Summary& totals, std::optional<bool> stopped) {
  auto end = db.Prepare(stopped ? "UPDATE run SET ended_at = ?, health_score = ?, stopped = ?"
                                : "UPDATE run SET ended_at = ?, health_score = ?");
  if (!end) return std::unexpected(end.error());
  return inTransaction(db, [&]() -> std::expected<void, apperr::Error> {
    // The indexes first: the look-ups by text of the step below need them.
    if (auto ok = db.Exec(crawldb::kEndOfRunIndexes); !ok) return ok;
    if (auto ok = w.Sync(results, rows); !ok) return ok;
    if (stopped) return end->Run(utcNow(), totals.AvgScore, *stopped);
    return end->Run(utcNow(), totals.AvgScore);
  });
}

apperr::Error failure(std::string_view code, const apperr::Error& e) {
  return CrawlDbError(code, e.Detail);
}

// Opens a database for writing, waiting a little for a reader that holds a lock.
std::expected<Database, apperr::Error> openForWriting(const std::filesystem::path& file) {
  auto db = Database::Open(file, sql::Access::kCreate);
  if (!db) return db;
  // Never waits for the disk: a crash of the program loses at most the last commit, only
  // a crash of the machine can damage the file. Set before the switch to WAL, which
  // would otherwise wait for the disk four times. The writer appends to the ends of its
  // tables, so a small cache serves it: 8 MB cost memory and, at a million pages, time.
  if (auto ok = db->Exec("PRAGMA busy_timeout = 5000; PRAGMA synchronous = OFF; "
                         "PRAGMA journal_mode = WAL; PRAGMA cache_size = -256");
      !ok)
    return std::unexpected(ok.error());
  return db;
}

// Leaves the file as one self-contained database for whoever opens it next.
void closeWriting(Database& db) {
  (void)db.Exec("PRAGMA journal_mode = DELETE");
  db = Database();
}

// Creates the file with the schema and the run row.
std::expected<Database, apperr::Error> createCrawlDb(const std::filesystem::path& runDir,
                                                     const RunInfo& info) {
  const std::filesystem::path file = runDir / kCrawlDbFile;
  auto db = openForWriting(file);
  if (!db) return std::unexpected(failure(apperr::kCrawlDbCreate, db.error()));
  Settings used = info.Used;
  used.ProxyURL = withoutCredentials(used.ProxyURL);
  for (std::string& line : used.RequestHeaders)
    line = MaskedHeaderLine(line);
  auto made = inTransaction(*db, [&]() -> std::expected<void, apperr::Error> {
    if (auto ok = db->Exec(crawldb::kSchema); !ok) return ok;
    auto run = db->Prepare(
        "INSERT INTO run (id, version, mode, site, seeds, settings, started_at) "
        "VALUES (1, ?, ?, ?, ?, ?, ?)");
    if (!run) return std::unexpected(run.error());
    return run->Run(kProgramVersion, used.Mode, RunSite(info.Seeds), joinLines(info.Seeds),
                    EncodeSettings(used), utcNow());
  });
  if (!made) return std::unexpected(failure(apperr::kCrawlDbCreate, made.error()));
  return std::move(*db);
}

}  // namespace

std::string RunSite(const std::vector<std::string>& seeds) {
  std::set<std::string> origins;
  for (const std::string& seed : seeds) {
    if (std::optional<URL> u = ParseURL(seed)) {
      if (std::string o = LowerASCII(Origin(*u)); !o.empty()) origins.insert(std::move(o));
    }
  }
  std::string out;
  for (const std::string& o : origins)
    out += (out.empty() ? "" : " ") + o;
  return out;
}

std::vector<std::string> SplitSeeds(std::string_view text) {
  std::vector<std::string> seeds;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (end > at) seeds.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return seeds;
}

apperr::Error CrawlDbError(std::string_view code, std::string_view reason) {
  const std::string_view what = code == apperr::kCrawlDbCreate  ? "could not create"
                                : code == apperr::kCrawlDbWrite ? "could not write"
                                                                : "could not read";
  return {std::string(code),
          std::string(what) + " the crawl database (" + std::string(reason) + ")"};
}

std::unique_ptr<CrawlDbWriter> CrawlDbWriter::Start(const std::filesystem::path& runDir,
                                                    RunInfo info) {
  std::unique_ptr<CrawlDbWriter> w(new CrawlDbWriter());
  w->thread_ = std::thread([p = w.get(), runDir, info = std::move(info)] {
    auto db = createCrawlDb(runDir, info);
    if (!db) {
      p->fail(db.error());
      return;
    }
    p->db_ = std::move(*db);
    auto rows = crawldb::RowWriter::Prepare(p->db_);
    if (!rows) {
      p->fail(failure(apperr::kCrawlDbWrite, rows.error()));
      return;
    }
    p->rows_ = std::make_unique<crawldb::RowWriter>(std::move(*rows));
    p->loop();
    p->complete();
  });
  return w;
}

CrawlDbWriter::~CrawlDbWriter() {
  stopThread();
}

void CrawlDbWriter::Add(PageResult r) {
  std::unique_lock lock(mu_);
  room_.wait(lock, [this] { return pending_.size() < kMaxPendingRecords || closing_ || error_; });
  if (closing_ || error_) return;
  pending_.push_back(std::move(r));
  const bool wake = pending_.size() == 1;
  lock.unlock();
  if (wake) wake_.notify_one();
}

void CrawlDbWriter::AddSitemapEntries(std::vector<SitemapEntry> entries) {
  std::unique_lock lock(mu_);
  if (closing_ || error_) return;
  pendingSitemaps_.insert(pendingSitemaps_.end(), std::make_move_iterator(entries.begin()),
                          std::make_move_iterator(entries.end()));
  lock.unlock();
  wake_.notify_one();
}

void CrawlDbWriter::fail(apperr::Error error) {
  {
    std::lock_guard lock(mu_);
    if (!error_) error_ = std::move(error);
    pending_.clear();
    pendingSitemaps_.clear();
  }
  room_.notify_all();
}

// Records are written as soon as they arrive, inside a transaction committed once per
// interval: the writer keeps pace with the crawl, and the pages each commit touches are
// written to the file once per interval rather than once per record.
void CrawlDbWriter::loop() {
  std::vector<PageResult> batch;
  std::vector<SitemapEntry> maps;
  bool inTx = false;
  auto commitDue = std::chrono::steady_clock::now();
  for (;;) {
    batch.clear();
    maps.clear();
    bool closing = false;
    {
      std::unique_lock lock(mu_);
      auto ready = [this] { return closing_ || !pending_.empty() || !pendingSitemaps_.empty(); };
      if (inTx) {
        wake_.wait_until(lock, commitDue, ready);
      } else {
        wake_.wait(lock, ready);
      }
      closing = closing_;
      batch.swap(pending_);
      maps.swap(pendingSitemaps_);
    }
    room_.notify_all();
    std::expected<void, apperr::Error> ok;
    if (!inTx && (!batch.empty() || !maps.empty())) {
      ok = db_.Exec("BEGIN");
      inTx = ok.has_value();
      commitDue = std::chrono::steady_clock::now() + kCommitInterval;
    }
    for (std::size_t i = 0; ok && i < maps.size(); ++i)
      ok = rows_->InsertSitemapEntry(maps[i].Sitemap, maps[i].URL);
    for (std::size_t i = 0; ok && i < batch.size(); ++i)
      ok = rows_->Insert(batch[i]);
    if (ok && inTx && (closing || std::chrono::steady_clock::now() >= commitDue)) {
      ok = db_.Exec("COMMIT");
      inTx = !ok;
    }
    if (!ok) {
      if (inTx) (void)db_.Exec("ROLLBACK");
      fail(failure(apperr::kCrawlDbWrite, ok.error()));
      return;
    }
    if (closing && !inTx) return;
  }
}

void CrawlDbWriter::stopThread() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  wake_.notify_all();
  room_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CrawlDbWriter::Complete(const std::vector<PageResult>& results, const Summary& totals,
                             bool stopped) {
  {
    std::lock_guard lock(mu_);
    completion_ = completion{&results, totals, stopped};
    closing_ = true;
  }
  wake_.notify_all();
  room_.notify_all();
}

void CrawlDbWriter::complete() {
  std::optional<completion> c;
  {
    std::lock_guard lock(mu_);
    if (error_) return;
    c = completion_;
  }
  if (!c) return;
  auto ok = finishRun(db_, *rows_, rows_->TakeInserted(), *c->results, c->totals, c->stopped);
  closeWriting(db_);
  if (!ok) fail(failure(apperr::kCrawlDbWrite, ok.error()));
}

std::expected<void, apperr::Error> CrawlDbWriter::Finish() {
  stopThread();
  if (error_) return std::unexpected(*error_);
  return {};
}

std::expected<void, apperr::Error> UpdateCrawlDb(const std::filesystem::path& runDir,
                                                 const std::vector<PageResult>& results,
                                                 const Summary& totals) {
  const std::filesystem::path file = runDir / kCrawlDbFile;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec))
    return std::unexpected(CrawlDbError(apperr::kCrawlDbWrite, PathToUTF8(file) + " is missing"));
  auto db = openForWriting(file);
  if (!db) return std::unexpected(failure(apperr::kCrawlDbWrite, db.error()));
  auto ok = [&]() -> std::expected<void, apperr::Error> {
    auto w = crawldb::RowWriter::Prepare(*db);
    if (!w) return std::unexpected(w.error());
    auto rows = w->ReadStoredPages();
    if (!rows) return std::unexpected(rows.error());
    if (auto loaded = w->LoadLinkCounts(); !loaded) return loaded;
    return finishRun(*db, *w, *rows, results, totals, std::nullopt);
  }();
  closeWriting(*db);
  if (!ok) return std::unexpected(failure(apperr::kCrawlDbWrite, ok.error()));
  return {};
}

std::expected<sql::Database, apperr::Error> OpenCrawlDb(const std::filesystem::path& runDir) {
  const std::filesystem::path file = runDir / kCrawlDbFile;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    return std::unexpected(CrawlDbError(apperr::kCrawlDbRead, PathToUTF8(file) + " is missing"));
  auto db = Database::Open(file, sql::Access::kReadOnly);
  if (!db) return std::unexpected(failure(apperr::kCrawlDbRead, db.error()));
  auto version = db->Prepare("PRAGMA user_version");
  if (!version) return std::unexpected(failure(apperr::kCrawlDbRead, version.error()));
  auto row = version->Step();
  if (!row) return std::unexpected(failure(apperr::kCrawlDbRead, row.error()));
  if (!*row || version->Int(0) < kOldestReadableSchemaVersion ||
      version->Int(0) > kCrawlDbSchemaVersion)
    return std::unexpected(
        CrawlDbError(apperr::kCrawlDbRead, PathToUTF8(file) + " has another schema version"));
  return std::move(*db);
}

std::expected<LinkedFromPages, apperr::Error> LinkedFrom(sql::Database& db, std::string_view url,
                                                         std::size_t firstCount) {
  // A finished run keeps each URL's count and first linking page in its url row; a run
  // that never ended is counted from the link rows.
  auto head = db.Prepare(
      "SELECT u.id, coalesce(u.linked_from, -1), "
      "CASE WHEN p.final_url <> '' THEN p.final_url ELSE p.input_url END "
      "FROM url u LEFT JOIN page p ON p.id = u.first_linked_from WHERE u.url = ?");
  if (!head) return std::unexpected(failure(apperr::kCrawlDbRead, head.error()));
  head->BindAll(url);
  auto row = head->Step();
  if (!row) return std::unexpected(failure(apperr::kCrawlDbRead, row.error()));
  LinkedFromPages out;
  if (!*row) return out;
  const std::int64_t id = head->Int(0);
  out.Count = head->Int(1);
  if (out.Count < 0) {
    auto count = db.Prepare("SELECT count(*) FROM link WHERE url_id = ?");
    if (!count) return std::unexpected(failure(apperr::kCrawlDbRead, count.error()));
    count->BindAll(id);
    auto counted = count->Step();
    if (!counted) return std::unexpected(failure(apperr::kCrawlDbRead, counted.error()));
    out.Count = *counted ? count->Int(0) : 0;
  } else if (firstCount == 1 && out.Count > 0) {
    out.First.push_back(head->Text(2));
    return out;
  }
  if (firstCount == 0 || out.Count == 0) return out;
  auto first = db.Prepare(
      "SELECT CASE WHEN p.final_url <> '' THEN p.final_url ELSE p.input_url END "
      "FROM link l JOIN page p ON p.id = l.page_id WHERE l.url_id = ? ORDER BY l.page_id LIMIT ?");
  if (!first) return std::unexpected(failure(apperr::kCrawlDbRead, first.error()));
  first->BindAll(id, static_cast<std::int64_t>(firstCount));
  for (;;) {
    auto more = first->Step();
    if (!more) return std::unexpected(failure(apperr::kCrawlDbRead, more.error()));
    if (!*more) break;
    out.First.push_back(first->Text(0));
  }
  return out;
}

std::expected<std::vector<std::string>, apperr::Error> OrphanPages(sql::Database& db) {
  auto seeds = db.Prepare("SELECT seeds FROM run");
  // Orphaned: audited, and every page that links to the URL is the URL's own record.
  // Excluded and robots-blocked URLs were never audited, so they are never orphans.
  auto listed = db.Prepare(
      "SELECT s.url FROM sitemap_url s LEFT JOIN url u ON u.url = s.url "
      "WHERE EXISTS (SELECT 1 FROM page a WHERE a.input_url = s.url) "
      "AND coalesce(u.linked_from, 0) = (SELECT count(*) FROM page p "
      "JOIN link l ON l.page_id = p.id AND l.url_id = u.id WHERE p.input_url = s.url) "
      "GROUP BY s.url ORDER BY min(s.id)");
  if (!seeds) return std::unexpected(failure(apperr::kCrawlDbRead, seeds.error()));
  if (!listed) return std::unexpected(failure(apperr::kCrawlDbRead, listed.error()));
  auto row = seeds->Step();
  if (!row) return std::unexpected(failure(apperr::kCrawlDbRead, row.error()));
  std::unordered_set<std::string> hosts;
  if (*row) {
    for (const std::string& seed : SplitSeeds(seeds->Text(0)))
      hosts.insert(siteHostKey(seed));
  }
  std::vector<std::string> out;
  for (;;) {
    auto more = listed->Step();
    if (!more) return std::unexpected(failure(apperr::kCrawlDbRead, more.error()));
    if (!*more) break;
    std::string url = listed->Text(0);
    if (hosts.contains(siteHostKey(url))) out.push_back(std::move(url));
  }
  return out;
}

std::expected<std::vector<std::string>, apperr::Error> WriteOrphanPages(
    const std::filesystem::path& runDir) {
  auto db = OpenCrawlDb(runDir);
  if (!db) return std::unexpected(db.error());
  auto orphans = OrphanPages(*db);
  if (!orphans) return orphans;
  if (auto written = writeLines(runDir / "orphan_pages.txt", *orphans); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return orphans;
}

}  // namespace spider
