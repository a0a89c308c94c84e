#include "spider/report/crawl_db.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "spider/base/platform.h"
#include "spider/crawl/site_host.h"
#include "spider/report/output.h"

namespace spider {
namespace {

using sql::Database;
using sql::Statement;

constexpr const char* kSchema = R"sql(
CREATE TABLE run (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  version TEXT NOT NULL,
  mode TEXT NOT NULL,
  site TEXT NOT NULL,
  seeds TEXT NOT NULL,
  settings TEXT NOT NULL,
  started_at TEXT NOT NULL,
  ended_at TEXT,
  stopped INTEGER NOT NULL DEFAULT 0,
  health_score INTEGER
);
CREATE TABLE page (
  id INTEGER PRIMARY KEY,
  input_url TEXT NOT NULL,
  final_url TEXT NOT NULL,
  host TEXT NOT NULL,
  depth INTEGER NOT NULL,
  mode TEXT NOT NULL,
  status_code INTEGER NOT NULL,
  status_text TEXT NOT NULL,
  content_type TEXT NOT NULL,
  response_ms INTEGER NOT NULL,
  size_bytes INTEGER NOT NULL,
  redirect_hops INTEGER NOT NULL,
  redirect_loop INTEGER NOT NULL,
  redirect_summary TEXT NOT NULL,
  title TEXT NOT NULL,
  title_len INTEGER NOT NULL,
  meta_desc TEXT NOT NULL,
  meta_desc_len INTEGER NOT NULL,
  h1 TEXT NOT NULL,
  h1_count INTEGER NOT NULL,
  canonical TEXT NOT NULL,
  canonical_status TEXT NOT NULL,
  meta_robots TEXT NOT NULL,
  x_robots_tag TEXT NOT NULL,
  is_noindex INTEGER NOT NULL,
  is_nofollow INTEGER NOT NULL,
  internal_links INTEGER NOT NULL,
  external_links INTEGER NOT NULL,
  broken_outbound INTEGER NOT NULL,
  images_total INTEGER NOT NULL,
  missing_alt_count INTEGER NOT NULL,
  word_count INTEGER NOT NULL,
  ssl_valid INTEGER NOT NULL,
  ssl_expiry_days INTEGER NOT NULL,
  mixed_content INTEGER NOT NULL,
  is_parked INTEGER NOT NULL,
  parked_reason TEXT NOT NULL,
  is_dead INTEGER NOT NULL,
  error_code TEXT NOT NULL,
  error_msg TEXT NOT NULL,
  duplicate_title INTEGER NOT NULL,
  duplicate_meta INTEGER NOT NULL,
  severity TEXT NOT NULL,
  health_score INTEGER NOT NULL,
  category TEXT NOT NULL,
  checked_at TEXT NOT NULL
);
CREATE INDEX page_input_url ON page (input_url);
CREATE INDEX page_final_url ON page (final_url);
CREATE TABLE url (
  id INTEGER PRIMARY KEY,
  url TEXT NOT NULL UNIQUE
);
CREATE TABLE link (
  page_id INTEGER NOT NULL REFERENCES page (id),
  position INTEGER NOT NULL,
  url_id INTEGER NOT NULL REFERENCES url (id),
  internal INTEGER NOT NULL,
  broken INTEGER NOT NULL,
  PRIMARY KEY (page_id, position)
) WITHOUT ROWID;
CREATE INDEX link_url ON link (url_id);
CREATE VIEW link_view AS
  SELECT l.page_id, l.position, u.url, l.internal, l.broken
  FROM link l JOIN url u ON u.id = l.url_id;
CREATE TABLE hop (
  page_id INTEGER NOT NULL REFERENCES page (id),
  position INTEGER NOT NULL,
  url TEXT NOT NULL,
  status_code INTEGER NOT NULL,
  location TEXT NOT NULL,
  PRIMARY KEY (page_id, position)
) WITHOUT ROWID;
CREATE TABLE issue (
  page_id INTEGER NOT NULL REFERENCES page (id),
  position INTEGER NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY (page_id, position)
) WITHOUT ROWID;
CREATE TABLE sitemap_url (
  id INTEGER PRIMARY KEY,
  sitemap TEXT NOT NULL,
  url TEXT NOT NULL
);
CREATE INDEX sitemap_url_url ON sitemap_url (url);
PRAGMA user_version = 1;
)sql";

// The page columns in PageResult's field order; the lists live in their own tables.
constexpr const char* kPageColumns =
    "input_url, final_url, host, depth, mode, status_code, status_text, content_type, "
    "response_ms, size_bytes, redirect_hops, redirect_loop, redirect_summary, title, title_len, "
    "meta_desc, meta_desc_len, h1, h1_count, canonical, canonical_status, meta_robots, "
    "x_robots_tag, is_noindex, is_nofollow, internal_links, external_links, broken_outbound, "
    "images_total, missing_alt_count, word_count, ssl_valid, ssl_expiry_days, mixed_content, "
    "is_parked, parked_reason, is_dead, error_code, error_msg, duplicate_title, duplicate_meta, "
    "severity, health_score, category, checked_at";
constexpr int kPageColumnCount = 45;

// Binds the page columns of `r` to parameters 1 to kPageColumnCount.
void bindPage(Statement& st, const PageResult& r) {
  st.BindAll(r.InputURL, r.FinalURL, r.Host, r.Depth, r.Mode, r.StatusCode, r.StatusText,
             r.ContentType, r.ResponseMS, r.SizeBytes, r.RedirectHops, r.RedirectLoop,
             r.RedirectSummary, r.Title, r.TitleLen, r.MetaDesc, r.MetaDescLen, r.H1, r.H1Count,
             r.Canonical, r.CanonicalStatus, r.MetaRobots, r.XRobotsTag, r.IsNoindex, r.IsNofollow,
             r.InternalLinks, r.ExternalLinks, r.BrokenOutbound, r.ImagesTotal, r.MissingAltCount,
             r.WordCount, r.SSLValid, r.SSLExpiryDays, r.MixedContent, r.IsParked, r.ParkedReason,
             r.IsDead, r.ErrorCode, r.ErrorMsg, r.DuplicateTitle, r.DuplicateMeta, r.Severity,
             r.HealthScore, r.Category, r.CheckedAt);
}

std::string insertPageSQL() {
  std::string q = std::string("INSERT INTO page (") + kPageColumns + ") VALUES (?";
  for (int i = 1; i < kPageColumnCount; ++i)
    q += ", ?";
  return q + ")";
}

std::string updatePageSQL() {
  std::string cols = kPageColumns;
  std::string q = "UPDATE page SET ";
  int n = 0;
  for (std::size_t at = 0; at < cols.size();) {
    std::size_t end = cols.find(',', at);
    if (end == std::string::npos) end = cols.size();
    if (n > 0) q += ", ";
    q += cols.substr(at, end - at) + " = ?" + std::to_string(++n);
    at = end + 2;
  }
  return q + " WHERE id = ?" + std::to_string(n + 1);
}

// "YYYY-MM-DDTHH:MM:SSZ" of the current UTC time.
std::string utcNow() {
  auto secs = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  auto days = std::chrono::floor<std::chrono::days>(secs);
  std::chrono::year_month_day ymd(days);
  std::chrono::hh_mm_ss hms(secs - days);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buf;
}

// A proxy address without the user name and password it may carry.
std::string withoutCredentials(std::string_view url) {
  std::size_t scheme = url.find("://");
  std::size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
  // The search for '@' stops at the first slash, question mark or hash, so one inside a path or
  // query is not taken for the end of the credentials.
  std::size_t hostEnd = url.find_first_of("/?#", from);
  std::size_t at = url.substr(0, hostEnd).rfind('@');
  if (at == std::string_view::npos || at < from) return std::string(url);
  return std::string(url.substr(0, from)) + std::string(url.substr(at + 1));
}

// The site of a run: the site keys of its seeds, sorted, once each, joined by blanks.
std::string siteOf(const std::vector<std::string>& seeds) {
  // Sorting makes the text independent of the order of the seeds, so runs can be matched by
  // comparing it. OrphanPages splits it at the blanks again.
  std::set<std::string> keys;
  for (const std::string& s : seeds) {
    // A seed without a key adds nothing; the text is empty when no seed has one.
    std::string k = siteHostKey(s);
    if (!k.empty()) keys.insert(std::move(k));
  }
  std::string out;
  for (const std::string& k : keys)
    out += (out.empty() ? "" : " ") + k;
  return out;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines)
    out += (out.empty() ? "" : "\n") + l;
  return out;
}

