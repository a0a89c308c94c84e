#include "spider/store/crawl_db_rows.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "spider/report/report_data.h"
#include "spider/store/crawl_db_schema.h"

namespace spider::crawldb {
namespace {

using apperr::Error;

// FNV-1a over the fields in turn, each text followed by a byte no text holds, so that
// the hash is taken without building a text of the fields first.
class fieldHash {
 public:
  fieldHash& add(std::string_view text) {
    for (unsigned char c : text)
      step(c);
    step(0xff);
    return *this;
  }
  fieldHash& add(std::int64_t v) {
    for (int i = 0; i < 8; ++i)
      step(static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> (8 * i)));
    return *this;
  }
  std::uint64_t value() const { return h_; }

 private:
  void step(unsigned char c) { h_ = (h_ ^ c) * 0x100000001b3ULL; }
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

// What identifies one fetch of a page: a retry changes at least its time.
std::uint64_t fetchHash(std::string_view checkedAt, std::string_view finalURL, std::int64_t status,
                        std::int64_t internal, std::int64_t external, std::int64_t hops) {
  return fieldHash()
      .add(checkedAt)
      .add(finalURL)
      .add(status)
      .add(internal)
      .add(external)
      .add(hops)
      .value();
}

// The findings whose number is the page's status code, not a count.
constexpr std::string_view kStatusKinds[] = {"Server error", "Broken URL", "Unresolved redirect"};

// The count a finding of `kind` carries after it ("Multiple <h1> (3)", "Redirect
// chain (2 hops)"); none when it has no number or its number is a status code.
std::optional<std::int64_t> issueCount(std::string_view text, std::string_view kind) {
  if (kind.size() + 2 >= text.size() || !text.starts_with(kind) ||
      std::find(std::begin(kStatusKinds), std::end(kStatusKinds), kind) != std::end(kStatusKinds))
    return std::nullopt;
  std::int64_t n = 0;
  const std::string_view rest = text.substr(kind.size() + 2);
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc() || end == rest.data()) return std::nullopt;
  return n;
}

// The findings the enrichment and the scoring set. Equal findings of an equal fetch
// mean equal issues, as the scoring depends on nothing else; a non-empty list of
// broken links is compared by its rows, so it has no hash and always counts as changed.
std::optional<std::uint64_t> findingsHash(bool dupTitle, bool dupMeta,
                                          std::string_view canonicalStatus,
                                          std::string_view severity, std::int64_t score,
                                          std::string_view category, std::int64_t brokenOutbound) {
  if (brokenOutbound > 0) return std::nullopt;
  return fieldHash()
      .add(std::int64_t{dupTitle})
      .add(std::int64_t{dupMeta})
      .add(canonicalStatus)
      .add(severity)
      .add(score)
      .add(category)
      .value();
}

// The rows the next statement of a chunked write takes: a power of two, so that a
// connection prepares at most seven sizes of each statement.
std::size_t chunkOf(std::size_t left) {
  return std::bit_floor(std::min(left, kRowsPerStatement));
}

std::uint64_t addressHash(std::string_view url) {
  return fieldHash().add(url).value();
}

std::uint64_t fetchHash(const PageResult& r) {
  return fetchHash(r.CheckedAt, r.FinalURL, r.StatusCode, r.InternalLinks, r.ExternalLinks,
                   r.RedirectHops);
}

std::optional<std::uint64_t> findingsHash(const PageResult& r) {
  return findingsHash(r.DuplicateTitle, r.DuplicateMeta, r.CanonicalStatus, r.Severity,
                      r.HealthScore, r.Category, r.BrokenOutbound);
}

// Pairs each record with the first row of its InputURL not yet taken, in row order;
// -1 for a record without a row. Rows and records mostly come in the same order, which
// is checked first.
std::vector<std::ptrdiff_t> matchRows(const std::vector<PageResult>& results,
                                      const std::vector<StoredPage>& rows) {
  std::vector<std::ptrdiff_t> match(results.size(), -1);
  std::vector<std::uint64_t> addresses(results.size());
  for (std::size_t i = 0; i < results.size(); ++i)
    addresses[i] = addressHash(results[i].InputURL);
  bool sameOrder = results.size() == rows.size();
  for (std::size_t i = 0; sameOrder && i < rows.size(); ++i)
    sameOrder = rows[i].InputURL == addresses[i];
  if (sameOrder) {
    for (std::size_t i = 0; i < rows.size(); ++i)
      match[i] = static_cast<std::ptrdiff_t>(i);
    return match;
  }
  // Rows of one address chained in row order: head is the next row to take.
  std::unordered_map<std::uint64_t, std::ptrdiff_t> head;
  std::vector<std::ptrdiff_t> next(rows.size(), -1);
  for (std::size_t i = rows.size(); i-- > 0;) {
    auto [it, fresh] = head.try_emplace(rows[i].InputURL, static_cast<std::ptrdiff_t>(i));
    if (!fresh) {
      next[i] = it->second;
      it->second = static_cast<std::ptrdiff_t>(i);
    }
  }
  for (std::size_t k = 0; k < results.size(); ++k) {
    auto it = head.find(addresses[k]);
    if (it == head.end() || it->second < 0) continue;
    match[k] = it->second;
    it->second = next[static_cast<std::size_t>(it->second)];
  }
  return match;
}

}  // namespace

