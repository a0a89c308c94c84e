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
#include "linkloom/mainwin.h"
#include "linkloom/pages.h"
#include "linkloom/run_state.h"
#include "linkloom/view.h"
#include "linkloom/winapi.h"
#include "spider/base/context.h"
#include "spider/base/platform.h"
#include "spider/base/setting_table.h"
#include "spider/crawl/engine.h"
#include "spider/report/output.h"
#include "spider/run/audit_run.h"
#include "spider/url/url_login.h"

namespace linkloom {

namespace {

// exeDir holds UTF-8, so it goes through PathFromUTF8; building a path straight from the string
// would read it in the Windows code page.
std::filesystem::path resultsBase() {
  return spider::PathFromUTF8(exeDir) / "results";
}

// The buttons of a running run; those that go off come last, so that a focus they hand
// on lands on one that is on.
void runButtonsBusy() {
  enableKeepingFocus(homeCtrl(kPauseId), true);
  enableKeepingFocus(homeCtrl(kStopId), true);
  enableKeepingFocus(homeCtrl(kStartAuditId), false);
  enableKeepingFocus(homeCtrl(kRetryFailedId), false);
  enableKeepingFocus(homeCtrl(kOpenReportId), false);
}

// Logs what a run's end left undone besides a failed crawl: the files that could not be
// written and the crawl database's problems.
void logFileErrors(const spider::RunFiles& files) {
  for (const apperr::Error& e : files.WriteErrors)
    diag::appLog("error", e.Text());
  for (const apperr::Error& e : files.Db.Errors)
    diag::appLog("error", e.Text());
}

// The audit task: runs the audit, then publishes its outcome in one locked step.
void auditTask(std::shared_ptr<spider::Engine> engine, spider::Context ctx,
               std::vector<std::string> seeds, spider::Settings settings,
               std::filesystem::path runDir) {
  spider::AuditHooks hooks;
  hooks.OnRecord = appendResult;
  hooks.OnProgress = storeProgress;
  spider::AuditEnd end = spider::RunAudit(
      ctx, *engine, {std::move(seeds), settings, runDir, resultsBase(), std::nullopt, false},
      hooks);
  for (const apperr::Error& notice : end.Outcome.Notices)
    diag::appLog("warning", notice.Text());
  const std::optional<apperr::Error> error = end.Outcome.Error;
  const spider::Summary totals = end.Outcome.Totals;
  {
    std::lock_guard lock(uiMu);
    uiState.lastEnd = end.Stopped        ? runEnd::stopped
                      : end.LimitReached ? runEnd::limitReached
                                         : runEnd::completed;
    uiState.reportPath = spider::PathToUTF8(end.Files.ReportPage);
    if (error && uiState.runDir == spider::PathToUTF8(runDir)) uiState.runDir.clear();
    uiState.changesLine = end.Files.Db.ChangesLine.value_or("");
    finishRunLocked(uiState, std::move(end.Outcome));
  }
  if (error) {
    diag::appLog("error", "Audit failed: " + error->Text());
    return;
  }
  logFileErrors(end.Files);
  diag::appLog("info", diag::auditEndLine(totals, end.Stopped, end.LimitReached));
}

// The retry task: re-fetches, rewrites the files of the same folder, publishes.
void retryTask(std::shared_ptr<spider::Engine> engine, spider::Context ctx,
               std::vector<spider::PageResult> previous, spider::Settings settings,
               std::string runDir, std::string site) {
  spider::AuditHooks hooks;
  hooks.OnProgress = storeProgress;
  const bool hasFolder = !runDir.empty();
  spider::AuditEnd end = spider::RetryAudit(
      ctx, *engine, {std::move(previous), settings, spider::PathFromUTF8(runDir), std::move(site)},
      hooks);
  const bool rewritten = !end.Outcome.Error && hasFolder;
  logFileErrors(end.Files);
  std::lock_guard lock(uiMu);
  if (end.Stopped) uiState.lastEnd = runEnd::stopped;
  if (rewritten) uiState.reportPath = spider::PathToUTF8(end.Files.ReportPage);
  finishRunLocked(uiState, std::move(end.Outcome));
}

// Reads a Home number box into `value` within its setting's entry range; an empty or
// unparsable box keeps the value.
void readBox(int id, const spider::SettingRow& row, std::int64_t& value) {
  // The current value is passed in as the fallback, which is how an empty box leaves the setting
  // as it was.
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
  saveSettingsOrSay(s);
  return s;
}

void startAudit() {
  if (auditRunning()) return;
  auto seeds = auditSeeds(getText(homeCtrl(kInputBoxId)));
  if (!seeds) {
    msgBoxEx(mainHwnd, kBoxTitle, apperr::Format(seeds.error().Code), MB_ICONWARNING);
    return;
  }
  spider::Settings settings = readHomeSettings();
  spider::MoveURLLogin(*seeds, settings);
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
    // Copied, not moved: the list keeps showing the old results while the retry works on its own
    // set.
    previous = uiState.allResults;
    runDir = uiState.runDir;
    site = uiState.reportSite;
  }
  // Read between the two locked steps, because it sends messages to controls and writes the
  // settings file, which should not hold up a thread waiting for uiMu.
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
    // The shared pointer copied here keeps the engine alive for the calls below, even if the run
    // ends and uiState lets go of it meanwhile.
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

bool auditRunning() {
  std::lock_guard lock(uiMu);
  return uiState.crawlRunning;
}

// Asks the engine to stop and cancels its context, then returns without waiting; the task thread
// still writes what it has and publishes. auditTask passes IsStopped to the database, so a stopped
// run is marked there as such.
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
    // The results folder may not exist before the first run, so it is created here; a failure is
    // ignored.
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