// The statements that write records, prepared once per connection.
struct recordWriter {
  Statement insertPage, updatePage, insertHop, insertIssue, insertLink, deleteHops, deleteIssues,
      deleteLinks, clearBroken, markBroken, insertSitemap, findURL, insertURL;
  // The ids of the link targets written or looked up on this connection. Interned texts
  // hash and compare as pointers, so this costs one probe per link.
  std::unordered_map<URLRef, std::int64_t> urlIDs;

  static std::expected<recordWriter, sql::Error> Prepare(Database& db) {
    recordWriter w;
    struct {
      Statement* st;
      std::string sql;
    } all[] = {
        {&w.insertPage, insertPageSQL()},
        {&w.updatePage, updatePageSQL()},
        {&w.insertHop,
         "INSERT INTO hop (page_id, position, url, status_code, location) VALUES (?, ?, ?, ?, ?)"},
        {&w.insertIssue, "INSERT INTO issue (page_id, position, text) VALUES (?, ?, ?)"},
        {&w.insertLink,
         "INSERT INTO link (page_id, position, url_id, internal, broken) VALUES (?, ?, ?, ?, ?)"},
        {&w.deleteHops, "DELETE FROM hop WHERE page_id = ?"},
        {&w.deleteIssues, "DELETE FROM issue WHERE page_id = ?"},
        {&w.deleteLinks, "DELETE FROM link WHERE page_id = ?"},
        {&w.clearBroken, "UPDATE link SET broken = 0 WHERE page_id = ? AND broken <> 0"},
        {&w.markBroken,
         "UPDATE link SET broken = 1 WHERE page_id = ? AND url_id = "
         "(SELECT id FROM url WHERE url = ?)"},
        {&w.insertSitemap, "INSERT INTO sitemap_url (sitemap, url) VALUES (?, ?)"},
        {&w.findURL, "SELECT id FROM url WHERE url = ?"},
        {&w.insertURL, "INSERT OR IGNORE INTO url (url) VALUES (?)"},
    };
    for (auto& [st, text] : all) {
      auto p = db.Prepare(text);
      if (!p) return std::unexpected(p.error());
      *st = std::move(*p);
    }
    return w;
  }

