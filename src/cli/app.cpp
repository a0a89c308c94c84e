#include "cli/app.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <istream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <thread>

#include "apperr/codes.h"
#include "cli/options.h"
#include "cli/report.h"
#include "diag/applog.h"
#include "spider/base/context.h"
#include "spider/base/platform.h"
#include "spider/crawl/engine.h"
#include "spider/crawl/run_check.h"
#include "spider/report/output.h"
#include "spider/report/run_db.h"
#include "spider/report/visual_reports.h"
#include "spider/url/normalize.h"

namespace cli {
namespace {

// Largest URL list read from a file or standard input.
constexpr std::size_t kMaxInputBytes = 64 * 1024 * 1024;
// Longest login password read from standard input.
constexpr std::size_t kMaxPasswordBytes = 4096;
// Progress redraws and interrupt checks happen at most this often.
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

// The pasted-text form of the input: positional URLs one per line, then the list file.
std::expected<std::string, std::string> inputText(const Options& o, Console& io) {
  std::string text;
  for (const std::string& url : o.URLs)
    text += url + "\n";
  if (o.InputFile.empty()) return text;
  if (o.InputFile == "-") {
    std::string piped;
    char buf[65536];
    while (io.in.read(buf, sizeof buf) || io.in.gcount() > 0) {
      piped.append(buf, static_cast<std::size_t>(io.in.gcount()));
      if (piped.size() > kMaxInputBytes) return std::unexpected(apperr::Format(apperr::kReadFile));
    }
    return text + piped;
  }
  auto file = spider::ReadWholeFile(spider::PathFromUTF8(o.InputFile), kMaxInputBytes);
  if (!file) return std::unexpected(apperr::Format(apperr::kReadFile) + " (" + o.InputFile + ")");
  return text + *file;
}

// The login password: the first line of standard input with --auth-password-stdin,
// else LINKLOOM_AUTH_PASSWORD when set, else what the settings hold (on Windows the
// stored, protected one). Standard input cannot give both the password and the list.
std::expected<void, std::string> resolvePassword(Options& o, Console& io) {
  if (o.PasswordFromStdin) {
    if (o.InputFile == "-") {
      return std::unexpected(apperr::Format(apperr::kReadPassword) +
                             " (standard input cannot carry both the password and the URL list)");
    }
    std::string line;
    char c = 0;
    while (io.in.get(c) && c != '\n') {
      if (line.size() >= kMaxPasswordBytes) {
        return std::unexpected(apperr::Format(apperr::kReadPassword) + " (the line is too long)");
      }
      line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() && !io.in) {
      return std::unexpected(apperr::Format(apperr::kReadPassword) + " (standard input is empty)");
    }
    o.Settings.AuthPassword = std::move(line);
  } else if (auto env = spider::LookupEnv("LINKLOOM_AUTH_PASSWORD")) {
    o.Settings.AuthPassword = *env;
  }
  return {};
}

// Watches a running audit from its own thread: redraws the progress line on a terminal
// and turns an interrupt into Stop plus cancellation, the order that also wakes paused
// workers.
class Monitor {
 public:
  Monitor(Console& io, bool showProgress, spider::CancelFunc cancel)
      : io_(io), show_(showProgress), cancel_(std::move(cancel)), thread_([this] { loop(); }) {}
  ~Monitor() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
    if (drawn_) io_.err << "\n" << std::flush;
  }
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // The engine the next interrupt stops.
  void Watch(spider::Engine* engine) {
    std::lock_guard lock(mu_);
    engine_ = engine;
  }

  void Report(const spider::Progress& p) {
    std::lock_guard lock(mu_);
    last_ = p;
    fresh_ = true;
  }

  bool Interrupted() const { return io_.interrupted != nullptr && io_.interrupted->load(); }

 private:
  void loop() {
    std::unique_lock lock(mu_);
    bool stopped = false;
    while (!done_) {
      cv_.wait_for(lock, kProgressInterval, [this] { return done_; });
      if (!stopped && Interrupted()) {
        stopped = true;
        spider::Engine* engine = engine_;
        lock.unlock();
        if (engine != nullptr) engine->Stop();
        cancel_();
        lock.lock();
      }
      if (show_ && fresh_) {
        fresh_ = false;
        std::string line = ProgressLine(last_);
        lock.unlock();
        io_.err << "\r" << line << "\x1b[K" << std::flush;
        lock.lock();
        drawn_ = true;
      }
    }
  }