std::expected<RowWriter, Error> RowWriter::Prepare(sql::Database& db) {
  RowWriter w(db);
  struct {
    sql::Statement* st;
    std::string sql;
  } all[] = {
      {&w.insertPage_, InsertPageSQL()},
      {&w.updatePage_, UpdatePageSQL()},
      {&w.insertHop_,
       "INSERT INTO hop (page_id, position, url, status_code, location) VALUES (?, ?, ?, ?, ?)"},
      {&w.insertIssue_,
       "INSERT INTO issue (page_id, position, text, kind, count) VALUES (?, ?, ?, ?, ?)"},
      {&w.deleteHops_, "DELETE FROM hop WHERE page_id = ?"},
      {&w.deleteIssues_, "DELETE FROM issue WHERE page_id = ?"},
      {&w.pageLinks_, "SELECT url_id FROM link WHERE page_id = ?"},
      {&w.deleteLinks_, "DELETE FROM link WHERE page_id = ?"},
      {&w.clearBroken_, "UPDATE link SET broken = 0 WHERE page_id = ? AND broken <> 0"},
      {&w.markBroken_, "UPDATE link SET broken = 1 WHERE page_id = ? AND url_id = ?"},
      {&w.insertSitemap_, "INSERT INTO sitemap_url (sitemap, url) VALUES (?, ?)"},
      {&w.findURL_, "SELECT id FROM url WHERE url = ?"},
      {&w.insertURL_, "INSERT OR IGNORE INTO url (url) VALUES (?)"},
      {&w.firstLinker_, "SELECT min(page_id) FROM link WHERE url_id = ?"},
  };
  for (auto& [st, text] : all) {
    auto p = db.Prepare(text);
    if (!p) return std::unexpected(p.error());
    *st = std::move(*p);
  }
  return w;
}

const std::int64_t* RowWriter::urlIDTable::find(const URLRef& u) const {
  if (slots_.empty() || u.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = u.hash() & mask;; i = (i + 1) & mask) {
    if (slots_[i].url == u) return &slots_[i].id;
    if (slots_[i].url.empty()) return nullptr;
  }
}