  // The id of a link target's row, made when the text has none yet.
  std::expected<std::int64_t, sql::Error> urlID(Database& db, const URLRef& u) {
    if (auto it = urlIDs.find(u); it != urlIDs.end()) return it->second;
    if (auto ok = insertURL.Run(u.view()); !ok) return std::unexpected(ok.error());
    std::int64_t id = db.LastInsertID();
    if (db.Changes() == 0) {
      findURL.BindAll(u.view());
      auto found = findURL.Step();
      id = found && *found ? findURL.Int(0) : 0;
      findURL.Reset();
      if (!found) return std::unexpected(found.error());
    }
    urlIDs.emplace(u, id);
    return id;
  }

  std::expected<void, sql::Error> writeHopsAndLinks(Database& db, std::int64_t id,
                                                    const PageResult& r) {
    for (std::size_t i = 0; i < r.RedirectChain.size(); ++i) {
      const Hop& h = r.RedirectChain[i];
      if (auto ok =
              insertHop.Run(id, static_cast<std::int64_t>(i), h.URL, h.StatusCode, h.Location);
          !ok)
        return ok;
    }
    std::unordered_set<URLRef> broken(r.BrokenOutboundLS.begin(), r.BrokenOutboundLS.end());
    std::int64_t pos = 0;
    for (const URLList* list : {&r.InternalURLs, &r.ExternalURLs}) {
      const bool internal = list == &r.InternalURLs;
      for (const URLRef& u : *list) {
        auto target = urlID(db, u);
        if (!target) return std::unexpected(target.error());
        if (auto ok = insertLink.Run(id, pos++, *target, internal, broken.contains(u)); !ok)
          return ok;
      }
    }
    return {};
  }

  std::expected<void, sql::Error> writeIssues(std::int64_t id, const PageResult& r) {
    for (std::size_t i = 0; i < r.Issues.size(); ++i) {
      if (auto ok = insertIssue.Run(id, static_cast<std::int64_t>(i), r.Issues[i]); !ok) return ok;
    }
    return {};
  }

  std::expected<void, sql::Error> insert(Database& db, const PageResult& r) {
    bindPage(insertPage, r);
    if (auto ok = insertPage.Run(); !ok) return ok;
    const std::int64_t id = db.LastInsertID();
    if (auto ok = writeIssues(id, r); !ok) return ok;
    return writeHopsAndLinks(db, id, r);
  }

