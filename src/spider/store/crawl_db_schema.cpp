#include "spider/store/crawl_db_schema.h"

namespace spider::crawldb {
namespace {

// The page columns in PageResult's field order; the lists live in their own tables.
const char* const kPageColumns =
    "input_url, final_url, host, depth, mode, status_code, status_text, content_type, "
    "response_ms, size_bytes, redirect_hops, redirect_loop, redirect_summary, title, title_len, "
    "meta_desc, meta_desc_len, h1, h1_count, canonical, canonical_status, meta_robots, "
    "x_robots_tag, is_noindex, is_nofollow, internal_links, external_links, broken_outbound, "
    "images_total, missing_alt_count, word_count, ssl_valid, ssl_expiry_days, mixed_content, "
    "is_parked, parked_reason, is_dead, error_code, error_msg, duplicate_title, duplicate_meta, "
    "severity, health_score, category, checked_at";

}  // namespace

const char* const kSchema = R"sql(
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
CREATE TABLE url (
  id INTEGER PRIMARY KEY,
  url TEXT NOT NULL,
  linked_from INTEGER,
  first_linked_from INTEGER REFERENCES page (id)
);
CREATE TABLE link (
  page_id INTEGER NOT NULL REFERENCES page (id),
  position INTEGER NOT NULL,
  url_id INTEGER NOT NULL REFERENCES url (id),
  internal INTEGER NOT NULL,
  broken INTEGER NOT NULL,
  PRIMARY KEY (page_id, position)
) WITHOUT ROWID;
CREATE INDEX link_broken ON link (url_id) WHERE broken <> 0;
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
  kind TEXT NOT NULL,
  count INTEGER,
  PRIMARY KEY (page_id, position)
) WITHOUT ROWID;
CREATE TABLE sitemap_url (
  id INTEGER PRIMARY KEY,
  sitemap TEXT NOT NULL,
  url TEXT NOT NULL
);
CREATE INDEX sitemap_url_url ON sitemap_url (url);
PRAGMA user_version = 3;
)sql";

// Made at the end of the run: each takes its rows in random order, which costs the writer
// far more during the crawl than one sort at the end.
const char* const kEndOfRunIndexes = R"sql(
CREATE INDEX IF NOT EXISTS page_input_url ON page (input_url);
CREATE INDEX IF NOT EXISTS page_final_url ON page (final_url);
CREATE UNIQUE INDEX IF NOT EXISTS url_url ON url (url);
)sql";

void BindPage(sql::Statement& st, const PageResult& r) {
  st.BindAll(r.InputURL, r.FinalURL, r.Host, r.Depth, r.Mode, r.StatusCode, r.StatusText,
             r.ContentType, r.ResponseMS, r.SizeBytes, r.RedirectHops, r.RedirectLoop,
             r.RedirectSummary, r.Title, r.TitleLen, r.MetaDesc, r.MetaDescLen, r.H1, r.H1Count,
             r.Canonical, r.CanonicalStatus, r.MetaRobots, r.XRobotsTag, r.IsNoindex, r.IsNofollow,
             r.InternalLinks, r.ExternalLinks, r.BrokenOutbound, r.ImagesTotal, r.MissingAltCount,
             r.WordCount, r.SSLValid, r.SSLExpiryDays, r.MixedContent, r.IsParked, r.ParkedReason,
             r.IsDead, r.ErrorCode, r.ErrorMsg, r.DuplicateTitle, r.DuplicateMeta, r.Severity,
             r.HealthScore, r.Category, r.CheckedAt);
}

std::string InsertPageSQL() {
  std::string q = std::string("INSERT INTO page (") + kPageColumns + ") VALUES (?";
  for (int i = 1; i < kPageColumnCount; ++i)
    q += ", ?";
  return q + ")";
}

std::string UpdatePageSQL() {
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

}  // namespace spider::crawldb
