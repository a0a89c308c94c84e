#include "spider/store/changes.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "apperr/codes.h"
#include "spider/base/platform.h"
#include "spider/base/settings.h"
#include "spider/report/output.h"
#include "spider/store/crawl_db.h"

namespace spider {
namespace {

struct runHead {
  std::string startedAt, site, mode;
  bool ended = false;
  RunEnd end;
  std::int64_t score = 0;
};

struct pageState {
  std::string status;
  bool answered = false;  // an answer below 400
  std::int64_t score = 0;
  std::string redirectTarget;  // empty: not redirected
  std::string title, description, h1, canonical;
  bool noindex = false;
};

struct runSnapshot {
  runHead head;
  std::map<std::string, pageState> pages;                // by InputURL; the first row wins
  std::set<std::pair<std::string, std::string>> broken;  // (source InputURL, target)
};

std::expected<runHead, apperr::Error> readHead(sql::Database& db) {
  auto st = db.Prepare(
      "SELECT started_at, seeds, mode, ended_at IS NOT NULL, stopped, coalesce(health_score, 0), "
      "settings, (SELECT count(*) FROM page) FROM run");
  if (!st) return std::unexpected(CrawlDbError(apperr::kCrawlDbRead, st.error().Detail));
  auto row = st->Step();
  if (!row) return std::unexpected(CrawlDbError(apperr::kCrawlDbRead, row.error().Detail));
  if (!*row) return std::unexpected(CrawlDbError(apperr::kCrawlDbRead, "no run row"));
  runHead head{st->Text(0), RunSite(SplitSeeds(st->Text(1))),
               st->Text(2), st->Int(3) != 0,
               RunEnd{},    st->Int(5)};
  head.end.Stopped = st->Int(4) != 0;
  head.end.MaxURLs = DecodeSettings(st->Text(6)).MaxURLs;
  head.end.LimitReached = head.end.MaxURLs > 0 && st->Int(7) >= head.end.MaxURLs;
  return head;
}

std::expected<runSnapshot, apperr::Error> readSnapshot(const std::filesystem::path& runDir) {
  auto db = OpenCrawlDb(runDir);
  if (!db) return std::unexpected(db.error());
  runSnapshot snap;
  auto head = readHead(*db);
  if (!head) return std::unexpected(head.error());
  snap.head = std::move(*head);
  auto fail = [](const apperr::Error& e) {
    return std::unexpected(CrawlDbError(apperr::kCrawlDbRead, e.Detail));
  };
  auto pages = db->Prepare(
      "SELECT input_url, status_code, is_dead, error_code, health_score, redirect_hops, "
      "final_url, title, meta_desc, h1, canonical, is_noindex FROM page ORDER BY id");
  if (!pages) return fail(pages.error());
  for (;;) {
    auto more = pages->Step();
    if (!more) return fail(more.error());
    if (!*more) break;
    pageState p;
    const bool dead = pages->Int(2) != 0;
    p.status = dead ? pages->Text(3) : std::to_string(pages->Int(1));
    p.answered = !dead && pages->Int(1) > 0 && pages->Int(1) < 400;
    p.score = pages->Int(4);
    if (pages->Int(5) > 0) p.redirectTarget = pages->Text(6);
    p.title = pages->Text(7);
    p.description = pages->Text(8);
    p.h1 = pages->Text(9);
    p.canonical = pages->Text(10);
    p.noindex = pages->Int(11) != 0;
    snap.pages.emplace(pages->Text(0), std::move(p));
  }
  auto broken = db->Prepare(
      "SELECT p.input_url, u.url FROM link l JOIN page p ON p.id = l.page_id "
      "JOIN url u ON u.id = l.url_id WHERE l.broken <> 0");
  if (!broken) return fail(broken.error());
  for (;;) {
    auto more = broken->Step();
    if (!more) return fail(more.error());
    if (!*more) break;
    snap.broken.emplace(broken->Text(0), broken->Text(1));
  }
  return snap;
}

// The page texts that changed between two answers of one page.
void compareTexts(RunChanges& c, const std::string& url, const pageState& was,
                  const pageState& now) {
  const std::pair<std::vector<TextChange>*, std::string pageState::*> texts[] = {
      {&c.Titles, &pageState::title},
      {&c.Descriptions, &pageState::description},
      {&c.H1s, &pageState::h1},
      {&c.Canonicals, &pageState::canonical},
  };
  for (const auto& [list, text] : texts) {
    if (was.*text != now.*text) list->push_back({url, was.*text, now.*text});
  }
  auto indexing = [](bool noindex) { return noindex ? "noindex" : "indexable"; };
  if (was.noindex != now.noindex) {
    c.Noindex.push_back({url, indexing(was.noindex), indexing(now.noindex)});
  }
}

RunChanges compare(const runSnapshot& before, const runSnapshot& after) {
  RunChanges c;
  c.EarlierStartedAt = before.head.startedAt;
  c.ScoreBefore = before.head.score;
  c.ScoreAfter = after.head.score;
  c.EarlierEnd = before.head.end;
  c.LaterEnd = after.head.end;
  for (const auto& [url, now] : after.pages) {
    auto was = before.pages.find(url);
    if (was == before.pages.end()) {
      if (now.answered) c.Added.push_back(url);
      continue;
    }
    if (was->second.status != now.status)
      c.Statuses.push_back({url, was->second.status, now.status});
    // Texts are compared for one page answering at one address; a changed redirect
    // target is a change of its own.
    if (was->second.answered && now.answered && was->second.redirectTarget == now.redirectTarget) {
      compareTexts(c, url, was->second, now);
    }
    if (!now.redirectTarget.empty() && now.redirectTarget != was->second.redirectTarget)
      c.NewRedirects.push_back({url, now.redirectTarget});
    if (!was->second.redirectTarget.empty() && now.redirectTarget.empty())
      c.RemovedRedirects.push_back({url, was->second.redirectTarget});
    if (now.score < was->second.score) c.ScoreDrops.push_back({url, was->second.score, now.score});
  }
  for (const auto& [url, was] : before.pages) {
    if (was.answered && !after.pages.contains(url)) c.Gone.push_back(url);
  }
  for (const auto& link : after.broken) {
    if (!before.broken.contains(link)) c.NewBroken.push_back({link.first, link.second});
  }
  for (const auto& link : before.broken) {
    if (after.pages.contains(link.first) && !after.broken.contains(link))
      c.FixedBroken.push_back({link.first, link.second});
  }
  std::stable_sort(c.ScoreDrops.begin(), c.ScoreDrops.end(),
                   [](const ScoreChange& a, const ScoreChange& b) {
                     return a.Before - a.After > b.Before - b.After;
                   });
  return c;
}

// "YYYY-MM-DD HH:MM UTC" of a stored "YYYY-MM-DDTHH:MM:SSZ" time.
std::string shownTime(std::string_view stamp) {
  if (stamp.size() < 16) return std::string(stamp);
  return std::string(stamp.substr(0, 10)) + " " + std::string(stamp.substr(11, 5)) + " UTC";
}

// `n` with its sign, "+" included; 0 has none.
std::string signedNumber(std::int64_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, n > 0 ? "+%lld" : "%lld", static_cast<long long>(n));
  return buf;
}

template <typename T, typename F>
void section(std::vector<std::string>& lines, std::string_view title, const std::vector<T>& items,
             F line) {
  lines.push_back("");
  lines.push_back(std::string(title) + " (" + std::to_string(items.size()) + "):");
  if (items.empty()) lines.push_back("(none)");
  for (const T& item : items)
    lines.push_back(line(item));
}

// The run --compare names cannot be read: apperr::kCompareRun with the reason, shown as
// "LL-E143: the run to compare with has no readable crawl database (LL-E142: ...)".
apperr::Error compareRunError(const apperr::Error& why) {
  return {std::string(apperr::kCompareRun),
          "the run to compare with has no readable crawl database (" + why.Text() + ")"};
}

}  // namespace