  // Rewrites row `id` from `r`. The hop and link rows are rewritten when the fetch
  // itself changed (a retry); otherwise only the broken marks of the links change.
  std::expected<void, sql::Error> update(Database& db, std::int64_t id, const PageResult& r,
                                         bool refetched) {
    bindPage(updatePage, r);
    updatePage.Bind(kPageColumnCount + 1, id);
    if (auto ok = updatePage.Run(); !ok) return ok;
    if (auto ok = deleteIssues.Run(id); !ok) return ok;
    if (auto ok = writeIssues(id, r); !ok) return ok;
    if (refetched) {
      if (auto ok = deleteHops.Run(id); !ok) return ok;
      if (auto ok = deleteLinks.Run(id); !ok) return ok;
      return writeHopsAndLinks(db, id, r);
    }
    if (auto ok = clearBroken.Run(id); !ok) return ok;
    for (const URLRef& u : r.BrokenOutboundLS) {
      if (auto ok = markBroken.Run(id, u.view()); !ok) return ok;
    }
    return {};
  }
};

// Runs `body` in one transaction, rolled back when it fails.
template <typename F>
std::expected<void, sql::Error> inTransaction(Database& db, F&& body) {
  // A failed BEGIN returns at once, as there is nothing to roll back. A failed COMMIT is rolled
  // back like a failed body, and the caller gets that error, not the result of the rollback.
  if (auto ok = db.Exec("BEGIN"); !ok) return ok;
  std::expected<void, sql::Error> done = body();
  if (done) done = db.Exec("COMMIT");
  if (!done) (void)db.Exec("ROLLBACK");
  return done;
}

// What a page row holds of the fetch, to tell a retried record from an enriched one,
// and of the findings the enrichment may change, to leave rows it did not change alone.
struct storedPage {
  std::int64_t id = 0;
  std::string fetch, findings;
};

// The findings the enrichment and the scoring set. Equal findings of an equal fetch
// mean equal issues, as the scoring depends on nothing else; a non-empty list of
// broken links is compared by its rows, so it always counts as changed.
std::string findingsOf(bool dupTitle, bool dupMeta, std::string_view canonicalStatus,
                       std::string_view severity, std::int64_t score, std::string_view category,
                       std::int64_t brokenOutbound) {
  if (brokenOutbound > 0) return {};
  return std::to_string(int{dupTitle}) + std::to_string(int{dupMeta}) + ' ' +
         std::string(canonicalStatus) + '\n' + std::string(severity) + '\n' +
         std::to_string(score) + '\n' + std::string(category);
}

std::string fingerprintOf(std::string_view checkedAt, std::string_view finalURL,
                          std::int64_t status, std::int64_t internal, std::int64_t external,
                          std::int64_t hops) {
  return std::string(checkedAt) + '\n' + std::string(finalURL) + '\n' + std::to_string(status) +
         ' ' + std::to_string(internal) + ' ' + std::to_string(external) + ' ' +
         std::to_string(hops);
}

// Brings the page rows up to `results`: each record updates the first row of its
// InputURL not yet matched, in row order; a record without a row is added.
std::expected<void, sql::Error> syncRecords(Database& db, const std::vector<PageResult>& results) {
  auto w = recordWriter::Prepare(db);
  if (!w) return std::unexpected(w.error());
  auto rows = db.Prepare(
      "SELECT id, input_url, checked_at, final_url, status_code, internal_links, "
      "external_links, redirect_hops, duplicate_title, duplicate_meta, canonical_status, "
      "severity, health_score, category, broken_outbound FROM page ORDER BY id");
  if (!rows) return std::unexpected(rows.error());
  std::unordered_map<std::string, std::deque<storedPage>> byURL;
  for (;;) {
    auto more = rows->Step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    byURL[rows->Text(1)].push_back(
        {rows->Int(0),
         fingerprintOf(rows->Text(2), rows->Text(3), rows->Int(4), rows->Int(5), rows->Int(6),
                       rows->Int(7)),
         findingsOf(rows->Int(8) != 0, rows->Int(9) != 0, rows->Text(10), rows->Text(11),
                    rows->Int(12), rows->Text(13), rows->Int(14))});
  }
  return inTransaction(db, [&]() -> std::expected<void, sql::Error> {
    for (const PageResult& r : results) {
      auto it = byURL.find(r.InputURL);
      if (it == byURL.end() || it->second.empty()) {
        if (auto ok = w->insert(db, r); !ok) return ok;
        continue;
      }
      storedPage row = std::move(it->second.front());
      it->second.pop_front();
      const bool refetched =
          row.fetch != fingerprintOf(r.CheckedAt, r.FinalURL, r.StatusCode, r.InternalLinks,
                                     r.ExternalLinks, r.RedirectHops);
      const std::string findings =
          findingsOf(r.DuplicateTitle, r.DuplicateMeta, r.CanonicalStatus, r.Severity,
                     r.HealthScore, r.Category, r.BrokenOutbound);
      if (!refetched && !findings.empty() && findings == row.findings) continue;
      if (auto ok = w->update(db, row.id, r, refetched); !ok) return ok;
    }
    return {};
  });
}

