#include "spider/report/run_db.h"

#include <utility>

namespace spider {

// The writer starts from the members, since the parameter `info` is already moved from by then.
// This relies on runDir_ and info_ being declared before writer_.
RunDatabase::RunDatabase(const std::filesystem::path& runDir, RunInfo info)
    : runDir_(runDir), info_(std::move(info)), writer_(CrawlDbWriter::Start(runDir_, info_)) {}

void RunDatabase::Add(const PageResult& r) {
  if (writer_) writer_->Add(r);
}

SitemapCallback RunDatabase::SitemapRecorder() {
  // The callback holds `this`, so the object must outlive it and stay in place. The writer is
  // checked at each call, not when the callback is made.
  return [this](const SitemapCollection& got) {
    if (!writer_) return;
    std::vector<SitemapEntry> entries;
    entries.reserve(got.URLs.size());
    // URLs and Sources are parallel lists; the shorter one sets the limit, so 5 URLs with 3
    // sources give 3 entries.
    for (std::size_t i = 0; i < got.URLs.size() && i < got.Sources.size(); ++i)
      entries.push_back({got.Sources[i], got.URLs[i]});
    writer_->AddSitemapEntries(std::move(entries));
  };
}

RunDbOutcome RunDatabase::Finish(const std::vector<PageResult>& results, const Summary& totals,
                                 bool stopped, const std::filesystem::path& resultsBase,
                                 const std::optional<std::filesystem::path>& compareWith) {
  RunDbOutcome out;
  if (!writer_) return out;
  std::optional<std::string> err = writer_->Finish(results, totals, stopped);
  writer_.reset();
  if (err) {
    out.Errors.push_back(std::move(*err));
    return out;
  }
  // A stopped run saw only part of the site: its links cannot prove a page orphaned,
  // and the pages it never reached are not gone.
  if (stopped) return out;
  if (info_.Used.Mode == kModeSite && info_.Used.AutoSitemap) {
    if (auto e = WriteOrphanPages(runDir_)) out.Errors.push_back(std::move(*e));
  }
  auto changes = WriteRunChanges(runDir_, resultsBase, compareWith);
  if (!changes) {
    out.Errors.push_back(changes.error());
  } else if (*changes) {
    out.ChangesLine = ChangesLine(**changes);
    out.Changes = std::move(*changes);
  }
  return out;
}

}  // namespace spider
