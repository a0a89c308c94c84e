#include "cli/app.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <utility>

#include "apperr/codes.h"
#include "cli/findings.h"
#include "cli/formats.h"
#include "cli/input.h"
#include "cli/monitor.h"
#include "cli/options.h"
#include "cli/report.h"
#include "cli/version.h"
#include "diag/applog.h"
#include "spider/base/context.h"
#include "spider/base/platform.h"
#include "spider/crawl/engine.h"
#include "spider/crawl/run_check.h"
#include "spider/report/output.h"
#include "spider/report/visual_reports.h"
#include "spider/run/audit_run.h"
#include "spider/url/normalize.h"
#include "spider/url/url_login.h"

namespace cli {
namespace {

// Longest login password read from standard input.
constexpr std::size_t kMaxPasswordBytes = 4096;

// The pasted-text form of the input: positional URLs one per line, then the list.
std::string seedText(const Options& o, const std::string& list) {
  // Each positional URL ends in a newline, so the last one cannot run into the first line of the
  // list: a.test and b.test with the list "c.test" give three lines.
  std::string text;
  for (const std::string& url : o.URLs)
    text += url + "\n";
  return text + list;
}

// The login password: the first line of standard input with --auth-password-stdin,
// else LINKLOOM_AUTH_PASSWORD when set, else what the settings hold (on Windows the
// stored, protected one). Standard input cannot give both the password and the list,
// and a log-in user without any password is refused.
std::expected<void, apperr::Error> resolvePassword(Options& o, Console& io) {
  auto unreadable = [](std::string_view why) {
    return std::unexpected(apperr::WithReason(apperr::kReadPassword, why));
  };
  if (o.PasswordFromStdin) {
    if (o.InputFile == "-") {
      return unreadable("standard input cannot carry both the password and the URL list");
    }
    std::string line;
    char c = 0;
    while (io.in.get(c) && c != '\n') {
      if (line.size() >= kMaxPasswordBytes) {
        return unreadable("the line is too long");
      }
      line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() && !io.in) {
      return unreadable("standard input is empty");
    }
    o.Settings.AuthPassword = std::move(line);
  } else if (auto env = spider::LookupEnv("LINKLOOM_AUTH_PASSWORD")) {
    o.Settings.AuthPassword = *env;
  }
  if (!o.Settings.AuthUser.empty() && o.Settings.AuthPassword.empty()) {
    return unreadable(
        "--auth-user needs a password: set LINKLOOM_AUTH_PASSWORD or give it on the first line "
        "of standard input with --auth-password-stdin");
  }
  return {};
}

// The folder whose "logs" subfolder receives the application log: the one that holds
// the results folder, also when --out ends in a separator.
std::filesystem::path logFolder(const std::filesystem::path& outBase) {
  // For "out/" under /work the absolute path has no file name, so the first parent_path only drops
  // the separator and the second gives /work, the same as for "out".
  std::filesystem::path abs = std::filesystem::absolute(outBase);
  if (!abs.has_filename()) abs = abs.parent_path();
  return abs.parent_path();
}

// Logs and prints a failure that ends the run after the log was opened.
int fail(Console& io, const apperr::Error& e) {
  const std::string text = e.Text();
  diag::appLog("error", "Audit failed: " + text);
  io.err << text << "\n";
  return kExitRunFailed;
}

// The end-of-run output in the format asked for; JSON Lines pages were written as
// they were delivered, so only the summary line remains.
std::string formatted(const Options& o, const RunReport& report,
                      const std::vector<spider::PageResult>& results) {
  switch (o.Format) {
    case OutputFormat::kJSON:
      return SummaryJSON(report) + "\n";
    case OutputFormat::kJSONL:
      return SummaryJSONLine(report) + "\n";
    case OutputFormat::kMarkdown:
      return SummaryMarkdown(report);
    case OutputFormat::kJUnit:
      return JUnitXML(report, results, FindingsByRecord(results, o.FailOn));
    case OutputFormat::kText:
      break;
  }
  return SummaryText(report);
}

}  // namespace

int RunCli(const std::vector<std::string>& args, Console& io) {
  auto parsed = ParseOptions(args, spider::LoadSettings(spider::DataDir()));
  if (!parsed) {
    io.err << parsed.error().Text() << "\n" << UsageLine() << "\n";
    return kExitBadArgs;
  }
  Options& o = *parsed;
  if (o.Help) {
    io.out << HelpText();
    return kExitClean;
  }
  if (o.Version) {
    io.out << VersionText();
    return kExitClean;
  }
  for (const std::string& notice : o.Notices)
    io.err << notice << "\n";
  if (auto got = resolvePassword(o, io); !got) {
    io.err << got.error().Text() << "\n";
    return kExitBadArgs;
  }
  if (auto checked = spider::CheckRunSettings(o.Settings); !checked) {
    io.err << checked.error().Text() << "\n";
    return kExitBadArgs;
  }
  auto list = ReadListInput(o, io.in);
  if (!list) {
    io.err << list.error().Text() << "\n";
    return kExitBadArgs;
  }
  std::string text = seedText(o, *list);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    io.err << apperr::Format(apperr::kEmptyInput) << "\n" << UsageLine() << "\n";
    return kExitBadArgs;
  }
  std::vector<std::string> seeds = spider::ParseInputURLs(text);
  spider::MoveURLLogin(seeds, o.Settings);
  if (std::string skipped = SkippedLinesNote(SkippedLines(*list)); !skipped.empty()) {
    io.err << skipped << "\n";
  }
  if (seeds.empty()) {
    io.err << apperr::Format(apperr::kNoValidURLs) << "\n";
    return kExitBadArgs;
  }