std::expected<void, sql::Error> finishRun(Database& db, const std::vector<PageResult>& results,
                                          const Summary& totals, std::optional<bool> stopped) {
  if (auto ok = syncRecords(db, results); !ok) return ok;
  auto end = db.Prepare(stopped ? "UPDATE run SET ended_at = ?, health_score = ?, stopped = ?"
                                : "UPDATE run SET ended_at = ?, health_score = ?");
  if (!end) return std::unexpected(end.error());
  if (stopped) return end->Run(utcNow(), totals.AvgScore, *stopped);
  return end->Run(utcNow(), totals.AvgScore);
}

std::string failure(std::string_view code, const sql::Error& e) {
  return std::string(code) + " (" + e + ")";
}

// Opens a database for writing, waiting a little for a reader that holds a lock.
std::expected<Database, sql::Error> openForWriting(const std::filesystem::path& file) {
  auto db = Database::Open(file, sql::Access::kCreate);
  if (!db) return db;
  if (auto ok = db->Exec("PRAGMA busy_timeout = 5000; PRAGMA journal_mode = WAL; "
                         "PRAGMA synchronous = OFF; PRAGMA cache_size = -1024");
      !ok)
    return std::unexpected(ok.error());
  return db;
}

// Leaves the file as one self-contained database for whoever opens it next.
void closeWriting(Database& db) {
  (void)db.Exec("PRAGMA journal_mode = DELETE");
  // Leaving WAL mode folds the log into the main file; assigning an empty Database then lets go of
  // the connection now, not when its owner is destroyed.
  db = Database();
}

// Creates the file with the schema and the run row.
std::expected<Database, std::string> createCrawlDb(const std::filesystem::path& runDir,
                                                   const RunInfo& info) {
  const std::filesystem::path file = runDir / kCrawlDbFile;
  auto db = openForWriting(file);
  if (!db) return std::unexpected(failure(kErrCrawlDbCreate, db.error()));
  Settings used = info.Used;
  used.ProxyURL = withoutCredentials(used.ProxyURL);
  auto made = inTransaction(*db, [&]() -> std::expected<void, sql::Error> {
    if (auto ok = db->Exec(kSchema); !ok) return ok;
    auto run = db->Prepare(
        "INSERT INTO run (id, version, mode, site, seeds, settings, started_at) "
        "VALUES (1, ?, ?, ?, ?, ?, ?)");
    if (!run) return std::unexpected(run.error());
    return run->Run(kProgramVersion, used.Mode, siteOf(info.Seeds), joinLines(info.Seeds),
                    EncodeSettings(used), utcNow());
  });
  if (!made) return std::unexpected(failure(kErrCrawlDbCreate, made.error()));
  return std::move(*db);
}

}  // namespace

std::unique_ptr<CrawlDbWriter> CrawlDbWriter::Start(const std::filesystem::path& runDir,
                                                    RunInfo info) {
  std::unique_ptr<CrawlDbWriter> w(new CrawlDbWriter());
  w->thread_ = std::thread([p = w.get(), runDir, info = std::move(info)] {
    auto db = createCrawlDb(runDir, info);
    if (!db) {
      {
        std::lock_guard lock(p->mu_);
        p->error_ = db.error();
        p->pending_.clear();
        p->pendingSitemaps_.clear();
      }
      p->room_.notify_all();
      return;
    }
    p->db_ = std::move(*db);
    p->loop();
  });
  return w;
}