  Console& io_;
  const bool show_;
  spider::CancelFunc cancel_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool fresh_ = false;
  bool drawn_ = false;
  spider::Progress last_;
  spider::Engine* engine_ = nullptr;
  std::thread thread_;
};

// The folder whose "logs" subfolder receives the application log: the one that holds
// the results folder, also when --out ends in a separator.
std::filesystem::path logFolder(const std::filesystem::path& outBase) {
  std::filesystem::path abs = std::filesystem::absolute(outBase);
  if (!abs.has_filename()) abs = abs.parent_path();
  return abs.parent_path();
}

int fail(Console& io, const std::string& text) {
  diag::appLog("error", "Audit failed: " + text);
  io.err << text << "\n";
  return kExitRunFailed;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, Console& io) {
  auto parsed = ParseOptions(args, spider::LoadSettings(spider::DataDir()));
  if (!parsed) {
    io.err << parsed.error().Message << "\n" << UsageLine() << "\n";
    return kExitBadArgs;
  }
  Options& o = *parsed;
  if (o.Help) {
    io.out << HelpText();
    return kExitClean;
  }
  if (auto got = resolvePassword(o, io); !got) {
    io.err << got.error() << "\n";
    return kExitBadArgs;
  }
  if (std::optional<std::string> bad = spider::CheckRunSettings(o.Settings)) {
    io.err << *bad << "\n";
    return kExitBadArgs;
  }
  auto text = inputText(o, io);
  if (!text) {
    io.err << text.error() << "\n";
    return kExitBadArgs;
  }
  if (text->find_first_not_of(" \t\r\n") == std::string::npos) {
    io.err << apperr::Format(apperr::kEmptyInput) << "\n" << UsageLine() << "\n";
    return kExitBadArgs;
  }
  std::vector<std::string> seeds = spider::ParseInputURLs(*text);
  if (seeds.empty()) {
    io.err << apperr::Format(apperr::kNoValidURLs) << "\n";
    return kExitBadArgs;
  }

  std::filesystem::path outBase = spider::PathFromUTF8(o.OutDir);
  diag::initAppLog(spider::PathToUTF8(logFolder(outBase)));
  auto runDir = spider::CreateRunDir(outBase);
  if (!runDir)
    return fail(io, apperr::Format(apperr::kCreateResultsDir) + " (" + runDir.error() + ")");
  std::string runDirText = spider::PathToUTF8(*runDir);

  auto [ctx, cancel] = spider::WithCancel(spider::Context());
  Monitor monitor(io, io.errIsTerminal && !o.Quiet, cancel);
  auto onProgress = [&monitor](spider::Progress p) { monitor.Report(p); };

  diag::appLog("info", diag::auditStartedLine(o.Settings, seeds.size()));
  spider::RunDatabase db(*runDir, {seeds, o.Settings});
  auto onResult = [&db](spider::PageResult r) { db.Add(r); };
  spider::Engine crawl;
  monitor.Watch(&crawl);
  spider::RunOutcome outcome =
      crawl.Run(ctx, seeds, onResult, onProgress, o.Settings, db.SitemapRecorder());
  if (outcome.Error) return fail(io, *outcome.Error);
  for (const std::string& notice : outcome.Notices)
    diag::appLog("warning", notice);
  const bool stopped = crawl.IsStopped() || monitor.Interrupted();

  spider::Engine retry;
  if (o.RetryFailed && !monitor.Interrupted()) {
    monitor.Watch(&retry);
    spider::RunOutcome retried =
        retry.RetryFailed(ctx, std::move(outcome.Results), onProgress, o.Settings);
    if (retried.Error) return fail(io, *retried.Error);
    retried.Totals.ElapsedMS += outcome.Totals.ElapsedMS;
    retried.Totals.Excluded = outcome.Totals.Excluded;
    outcome = std::move(retried);
  }
  monitor.Watch(nullptr);

  if (auto err = spider::WriteExports(*runDir, outcome.Results, outcome.Totals)) {
    return fail(io, apperr::Format(apperr::kSaveExport) + " (" + *err + ")");
  }
  std::optional<std::filesystem::path> compareWith;
  if (!o.CompareDir.empty()) compareWith = spider::PathFromUTF8(o.CompareDir);
  spider::RunDbOutcome dbDone =
      db.Finish(outcome.Results, outcome.Totals, stopped, outBase, compareWith);
  for (const std::string& e : dbDone.Errors) {
    diag::appLog("error", e);
    io.err << e << "\n";
  }
  if (auto err = spider::WriteVisualReports(*runDir, outcome.Results, outcome.Totals,
                                            spider::MakeReportInfo(seeds, o.Settings), nullptr)) {
    return fail(io, apperr::Format(err->Code) + " (" + err->Reason + ")");
  }
  const std::string reportText = spider::PathToUTF8(*runDir / spider::kHTMLReportName);
  diag::appLog("info", diag::auditDoneLine(outcome.Totals));
  if (o.Format == OutputFormat::kJSON) {
    io.out << SummaryJSON(outcome.Totals, runDirText, reportText) << "\n";
    if (dbDone.ChangesLine) io.err << *dbDone.ChangesLine << "\n";
  } else {
    io.out << SummaryText(outcome.Totals, runDirText, reportText);
    if (dbDone.ChangesLine) io.out << *dbDone.ChangesLine << "\n";
  }
  io.out.flush();
  return HasFailures(outcome.Totals) ? kExitFindings : kExitClean;
}

}  // namespace cli