  std::optional<std::filesystem::path> compareWith;
  if (!o.CompareDir.empty()) {
    compareWith = spider::PathFromUTF8(o.CompareDir);
    if (auto comparable = spider::CheckCompareRun(*compareWith, seeds, o.Settings.Mode);
        !comparable) {
      io.err << comparable.error().Text() << "\n";
      return kExitBadArgs;
    }
  }

  std::ofstream file;
  if (!o.OutputFile.empty()) {
    file.open(spider::PathFromUTF8(o.OutputFile), std::ios::binary | std::ios::trunc);
    if (!file) {
      io.err << apperr::WithReason(apperr::kWriteOutput, o.OutputFile).Text() << "\n";
      return kExitRunFailed;
    }
  }
  std::ostream& sink = o.OutputFile.empty() ? io.out : file;

  std::filesystem::path outBase = spider::PathFromUTF8(o.OutDir);
  diag::initAppLog(spider::PathToUTF8(logFolder(outBase)));
  auto runDir = spider::CreateRunDir(outBase);
  if (!runDir)
    return fail(io, apperr::WithReason(apperr::kCreateResultsDir, runDir.error().Detail));

  auto [ctx, cancel] = spider::WithCancel(spider::Context());
  Monitor monitor(io.err, io.errIsTerminal && !o.Quiet, io.errColumns, io.interrupted, cancel);
  spider::AuditHooks hooks;
  hooks.OnProgress = [&monitor](spider::Progress p) { monitor.Report(p); };
  if (o.Format == OutputFormat::kJSONL) {
    hooks.OnRecord = [&monitor, &sink](spider::PageResult r) {
      monitor.Print(sink, PageJSONLine(r) + "\n");
    };
  }
  hooks.OnEngine = [&monitor](spider::Engine& e) { monitor.Watch(&e); };
  hooks.OnCrawlEnd = [&monitor] {
    monitor.Watch(nullptr);
    monitor.Finish();
  };
  const spider::AuditPlan plan{seeds, o.Settings, *runDir, outBase, compareWith, o.RetryFailed};
  diag::appLog("info", diag::auditStartedLine(o.Settings, seeds.size()));

  spider::Engine crawl;
  spider::AuditEnd end = spider::RunAudit(ctx, crawl, plan, hooks);
  const spider::RunOutcome& outcome = end.Outcome;
  if (outcome.Error) return fail(io, *outcome.Error);
  for (const apperr::Error& notice : outcome.Notices)
    diag::appLog("warning", notice.Text());
  for (const apperr::Error& e : end.Files.Db.Errors) {
    diag::appLog("error", e.Text());
    io.err << e.Text() << "\n";
  }
  if (!end.Files.WriteErrors.empty()) return fail(io, end.Files.WriteErrors.front());
  diag::appLog("info", diag::auditEndLine(outcome.Totals, end.Stopped, end.LimitReached));
  const bool stopped = end.Stopped;
  const std::optional<std::string>& changesLine = end.Files.Db.ChangesLine;

  RunReport report{outcome.Totals,
                   spider::PathToUTF8(*runDir),
                   spider::PathToUTF8(*runDir / spider::kHTMLReportName),
                   CollectFailures(outcome.Results, o.FailOn),
                   stopped,
                   end.LimitReached};
  sink << formatted(o, report, outcome.Results) << std::flush;
  if (!sink) {
    io.err << apperr::Format(apperr::kWriteOutput) << " (" << o.OutputFile << ")\n";
    return kExitRunFailed;
  }
  // The changes line follows the text output; beside a machine-readable one it goes to
  // standard error, which keeps standard output parseable.
  if (changesLine) {
    (o.Format == OutputFormat::kText ? io.out : io.err) << *changesLine << "\n";
  }
  io.out.flush();
  for (const std::string& url : PlainHTTPAnswers(outcome.Results))
    io.err << PlainHTTPNote(url) << "\n";
  if (report.LimitReached) io.err << LimitNote(o.Settings.MaxURLs) << "\n";
  if (stopped) {
    io.err << StoppedNote(outcome.Totals.Total) << "\n";
    return kExitInterrupted;
  }
  return report.Failures.empty() ? kExitClean : kExitFindings;
}

}  // namespace cli