CrawlDbWriter::~CrawlDbWriter() {
  // A std::thread destroyed while still joinable would end the program, so the join has to happen
  // here when Finish was not called.
  stopThread();
}

void CrawlDbWriter::Add(PageResult r) {
  std::unique_lock lock(mu_);
  room_.wait(lock, [this] { return pending_.size() < kMaxPendingRecords || closing_ || error_; });
  if (closing_ || error_) return;
  pending_.push_back(std::move(r));
  const bool wake = pending_.size() == 1 || pending_.size() == kCommitBatchRecords;
  lock.unlock();
  if (wake) wake_.notify_one();
}

void CrawlDbWriter::AddSitemapEntries(std::vector<SitemapEntry> entries) {
  std::unique_lock lock(mu_);
  if (closing_ || error_) return;
  // No limit applies to sitemap entries: they are appended as a block without waiting for room.
  pendingSitemaps_.insert(pendingSitemaps_.end(), std::make_move_iterator(entries.begin()),
                          std::make_move_iterator(entries.end()));
  lock.unlock();
  wake_.notify_one();
}

void CrawlDbWriter::loop() {
  auto w = recordWriter::Prepare(db_);
  std::vector<PageResult> batch;
  std::vector<SitemapEntry> maps;
  auto lastCommit = std::chrono::steady_clock::now() - kCommitInterval;
  for (;;) {
    batch.clear();
    maps.clear();
    {
      std::unique_lock lock(mu_);
      if (!w && !error_) error_ = failure(kErrCrawlDbWrite, w.error());
      wake_.wait(lock, [this] {
        return closing_ || error_ || !pending_.empty() || !pendingSitemaps_.empty();
      });
      // Each commit rewrites the index pages it touches: gathering records for a moment
      // writes them once per batch instead of once per record.
      wake_.wait_until(lock, lastCommit + kCommitInterval, [this] {
        return closing_ || error_ || pending_.size() >= kCommitBatchRecords;
      });
      lastCommit = std::chrono::steady_clock::now();
      if (error_ || (closing_ && pending_.empty() && pendingSitemaps_.empty())) break;
      batch.swap(pending_);
      maps.swap(pendingSitemaps_);
    }
    room_.notify_all();
    auto ok = inTransaction(db_, [&]() -> std::expected<void, sql::Error> {
      for (const SitemapEntry& e : maps) {
        if (auto ok = w->insertSitemap.Run(e.Sitemap, e.URL); !ok) return ok;
      }
      for (const PageResult& r : batch) {
        if (auto ok = w->insert(db_, r); !ok) return ok;
      }
      return {};
    });
    if (!ok) {
      std::lock_guard lock(mu_);
      error_ = failure(kErrCrawlDbWrite, ok.error());
    }
  }
  {
    std::lock_guard lock(mu_);
    pending_.clear();
    pendingSitemaps_.clear();
  }
  room_.notify_all();
}

void CrawlDbWriter::stopThread() {
  {
    // Setting the flag under the lock keeps the writer from missing it between testing its
    // condition and going to sleep.
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  wake_.notify_all();
  room_.notify_all();
  // After the first join the thread is no longer joinable, so Finish followed by the destructor
  // joins once.
  if (thread_.joinable()) thread_.join();
}

std::optional<std::string> CrawlDbWriter::Finish(const std::vector<PageResult>& results,
                                                 const Summary& totals, bool stopped) {
  stopThread();
  if (error_) return error_;
  auto ok = finishRun(db_, results, totals, stopped);
  closeWriting(db_);
  if (!ok) return failure(kErrCrawlDbWrite, ok.error());
  return std::nullopt;
}

std::optional<std::string> UpdateCrawlDb(const std::filesystem::path& runDir,
                                         const std::vector<PageResult>& results,
                                         const Summary& totals) {
  const std::filesystem::path file = runDir / kCrawlDbFile;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec))
    return std::string(kErrCrawlDbWrite) + " (" + PathToUTF8(file) + " is missing)";
  auto db = openForWriting(file);
  if (!db) return failure(kErrCrawlDbWrite, db.error());
  auto ok = finishRun(*db, results, totals, std::nullopt);
  closeWriting(*db);
  if (!ok) return failure(kErrCrawlDbWrite, ok.error());
  return std::nullopt;
}