std::size_t RunChanges::Count() const {
  return Added.size() + Gone.size() + Statuses.size() + Titles.size() + Descriptions.size() +
         H1s.size() + Canonicals.size() + Noindex.size() + NewBroken.size() + FixedBroken.size() +
         NewRedirects.size() + RemovedRedirects.size() + ScoreDrops.size();
}

std::expected<void, apperr::Error> CheckCompareRun(const std::filesystem::path& compareWith,
                                                   const std::vector<std::string>& seeds,
                                                   std::string_view mode) {
  auto db = OpenCrawlDb(compareWith);
  if (!db) return std::unexpected(compareRunError(db.error()));
  auto head = readHead(*db);
  if (!head) return std::unexpected(compareRunError(head.error()));
  const std::string site = RunSite(seeds);
  if (head->site == site && head->mode == mode) return {};
  return std::unexpected(apperr::Error{
      std::string(apperr::kCompareOther),
      "the run to compare with audited another site or mode (" + head->site + " in " + head->mode +
          " mode; this run audits " + site + " in " + std::string(mode) + " mode)"});
}

std::optional<std::filesystem::path> FindEarlierRun(const std::filesystem::path& resultsBase,
                                                    const std::filesystem::path& runDir) {
  auto current = OpenCrawlDb(runDir);
  if (!current) return std::nullopt;
  auto head = readHead(*current);
  if (!head) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::weakly_canonical(runDir, ec);
  std::optional<std::filesystem::path> best;
  std::string bestStart;
  for (std::filesystem::directory_iterator it(resultsBase, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code ec2;
    if (!it->is_directory(ec2) || std::filesystem::weakly_canonical(it->path(), ec2) == self)
      continue;
    auto db = OpenCrawlDb(it->path());
    if (!db) continue;
    auto other = readHead(*db);
    if (!other || !other->ended || other->end.Stopped || other->site != head->site ||
        other->mode != head->mode)
      continue;
    if (!best || other->startedAt > bestStart) {
      best = it->path();
      bestStart = other->startedAt;
    }
  }
  return best;
}

std::expected<RunChanges, apperr::Error> CompareRuns(const std::filesystem::path& earlierRunDir,
                                                     const std::filesystem::path& runDir) {
  auto before = readSnapshot(earlierRunDir);
  if (!before) return std::unexpected(before.error());
  auto after = readSnapshot(runDir);
  if (!after) return std::unexpected(after.error());
  RunChanges c = compare(*before, *after);
  c.EarlierRunDir = PathToUTF8(earlierRunDir);
  return c;
}

std::string ChangesLine(const RunChanges& c) {
  const std::size_t n = c.Count();
  return std::to_string(n) + (n == 1 ? " change" : " changes") + " since " +
         shownTime(c.EarlierStartedAt);
}

std::expected<void, apperr::Error> WriteChangesTxt(const std::filesystem::path& runDir,
                                                   const RunChanges& c) {
  std::vector<std::string> lines = {
      "Changes since the audit of " + shownTime(c.EarlierStartedAt),
      "Earlier run: " + c.EarlierRunDir,
      "Changes: " + std::to_string(c.Count()),
  };
  // What makes the lists less than the site's changes.
  if (c.EarlierEnd.Stopped) {
    lines.push_back("The earlier run was stopped: pages it did not reach show as added.");
  }
  if (c.EarlierEnd.LimitReached) {
    lines.push_back("The earlier run reached its URL limit of " +
                    std::to_string(c.EarlierEnd.MaxURLs) + ": pages it left out show as added.");
  }
  if (c.LaterEnd.LimitReached) {
    lines.push_back("This run reached its URL limit of " + std::to_string(c.LaterEnd.MaxURLs) +
                    ": pages it left out show as gone.");
  }
  auto url = [](const std::string& u) { return u; };
  auto link = [](const LinkChange& l) { return l.Source + " -> " + l.Target; };
  auto redirect = [](const RedirectChange& r) { return r.URL + " -> " + r.Target; };
  auto quoted = [](const TextChange& t) {
    return t.URL + ": " + quoteLiteral(t.Before) + " -> " + quoteLiteral(t.After);
  };
  section(lines, "Pages added", c.Added, url);
  section(lines, "Pages gone", c.Gone, url);
  section(lines, "Status changes", c.Statuses,
          [](const StatusChange& s) { return s.URL + ": " + s.Before + " -> " + s.After; });
  section(lines, "Title changes", c.Titles, quoted);
  section(lines, "Meta description changes", c.Descriptions, quoted);
  section(lines, "H1 changes", c.H1s, quoted);
  section(lines, "Canonical changes", c.Canonicals, quoted);
  section(lines, "Noindex changes", c.Noindex,
          [](const TextChange& t) { return t.URL + ": " + t.Before + " -> " + t.After; });
  section(lines, "New broken links", c.NewBroken, link);
  section(lines, "Fixed broken links", c.FixedBroken, link);
  section(lines, "New redirects", c.NewRedirects, redirect);
  section(lines, "Removed redirects", c.RemovedRedirects, redirect);
  lines.push_back("");
  lines.push_back("Health score: " + std::to_string(c.ScoreBefore) + " -> " +
                  std::to_string(c.ScoreAfter) + " (" + signedNumber(c.ScoreAfter - c.ScoreBefore) +
                  ")");
  std::vector<ScoreChange> shown(
      c.ScoreDrops.begin(), c.ScoreDrops.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                       c.ScoreDrops.size(), kMaxScoreDropsListed)));
  section(lines, "Largest score drops", shown, [](const ScoreChange& s) {
    return s.URL + ": " + std::to_string(s.Before) + " -> " + std::to_string(s.After) + " (" +
           signedNumber(s.After - s.Before) + ")";
  });
  if (c.ScoreDrops.size() > shown.size())
    lines.push_back("(and " + std::to_string(c.ScoreDrops.size() - shown.size()) + " more)");
  return writeLines(runDir / "changes.txt", lines);
}

std::expected<std::optional<RunChanges>, apperr::Error> WriteRunChanges(
    const std::filesystem::path& runDir, const std::filesystem::path& resultsBase,
    const std::optional<std::filesystem::path>& compareWith) {
  std::optional<std::filesystem::path> earlier = compareWith;
  if (earlier) {
    if (auto db = OpenCrawlDb(*earlier); !db) return std::unexpected(compareRunError(db.error()));
  } else {
    earlier = FindEarlierRun(resultsBase, runDir);
  }
  if (!earlier) return std::optional<RunChanges>();
  auto c = CompareRuns(*earlier, runDir);
  if (!c) return std::unexpected(c.error());
  if (auto written = WriteChangesTxt(runDir, *c); !written)
    return std::unexpected(std::move(written.error()));
  return std::optional<RunChanges>(std::move(*c));
}

}  // namespace spider
