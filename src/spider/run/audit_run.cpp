#include "spider/run/audit_run.h"

#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "apperr/codes.h"
#include "spider/base/context.h"
#include "spider/base/platform.h"
#include "spider/base/side_by_side.h"
#include "spider/report/output.h"
#include "spider/report/visual_reports.h"
#include "spider/run/url_limit.h"
#include "spider/store/crawl_db.h"

namespace spider {
namespace {

// `e` as the front ends show a file that could not be written: the catalogue text of its
// code, then the detail in parentheses.
apperr::Error shownWriteError(const apperr::Error& e) {
  const std::string text = apperr::Format(e.Code);  // "CODE: catalogue text"
  const std::size_t codeEnd = e.Code.size() + 2;
  const std::string message = text.size() > codeEnd ? text.substr(codeEnd) : "";
  return {e.Code, message + " (" + e.Detail + ")"};
}

void crawlStep(const AuditHooks& hooks, Engine& engine) {
  if (hooks.OnEngine) hooks.OnEngine(engine);
}

void crawlEnd(const AuditHooks& hooks) {
  if (hooks.OnCrawlEnd) hooks.OnCrawlEnd();
}

}  // namespace

RunFiles WriteRunFiles(const std::filesystem::path& runDir, const RunOutcome& run, bool stopped,
                       const ReportInfo& info, RunDatabase* db) {
  RunFiles files;
  std::expected<void, apperr::Error> exports, workbook, page;
  // The database brings its rows up to the records on its own thread while the ten
  // reports and the workbook are written beside each other; report.html, which shows
  // what the database found, starts once the database and the ten reports are done,
  // while the workbook may still be written.
  if (db != nullptr) db->Complete(run.Results, run.Totals, stopped);
  const std::function<void()> reportsThenPage[] = {
      [&] { exports = WriteExports(runDir, run.Results, run.Totals); },
      [&] {
        if (db != nullptr) files.Db = db->Finish();
      },
  };
  const std::function<void()> jobs[] = {
      [&] { workbook = WriteReportWorkbook(runDir, run.Results); },
      [&] {
        RunSideBySide(reportsThenPage);
        if (exports) {
          page = WriteReportPage(runDir, run.Results, run.Totals, info,
                                 db != nullptr ? &files.Db.History : nullptr);
        }
      },
  };
  RunSideBySide(jobs);
  if (!exports) {
    files.WriteErrors.push_back(shownWriteError(exports.error()));
  } else if (page) {
    files.ReportPage = runDir / PathFromUTF8(kHTMLReportName);
  } else {
    files.WriteErrors.push_back(shownWriteError(page.error()));
  }
  if (!workbook) files.WriteErrors.push_back(shownWriteError(workbook.error()));
  return files;
}

AuditEnd RunAudit(const Context& ctx, Engine& crawl, const AuditPlan& plan,
                  const AuditHooks& hooks) {
  RunDatabase db(plan.RunDir, {plan.Seeds, plan.Used}, plan.ResultsBase, plan.CompareWith);
  auto onResult = [&db, &hooks](PageResult r) {
    if (hooks.OnRecord) hooks.OnRecord(r);
    db.Add(std::move(r));
  };
  AuditEnd end;
  crawlStep(hooks, crawl);
  end.Outcome =
      crawl.Run(ctx, plan.Seeds, onResult, hooks.OnProgress, plan.Used, db.SitemapRecorder());
  Engine retry;
  if (!end.Outcome.Error && plan.RetryFailed && !crawl.IsStopped() && !ctx.Done()) {
    crawlStep(hooks, retry);
    RunOutcome retried =
        retry.RetryFailed(ctx, std::move(end.Outcome.Results), hooks.OnProgress, plan.Used);
    retried.Totals.ElapsedMS += end.Outcome.Totals.ElapsedMS;
    retried.Totals.Excluded = end.Outcome.Totals.Excluded;
    retried.Totals.Blocked = end.Outcome.Totals.Blocked;
    retried.Notices.insert(retried.Notices.begin(), end.Outcome.Notices.begin(),
                           end.Outcome.Notices.end());
    end.Outcome = std::move(retried);
  }
  crawlEnd(hooks);
  end.Stopped = crawl.IsStopped() || retry.IsStopped() || ctx.Done();
  end.LimitReached = !end.Stopped && URLLimitReached(end.Outcome.Results, plan.Seeds, plan.Used);
  if (end.Outcome.Error) {
    // A run that failed wrote nothing: its folder goes, unless something is in it.
    db.Discard();
    std::error_code ec;
    std::filesystem::remove(plan.RunDir, ec);
    return end;
  }
  end.Files = WriteRunFiles(plan.RunDir, end.Outcome, end.Stopped,
                            MakeReportInfo(plan.Seeds, plan.Used), &db);
  return end;
}

AuditEnd RetryAudit(const Context& ctx, Engine& engine, RetryPlan plan, const AuditHooks& hooks) {
  AuditEnd end;
  crawlStep(hooks, engine);
  end.Outcome = engine.RetryFailed(ctx, std::move(plan.Previous), hooks.OnProgress, plan.Used);
  crawlEnd(hooks);
  end.Stopped = engine.IsStopped() || ctx.Done();
  if (end.Outcome.Error || plan.RunDir.empty()) return end;
  ReportInfo info = MakeReportInfo({}, plan.Used);
  info.Site = std::move(plan.Site);
  end.Files = WriteRunFiles(plan.RunDir, end.Outcome, end.Stopped, info, nullptr);
  if (auto updated = UpdateCrawlDb(plan.RunDir, end.Outcome.Results, end.Outcome.Totals);
      !updated) {
    end.Files.Db.Errors.push_back(std::move(updated.error()));
  }
  return end;
}

}  // namespace spider