std::expected<sql::Database, std::string> OpenCrawlDb(const std::filesystem::path& runDir) {
  const std::filesystem::path file = runDir / kCrawlDbFile;
  std::error_code ec;
  // With an error_code the check reports a path it cannot examine as missing instead of throwing.
  if (!std::filesystem::is_regular_file(file, ec))
    return std::unexpected(std::string(kErrCrawlDbRead) + " (" + PathToUTF8(file) + " is missing)");
  auto db = Database::Open(file, sql::Access::kReadOnly);
  if (!db) return std::unexpected(failure(kErrCrawlDbRead, db.error()));
  auto version = db->Prepare("PRAGMA user_version");
  if (!version) return std::unexpected(failure(kErrCrawlDbRead, version.error()));
  auto row = version->Step();
  if (!row) return std::unexpected(failure(kErrCrawlDbRead, row.error()));
  // Only an equal version passes, so an older and a newer file are refused alike.
  if (!*row || version->Int(0) != kCrawlDbSchemaVersion)
    return std::unexpected(std::string(kErrCrawlDbRead) + " (" + PathToUTF8(file) +
                           " has another schema version)");
  return std::move(*db);
}

std::expected<LinkedFromPages, std::string> LinkedFrom(sql::Database& db, std::string_view url,
                                                       std::size_t firstCount) {
  auto count =
      db.Prepare("SELECT count(*) FROM link WHERE url_id = (SELECT id FROM url WHERE url = ?)");
  auto first = db.Prepare(
      "SELECT CASE WHEN p.final_url <> '' THEN p.final_url ELSE p.input_url END "
      "FROM link l JOIN page p ON p.id = l.page_id "
      "WHERE l.url_id = (SELECT id FROM url WHERE url = ?) ORDER BY l.page_id LIMIT ?");
  if (!count) return std::unexpected(failure(kErrCrawlDbRead, count.error()));
  if (!first) return std::unexpected(failure(kErrCrawlDbRead, first.error()));
  LinkedFromPages out;
  count->BindAll(url);
  auto row = count->Step();
  if (!row) return std::unexpected(failure(kErrCrawlDbRead, row.error()));
  out.Count = *row ? count->Int(0) : 0;
  first->BindAll(url, static_cast<std::int64_t>(firstCount));
  for (;;) {
    auto more = first->Step();
    if (!more) return std::unexpected(failure(kErrCrawlDbRead, more.error()));
    if (!*more) break;
    out.First.push_back(first->Text(0));
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> OrphanPages(sql::Database& db) {
  auto site = db.Prepare("SELECT site FROM run");
  auto listed = db.Prepare(
      "SELECT s.url FROM sitemap_url s WHERE NOT EXISTS (SELECT 1 FROM url u "
      "JOIN link l ON l.url_id = u.id JOIN page p ON p.id = l.page_id "
      "WHERE u.url = s.url AND p.input_url <> s.url) "
      "GROUP BY s.url ORDER BY min(s.id)");
  if (!site) return std::unexpected(failure(kErrCrawlDbRead, site.error()));
  if (!listed) return std::unexpected(failure(kErrCrawlDbRead, listed.error()));
  auto row = site->Step();
  if (!row) return std::unexpected(failure(kErrCrawlDbRead, row.error()));
  std::unordered_set<std::string> hosts;
  if (*row) {
    const std::string text = site->Text(0);
    for (std::size_t at = 0; at <= text.size();) {
      std::size_t end = std::min(text.find(' ', at), text.size());
      if (end > at) hosts.insert(text.substr(at, end - at));
      at = end + 1;
    }
  }
  std::vector<std::string> out;
  for (;;) {
    auto more = listed->Step();
    if (!more) return std::unexpected(failure(kErrCrawlDbRead, more.error()));
    if (!*more) break;
    std::string url = listed->Text(0);
    if (hosts.contains(siteHostKey(url))) out.push_back(std::move(url));
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> WriteOrphanPages(
    const std::filesystem::path& runDir) {
  auto db = OpenCrawlDb(runDir);
  if (!db) return std::unexpected(db.error());
  auto orphans = OrphanPages(*db);
  if (!orphans) return orphans;
  // An empty list is handed to writeLines as well; having no orphans is not an error.
  if (auto written = writeLines(runDir / "orphan_pages.txt", *orphans); !written) {
    return std::unexpected(std::move(written.error().Detail));
  }
  return orphans;
}

}  // namespace spider