void RowWriter::urlIDTable::insert(URLRef u, std::int64_t id) {
  if (u.empty()) return;  // the empty text marks a free slot; it is looked up every time
  // At most half full, so that probes stay short.
  if (2 * (used_ + 1) > slots_.size()) {
    std::vector<slot> old =
        std::exchange(slots_, std::vector<slot>(std::max<std::size_t>(1024, 2 * slots_.size())));
    used_ = 0;
    for (slot& s : old) {
      if (!s.url.empty()) insert(std::move(s.url), s.id);
    }
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = u.hash() & mask;
  while (!slots_[i].url.empty())
    i = (i + 1) & mask;
  slots_[i] = {std::move(u), id};
  ++used_;
}

std::expected<std::int64_t, Error> RowWriter::urlID(const URLRef& u) {
  if (const std::int64_t* id = urlIDs_.find(u)) return *id;
  if (auto ok = insertURL_.Run(u.view()); !ok) return std::unexpected(ok.error());
  std::int64_t id = db_->LastInsertID();
  if (db_->Changes() == 0) {
    findURL_.BindAll(u.view());
    auto found = findURL_.Step();
    id = found && *found ? findURL_.Int(0) : 0;
    findURL_.Reset();
    if (!found) return std::unexpected(found.error());
  }
  urlIDs_.insert(u, id);
  return id;
}

void RowWriter::countLink(std::int64_t url, std::int64_t page) {
  const auto at = static_cast<std::size_t>(url);
  if (at >= counts_.size()) {
    counts_.resize(at + 1);
    countChanged_.resize(at + 1);
  }
  linkCount& c = counts_[at];
  ++c.pages;
  if (c.first == 0 || (c.first > 0 && page < c.first)) c.first = page;
  countChanged_[at] = true;
}

std::expected<sql::Statement*, Error> RowWriter::manyRows(manyRowsStatement& st, std::size_t rows) {
  sql::Statement& prepared = st.bySize[static_cast<std::size_t>(std::countr_zero(rows))];
  if (!prepared) {
    std::string q = st.head;
    for (std::size_t i = 0; i < rows; ++i)
      q += (i == 0 ? "" : ", ") + std::string(st.row);
    auto p = db_->Prepare(q + st.tail);
    if (!p) return std::unexpected(p.error());
    prepared = std::move(*p);
  }
  return &prepared;
}

std::expected<void, Error> RowWriter::writeHopsAndLinks(std::int64_t id, const PageResult& r) {
  for (std::size_t i = 0; i < r.RedirectChain.size(); ++i) {
    const Hop& h = r.RedirectChain[i];
    if (auto ok = insertHop_.Run(id, static_cast<std::int64_t>(i), h.URL, h.StatusCode, h.Location);
        !ok)
      return ok;
  }
  rows_.clear();
  for (const URLList* list : {&r.InternalURLs, &r.ExternalURLs}) {
    const bool internal = list == &r.InternalURLs;
    for (const URLRef& u : *list) {
      auto target = urlID(u);
      if (!target) return std::unexpected(target.error());
      countLink(*target, id);
      rows_.push_back({*target, internal});
    }
  }
  for (std::size_t at = 0, n = 0; at < rows_.size(); at += n) {
    n = chunkOf(rows_.size() - at);
    auto st = manyRows(insertLinks_, n);
    if (!st) return std::unexpected(st.error());
    int param = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      (*st)->Bind(++param, id);
      (*st)->Bind(++param, static_cast<std::int64_t>(i));
      (*st)->Bind(++param, rows_[i].url);
      (*st)->Bind(++param, rows_[i].internal);
    }
    if (auto ok = (*st)->Run(); !ok) return ok;
  }
  return markBroken(id, r);
}

// Marks the links of row `id` to the targets found broken; the rows go in unmarked.
std::expected<void, Error> RowWriter::markBroken(std::int64_t id, const PageResult& r) {
  for (const URLRef& u : r.BrokenOutboundURLs) {
    auto target = urlID(u);
    if (!target) return std::unexpected(target.error());
    if (auto ok = markBroken_.Run(id, *target); !ok) return ok;
  }
  return {};
}

std::expected<void, Error> RowWriter::writeIssues(std::int64_t id, const PageResult& r) {
  for (std::size_t i = 0; i < r.Issues.size(); ++i) {
    const std::string& text = r.Issues[i];
    const std::string kind = IssueType(text);
    if (auto ok =
            insertIssue_.Run(id, static_cast<std::int64_t>(i), text, kind, issueCount(text, kind));
        !ok)
      return ok;
  }
  return {};
}

std::expected<void, Error> RowWriter::Insert(const PageResult& r) {
  BindPage(insertPage_, r);
  if (auto ok = insertPage_.Run(); !ok) return ok;
  const std::int64_t id = db_->LastInsertID();
  if (auto ok = writeIssues(id, r); !ok) return ok;
  if (auto ok = writeHopsAndLinks(id, r); !ok) return ok;
  inserted_.push_back({id, addressHash(r.InputURL), fetchHash(r), findingsHash(r)});
  return {};
}

std::expected<void, Error> RowWriter::InsertSitemapEntry(const std::string& sitemap,
                                                         const std::string& url) {
  return insertSitemap_.Run(sitemap, url);
}

std::expected<void, Error> RowWriter::removeLinks(std::int64_t id) {
  pageLinks_.BindAll(id);
  for (;;) {
    auto more = pageLinks_.Step();
    if (!more) {
      pageLinks_.Reset();
      return std::unexpected(more.error());
    }
    if (!*more) break;
    const auto at = static_cast<std::size_t>(pageLinks_.Int(0));
    if (at >= counts_.size()) continue;
    linkCount& c = counts_[at];
    --c.pages;
    if (c.first == id) c.first = c.pages > 0 ? kUnknown : 0;
    countChanged_[at] = true;
  }
  pageLinks_.Reset();
  return deleteLinks_.Run(id);
}

// Rewrites row `id` from `r`. The hop and link rows are rewritten when the fetch
// itself changed (a retry); otherwise only the broken marks of the links change.
std::expected<void, Error> RowWriter::update(std::int64_t id, const PageResult& r, bool refetched) {
  BindPage(updatePage_, r);
  updatePage_.Bind(kPageColumnCount + 1, id);
  if (auto ok = updatePage_.Run(); !ok) return ok;
  if (auto ok = deleteIssues_.Run(id); !ok) return ok;
  if (auto ok = writeIssues(id, r); !ok) return ok;
  if (refetched) {
    if (auto ok = deleteHops_.Run(id); !ok) return ok;
    if (auto ok = removeLinks(id); !ok) return ok;
    return writeHopsAndLinks(id, r);
  }
  if (auto ok = clearBroken_.Run(id); !ok) return ok;
  return markBroken(id, r);
}

