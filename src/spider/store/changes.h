// Changes since the last audit: two runs' crawl databases compared page by page, the
// result written as changes.txt and summed up in one line ("7 changes since ...").
// Pages are matched by the address audited (InputURL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"

namespace spider {

// Score drops listed in changes.txt; Count() still counts every drop.
inline constexpr std::size_t kMaxScoreDropsListed = 20;

struct StatusChange {
  std::string URL, Before, After;  // a status code, or the error code of a dead page
};
struct LinkChange {
  std::string Source, Target;
};
struct RedirectChange {
  std::string URL, Target;  // the address audited and where its redirects ended
};
struct ScoreChange {
  std::string URL;
  std::int64_t Before = 0, After = 0;
};
struct TextChange {
  std::string URL, Before, After;  // a page text as the records hold it
};

// How a run ended, as far as it matters for comparing it: whether it was stopped and
// whether its URL limit (0: none) held URLs out.
struct RunEnd {
  bool Stopped = false;
  bool LimitReached = false;
  std::int64_t MaxURLs = 0;
};

// What changed from an earlier run to a later one, each list sorted by URL (score
// drops: largest drop first). Added and gone pages are those that answered below 400
// (a new broken link's target is a new broken link, not a new page). Status, text,
// redirect and score changes are of pages present in both runs; new broken links
// include those of added pages, fixed broken links are of pages still present (the
// links of a gone page are gone with it).
struct RunChanges {
  std::string EarlierRunDir;     // UTF-8 path of the earlier run's folder
  std::string EarlierStartedAt;  // its start, "YYYY-MM-DDTHH:MM:SSZ"
  RunEnd EarlierEnd, LaterEnd;   // how the two runs ended
  std::vector<std::string> Added, Gone;
  std::vector<StatusChange> Statuses;
  std::vector<TextChange> Titles, Descriptions, H1s, Canonicals;
  std::vector<TextChange> Noindex;  // "indexable" or "noindex" before and after
  std::vector<LinkChange> NewBroken, FixedBroken;
  std::vector<RedirectChange> NewRedirects, RemovedRedirects;
  std::int64_t ScoreBefore = 0, ScoreAfter = 0;  // the runs' average health scores
  std::vector<ScoreChange> ScoreDrops;

  // The number of changes: every entry of every list above.
  std::size_t Count() const;
};

// The run folder under `resultsBase`, other than `runDir`, whose finished and not
// stopped crawl database has the same site (RunSite of its seeds) and mode as
// `runDir`'s and the latest start; none when there is no such run or `runDir` has no
// readable database.
std::optional<std::filesystem::path> FindEarlierRun(const std::filesystem::path& resultsBase,
                                                    const std::filesystem::path& runDir);

// Checks, before a run of `seeds` in `mode` starts, the run folder --compare names:
// fails with apperr::kCompareRun (and why) when it holds no readable crawl database, with
// apperr::kCompareOther (and both sites and modes) when its run audited another site
// (RunSite of its seeds) or mode.
[[nodiscard]] std::expected<void, apperr::Error> CheckCompareRun(
    const std::filesystem::path& compareWith, const std::vector<std::string>& seeds,
    std::string_view mode);

// Compares the databases of two run folders. Fails with apperr::kCrawlDbRead when either
// cannot be read.
[[nodiscard]] std::expected<RunChanges, apperr::Error> CompareRuns(
    const std::filesystem::path& earlierRunDir, const std::filesystem::path& runDir);

// "N changes since YYYY-MM-DD HH:MM UTC" (the earlier run's start); "1 change" for one.
std::string ChangesLine(const RunChanges& c);

// changes.txt in `runDir`. Fails with the error of writing it.
[[nodiscard]] std::expected<void, apperr::Error> WriteChangesTxt(
    const std::filesystem::path& runDir, const RunChanges& c);

// The changes step of a finished run: compares `runDir` with `compareWith` when given
// (apperr::kCompareRun when it has no readable database), else with FindEarlierRun under
// `resultsBase`, and writes changes.txt. None when there is no earlier run (no file).
[[nodiscard]] std::expected<std::optional<RunChanges>, apperr::Error> WriteRunChanges(
    const std::filesystem::path& runDir, const std::filesystem::path& resultsBase,
    const std::optional<std::filesystem::path>& compareWith);

}  // namespace spider
