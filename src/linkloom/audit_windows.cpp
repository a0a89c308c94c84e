#include <windows.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "apperr/codes.h"
#include "diag/applog.h"
#include "linkloom/app.h"
#include "linkloom/home.h"
#include "linkloom/pages.h"
#include "linkloom/run_state.h"
#include "linkloom/view.h"
#include "linkloom/winapi.h"
#include "spider/base/context.h"
#include "spider/base/platform.h"
#include "spider/base/setting_table.h"
#include "spider/crawl/engine.h"
#include "spider/report/output.h"
#include "spider/report/visual_reports.h"
#include "spider/run/run_db.h"

namespace linkloom {

namespace {

std::filesystem::path resultsBase() {
  return spider::PathFromUTF8(exeDir) / "results";
}

void runButtonsBusy() {
  EnableWindow(homeCtrl(kStartAuditId), FALSE);
  EnableWindow(homeCtrl(kPauseId), TRUE);
  EnableWindow(homeCtrl(kStopId), TRUE);
  EnableWindow(homeCtrl(kRetryFailedId), FALSE);
  EnableWindow(homeCtrl(kOpenReportId), FALSE);
}

// Logs what writing report.html and audit.xlsx beside the ten files left undone; returns
// the page's path, or "" when it could not be written.
std::string reportPagePath(const std::filesystem::path& runDir,
                           const std::expected<void, apperr::Error>& page,
                           const std::expected<void, apperr::Error>& workbook) {
  for (const auto* written : {&page, &workbook}) {
    if (!*written) {
      diag::appLog("error",
                   apperr::Format(written->error().Code) + " (" + written->error().Detail + ")");
    }
  }
  if (!page) return "";
  return spider::PathToUTF8(runDir / spider::PathFromUTF8(spider::kHTMLReportName));
}

// The audit task: runs, writes the reports, publishes the outcome in one locked step.
void auditTask(std::shared_ptr<spider::Engine> engine, spider::Context ctx,
               std::vector<std::string> seeds, spider::Settings settings,
               std::filesystem::path runDir) {
  spider::RunDatabase db(runDir, {seeds, settings});
  auto onResult = [&db](spider::PageResult r) {
    db.Add(r);
    appendResult(std::move(r));
  };
  spider::RunOutcome outcome =
      engine->Run(ctx, seeds, onResult, storeProgress, settings, db.SitemapRecorder());
  for (const apperr::Error& notice : outcome.Notices)
    diag::appLog("warning", notice.Text());
  std::optional<apperr::Error> error = outcome.Error;
  spider::Summary totals = outcome.Totals;
  std::expected<void, apperr::Error> written, workbook;
  spider::RunDbOutcome dbDone;
  if (!error) {
    // The database's end-of-run step runs beside the writing of the ten reports and the
    // workbook; report.html, which shows what the database found, comes after it.
    db.Complete(outcome.Results, totals, engine->IsStopped());
    written = spider::WriteExports(runDir, outcome.Results, totals);
    if (written) workbook = spider::WriteReportWorkbook(runDir, outcome.Results);
    dbDone = db.Finish(resultsBase(), std::nullopt);
  }
  std::string report;
  if (!error && written) {
    report = reportPagePath(
        runDir,
        spider::WriteReportPage(runDir, outcome.Results, outcome.Totals,
                                spider::MakeReportInfo(seeds, settings), &dbDone.History),
        workbook);
  }
  if (error) {
    // A run that failed wrote nothing: its folder goes, unless something is in it.
    db.Discard();
    std::error_code ec;
    std::filesystem::remove(runDir, ec);
  }
  {
    std::lock_guard lock(uiMu);
    uiState.reportPath = std::move(report);
    if (error && uiState.runDir == spider::PathToUTF8(runDir)) uiState.runDir.clear();
    uiState.changesLine = dbDone.ChangesLine.value_or("");
    finishRunLocked(uiState, std::move(outcome));
  }
  if (error) {
    diag::appLog("error", "Audit failed: " + error->Text());
    return;
  }
  if (!written) {
    diag::appLog("error",
                 apperr::Format(apperr::kSaveExport) + " (" + written.error().Detail + ")");
  }
  for (const apperr::Error& e : dbDone.Errors)
    diag::appLog("error", e.Text());
  diag::appLog("info", diag::auditDoneLine(totals));
}

// The retry task: re-fetches, rewrites the reports of the same folder, publishes.
void retryTask(std::shared_ptr<spider::Engine> engine, spider::Context ctx,
               std::vector<spider::PageResult> previous, spider::Settings settings,
               std::string runDir, std::string site) {
  spider::RunOutcome outcome =
      engine->RetryFailed(ctx, std::move(previous), storeProgress, settings);
  std::optional<std::string> report;
  if (!outcome.Error && !runDir.empty()) {
    const std::filesystem::path dir = spider::PathFromUTF8(runDir);
    if (auto written = spider::WriteExports(dir, outcome.Results, outcome.Totals); !written) {
      diag::appLog("error",
                   apperr::Format(apperr::kSaveExport) + " (" + written.error().Detail + ")");
    } else {
      spider::ReportInfo info = spider::MakeReportInfo({}, settings);
      info.Site = std::move(site);
      report = reportPagePath(
          dir, spider::WriteReportPage(dir, outcome.Results, outcome.Totals, info, nullptr),
          spider::WriteReportWorkbook(dir, outcome.Results));
    }
    if (auto updated =
            spider::UpdateCrawlDb(spider::PathFromUTF8(runDir), outcome.Results, outcome.Totals);
        !updated) {
      diag::appLog("error", updated.error().Text());
    }
  }
  std::lock_guard lock(uiMu);
  if (report) uiState.reportPath = std::move(*report);
  finishRunLocked(uiState, std::move(outcome));
}

bool running() {
  std::lock_guard lock(uiMu);
  return uiState.crawlRunning;
}

// Reads a Home number box into `value` within its setting's entry range; an empty or
// unparsable box keeps the value.
void readBox(int id, const spider::SettingRow& row, std::int64_t& value) {
  value = getNum(homeCtrl(id), value, row.Integer.Min, row.Integer.EntryLimit());
}

}  // namespace

spider::Settings readHomeSettings() {
  spider::Settings s = appSettings;
  s.Mode = std::string(
      modeOfIndex(static_cast<long>(SendMessageW(homeCtrl(kModeBoxId), CB_GETCURSEL, 0, 0))));
  readBox(kWorkersBoxId, spider::SettingOf(&spider::Settings::Workers), s.Workers);
  readBox(kLimitBoxId, spider::SettingOf(&spider::Settings::MaxURLs), s.MaxURLs);
  readBox(kDepthBoxId, spider::SettingOf(&spider::Settings::MaxDepth), s.MaxDepth);
  spider::Normalize(s);
  appSettings = s;
  (void)spider::SaveSettings(spider::DataDir(), s);
  return s;
}

void startAudit() {
  if (running()) return;
  auto seeds = auditSeeds(getText(homeCtrl(kInputBoxId)));
  if (!seeds) {
    msgBoxEx(mainHwnd, kBoxTitle, apperr::Format(seeds.error().Code), MB_ICONWARNING);
    return;
  }
  spider::Settings settings = readHomeSettings();
  auto runDir = spider::CreateRunDir(resultsBase());
  if (!runDir) {
    msgBoxEx(mainHwnd, kBoxTitle, apperr::Format(apperr::kCreateResultsDir), MB_ICONERROR);
    return;
  }
  auto [ctx, cancel] = spider::WithCancel(spider::Context());
  auto engine = std::make_shared<spider::Engine>();
  {
    std::lock_guard lock(uiMu);
    beginAuditLocked(uiState, engine, cancel, spider::PathToUTF8(*runDir));
    uiState.reportSite = spider::MakeReportInfo(*seeds, settings).Site;
  }
  if (homeList) homeList->setCount(0);
  runButtonsBusy();
  setText(homeCtrl(kPauseId), "Pause");
  diag::appLog("info", diag::auditStartedLine(settings, seeds->size()));
  std::thread(auditTask, engine, ctx, std::move(*seeds), settings, *runDir).detach();
}

void startRetryFailed() {
  std::vector<spider::PageResult> previous;
  std::string runDir, site;
  {
    std::lock_guard lock(uiMu);
    if (uiState.crawlRunning || uiState.allResults.empty()) return;
    previous = uiState.allResults;
    runDir = uiState.runDir;
    site = uiState.reportSite;
  }
  spider::Settings settings = readHomeSettings();
  auto [ctx, cancel] = spider::WithCancel(spider::Context());
  auto engine = std::make_shared<spider::Engine>();
  {
    std::lock_guard lock(uiMu);
    beginRetryLocked(uiState, engine, cancel);
  }
  runButtonsBusy();
  std::thread(retryTask, engine, ctx, std::move(previous), settings, std::move(runDir),
              std::move(site))
      .detach();
}

void togglePause() {
  std::shared_ptr<spider::Engine> engine;
  {
    std::lock_guard lock(uiMu);
    engine = uiState.curEngine;
  }
  if (!engine) return;
  const bool pause = !engine->IsPaused();
  if (pause)
    engine->Pause();
  else
    engine->Resume();
  setText(homeCtrl(kPauseId), pause ? "Resume" : "Pause");
  // The status line says so at once rather than with the run's next report.
  {
    std::lock_guard lock(uiMu);
    uiState.lastProgress.Paused = pause;
    uiState.uiDirty = true;
  }
  onUITimerTick();
}

void stopCrawlIfRunning() {
  std::shared_ptr<spider::Engine> engine;
  spider::CancelFunc cancel;
  {
    std::lock_guard lock(uiMu);
    engine = uiState.curEngine;
    cancel = uiState.curCancel;
  }
  if (engine) engine->Stop();
  if (cancel) cancel();
}

void openResultsDir() {
  std::string dir;
  {
    std::lock_guard lock(uiMu);
    dir = uiState.runDir;
  }
  if (dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(resultsBase(), ec);
    dir = spider::PathToUTF8(resultsBase());
  }
  shellOpen(dir);
}

void openReport() {
  std::string report;
  {
    std::lock_guard lock(uiMu);
    if (uiState.crawlRunning) return;
    report = uiState.reportPath;
  }
  if (!report.empty()) shellOpen(report, report);
}

}  // namespace linkloom