std::expected<std::vector<StoredPage>, Error> RowWriter::ReadStoredPages() {
  auto st = db_->Prepare(
      "SELECT id, input_url, checked_at, final_url, status_code, internal_links, "
      "external_links, redirect_hops, duplicate_title, duplicate_meta, canonical_status, "
      "severity, health_score, category, broken_outbound FROM page ORDER BY id");
  if (!st) return std::unexpected(st.error());
  std::vector<StoredPage> rows;
  for (;;) {
    auto more = st->Step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    rows.push_back(
        {st->Int(0), addressHash(st->Text(1)),
         fetchHash(st->Text(2), st->Text(3), st->Int(4), st->Int(5), st->Int(6), st->Int(7)),
         findingsHash(st->Int(8) != 0, st->Int(9) != 0, st->Text(10), st->Text(11), st->Int(12),
                      st->Text(13), st->Int(14))});
  }
  return rows;
}

std::expected<void, Error> RowWriter::LoadLinkCounts() {
  auto st = db_->Prepare(
      "SELECT id, coalesce(linked_from, 0), coalesce(first_linked_from, 0) FROM url ORDER BY id");
  if (!st) return std::unexpected(st.error());
  for (;;) {
    auto more = st->Step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    const auto at = static_cast<std::size_t>(st->Int(0));
    if (at >= counts_.size()) {
      counts_.resize(at + 1);
      countChanged_.resize(at + 1);
    }
    counts_[at] = {st->Int(1), st->Int(2)};
  }
  return {};
}

// One statement walks the url table and takes the counts from memory: a statement per
// row costs several times more than the row itself.
std::expected<void, Error> RowWriter::storeLinkCounts() {
  for (std::size_t at = 0; at < counts_.size(); ++at) {
    linkCount& c = counts_[at];
    if (!countChanged_[at] || c.first != kUnknown) continue;
    firstLinker_.BindAll(static_cast<std::int64_t>(at));
    auto row = firstLinker_.Step();
    c.first = row && *row ? firstLinker_.Int(0) : 0;
    firstLinker_.Reset();
    if (!row) return std::unexpected(row.error());
  }
  auto countOf = [this](std::int64_t id) {
    const auto at = static_cast<std::size_t>(id);
    return at < counts_.size() ? counts_[at] : linkCount{};
  };
  const struct {
    const char* name;
    std::function<std::int64_t(std::int64_t)> fn;
  } functions[] = {
      {"stored_linked_from", [&](std::int64_t id) { return countOf(id).pages; }},
      {"stored_first_linked_from", [&](std::int64_t id) { return countOf(id).first; }},
      {"link_count_changed",
       [this](std::int64_t id) -> std::int64_t {
         const auto at = static_cast<std::size_t>(id);
         return at < countChanged_.size() && countChanged_[at];
       }},
  };
  std::expected<void, Error> stored;
  for (const auto& f : functions) {
    if (stored) stored = db_->DefineFunction(f.name, f.fn);
  }
  if (stored) {
    auto st = db_->Prepare(
        "UPDATE url SET linked_from = stored_linked_from(id), "
        "first_linked_from = nullif(stored_first_linked_from(id), 0) "
        "WHERE link_count_changed(id)");
    stored = st ? st->Run() : std::unexpected(st.error());
  }
  for (const auto& f : functions)
    db_->RemoveFunction(f.name);
  if (stored) std::fill(countChanged_.begin(), countChanged_.end(), false);
  return stored;
}

std::expected<void, Error> RowWriter::Sync(const std::vector<PageResult>& results,
                                           const std::vector<StoredPage>& rows) {
  const std::vector<std::ptrdiff_t> match = matchRows(results, rows);
  for (std::size_t k = 0; k < results.size(); ++k) {
    const PageResult& r = results[k];
    if (match[k] < 0) {
      if (auto ok = Insert(r); !ok) return ok;
      continue;
    }
    const StoredPage& row = rows[static_cast<std::size_t>(match[k])];
    const bool refetched = row.Fetch != fetchHash(r);
    const std::optional<std::uint64_t> findings = findingsHash(r);
    if (!refetched && findings && findings == row.Findings) continue;
    if (auto ok = update(row.ID, r, refetched); !ok) return ok;
  }
  return storeLinkCounts();
}

}  // namespace spider::crawldb
