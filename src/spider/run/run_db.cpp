#include "spider/run/run_db.h"

#include <string>
#include <utility>

#include "spider/base/platform.h"

namespace spider {
namespace {

// The changes as the rows of report.html's table: one per URL and kind of change.
std::vector<PageChange> PageChanges(const RunChanges& c) {
  std::vector<PageChange> rows;
  for (const std::string& url : c.Added)
    rows.push_back({url, "new", "", ""});
  for (const std::string& url : c.Gone)
    rows.push_back({url, "gone", "", ""});
  for (const StatusChange& s : c.Statuses)
    rows.push_back({s.URL, "status", s.Before, s.After});
  const std::pair<const std::vector<TextChange>*, const char*> texts[] = {
      {&c.Titles, "title"},    {&c.Descriptions, "meta description"},
      {&c.H1s, "h1"},          {&c.Canonicals, "canonical"},
      {&c.Noindex, "noindex"},
  };
  for (const auto& [list, kind] : texts) {
    for (const TextChange& t : *list)
      rows.push_back({t.URL, kind, t.Before, t.After});
  }
  for (const LinkChange& l : c.NewBroken)
    rows.push_back({l.Source, "new broken link", "", l.Target});
  for (const LinkChange& l : c.FixedBroken)
    rows.push_back({l.Source, "fixed broken link", l.Target, ""});
  for (const RedirectChange& r : c.NewRedirects)
    rows.push_back({r.URL, "new redirect", "", r.Target});
  for (const RedirectChange& r : c.RemovedRedirects)
    rows.push_back({r.URL, "removed redirect", r.Target, ""});
  for (const ScoreChange& s : c.ScoreDrops)
    rows.push_back({s.URL, "health score", std::to_string(s.Before), std::to_string(s.After)});
  return rows;
}

}  // namespace

RunDatabase::RunDatabase(const std::filesystem::path& runDir, RunInfo info,
                         const std::filesystem::path& resultsBase,
                         std::optional<std::filesystem::path> compareWith)
    : runDir_(runDir),
      info_(std::move(info)),
      resultsBase_(resultsBase),
      compareWith_(std::move(compareWith)),
      writer_(CrawlDbWriter::Start(runDir_, info_)) {}

void RunDatabase::Add(PageResult r) {
  if (writer_) writer_->Add(std::move(r));
}

SitemapCallback RunDatabase::SitemapRecorder() {
  return [this](const SitemapCollection& got) {
    if (!writer_) return;
    std::vector<SitemapEntry> entries;
    entries.reserve(got.URLs.size());
    for (std::size_t i = 0; i < got.URLs.size() && i < got.Sources.size(); ++i)
      entries.push_back({got.Sources[i], got.URLs[i]});
    writer_->AddSitemapEntries(std::move(entries));
  };
}

void RunDatabase::Discard() {
  writer_.reset();
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(runDir_ / PathFromUTF8(std::string(kCrawlDbFile) + suffix), ec);
  }
}

void RunDatabase::Complete(const std::vector<PageResult>& results, const Summary& totals,
                           bool stopped) {
  stopped_ = stopped;
  if (writer_) writer_->Complete(results, totals, stopped);
}

RunDbOutcome RunDatabase::Finish() {
  RunDbOutcome out;
  if (!writer_) return out;
  auto finished = writer_->Finish();
  writer_.reset();
  if (!finished) {
    out.Errors.push_back(std::move(finished.error()));
    return out;
  }
  // A stopped run saw only part of the site: its links cannot prove a page orphaned,
  // and the pages it never reached are not gone.
  if (stopped_) return out;
  if (info_.Used.Mode == kModeSite && info_.Used.AutoSitemap) {
    if (auto orphans = WriteOrphanPages(runDir_)) {
      out.History.OrphansKnown = true;
      out.History.Orphans = std::move(*orphans);
    } else {
      out.Errors.push_back(std::move(orphans.error()));
    }
  }
  auto changes = WriteRunChanges(runDir_, resultsBase_, compareWith_);
  if (!changes) {
    out.Errors.push_back(changes.error());
  } else if (*changes) {
    out.ChangesLine = ChangesLine(**changes);
    out.History.ChangesKnown = true;
    out.History.Changes = PageChanges(**changes);
    out.Changes = std::move(*changes);
  }
  return out;
}

}  // namespace spider
