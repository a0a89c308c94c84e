#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "linkloom/app.h"
#include "linkloom/home.h"
#include "linkloom/home_layout.h"
#include "linkloom/mainwin.h"
#include "linkloom/pages.h"
#include "linkloom/run_state.h"
#include "linkloom/ui_text.h"
#include "linkloom/winapi.h"
#include "spider/base/platform.h"
#include "spider/store/crawl_db.h"
#include "support/routed_server.h"
#include "ui_harness.h"

namespace {

using namespace linkloom;
using testsupport::Route;
using testsupport::RoutedServer;
using uitest::pumpUntil;

// Creation-order positions in homeCtrls of the controls that have no id.
constexpr std::size_t kStatusIndex = 18;
constexpr std::size_t kDetailIndex = 28;

// Looks the control up through mainHwnd on each call, so no handle goes stale when a test reopens
// the window.
HWND ctrl(int id) {
  return GetDlgItem(mainHwnd, id);
}

std::string statusLine() {
  return getText(homeCtrls.at(kStatusIndex));
}

// SendMessage returns only after the button's handler has run, so the tests can check its direct
// effects without pumping. It also means a modal box opened by the handler holds this call until
// something closes the box.
void click(int id) {
  SendMessageW(ctrl(id), BM_CLICK, 0, 0);
}

uiRect clientRectOf(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  // A RECT is laid out as two POINTs, so one call converts both corners from screen to client
  // coordinates, the system homePlaces() results are compared in.
  MapWindowPoints(nullptr, mainHwnd, reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Both buttons are checked because the tests use this as the sign that a run is over: Start is
// back and nothing is left to stop.
bool idle() {
  return IsWindowEnabled(ctrl(kStartAuditId)) && !IsWindowEnabled(ctrl(kStopId));
}

// Every run's folder below the executable's "results" folder.
std::filesystem::path resultsFolder() {
  return spider::PathFromUTF8(exeDir) / "results";
}

std::string html(const std::string& title, const std::string& body) {
  return "<!doctype html><html><head><title>" + title +
         "</title><meta name=\"description\" content=\"A page of the window test site.\">"
         "</head><body><h1>" +
         title + "</h1>" + body + "</body></html>";
}

class HomePage : public ::testing::Test {
 protected:
  // Without retries a failing page is asked for once, which keeps the runs short. The wait comes
  // first so that the fields are reset in a window with no run in progress. The first filter shows
  // all rows.
  void SetUp() override {
    appSettings.Retries = 0;
    appSettings.TimeoutSec = 10;
    ASSERT_TRUE(pumpUntil(idle, 20000));
    setText(ctrl(kInputBoxId), "");
    setText(ctrl(kSearchBoxId), "");
    click(kFilterFirstId);
  }
  void TearDown() override {
    // The run must have ended before its folder is removed, as it may still be writing there. The
    // error code keeps a missing or locked folder from throwing out of the teardown.
    stopCrawlIfRunning();
    pumpUntil(idle, 20000);
    std::error_code ec;
    std::filesystem::remove_all(resultsFolder(), ec);
  }
};

TEST_F(HomePage, ControlsCaptionsStatesAndPlaces) {
  ASSERT_EQ(homeCtrls.size(), 29u);
  // Ids 220 to 225 are the filter buttons, whose captions carry row counts. The zeros hold while
  // no run has filled the list, so this test belongs before those that do.
  const std::pair<int, const char*> captions[] = {{kLoadFileId, "Load File"},
                                                  {kClearInputId, "Clear Input"},
                                                  {kStartAuditId, "Start Audit"},
                                                  {kPauseId, "Pause"},
                                                  {kStopId, "Stop"},
                                                  {kRetryFailedId, "Retry Failed"},
                                                  {kOpenResultsId, "Open Results Folder"},
                                                  {kOpenReportId, "Open Report"},
                                                  {kCopyURLId, "Copy URL"},
                                                  {220, "All (0)"},
                                                  {221, "Broken (0)"},
                                                  {222, "Redirects (0)"},
                                                  {223, "SEO Issues (0)"},
                                                  {224, "Noindex (0)"},
                                                  {225, "Dead/Parked (0)"}};
  for (auto [id, text] : captions)
    EXPECT_EQ(getText(ctrl(id)), text) << id;
  EXPECT_EQ(statusLine(),
            "Ready \u2014 paste a website URL, bulk URL/domain list, or sitemap.xml URL and click "
            "Start Audit.");
  EXPECT_EQ(getText(homeCtrls.at(kDetailIndex)),
            "Tip: Double-click any row to open the URL in your browser. Press Ctrl+C or click Copy "
            "URL to copy.");
  for (int id : {kPauseId, kStopId, kRetryFailedId, kOpenReportId})
    EXPECT_FALSE(IsWindowEnabled(ctrl(id))) << id;
  const std::pair<int, LONG> styles[] = {{kInputBoxId, 0x00211044},
                                         {kWorkersBoxId, 0x00012000},
                                         {kSearchBoxId, 0x00010080},
                                         {kModeBoxId, 0x00010003}};
  // Masking with the expected bits lets a control have further styles; only a missing bit fails.
  for (auto [id, bits] : styles)
    EXPECT_EQ(GetWindowLongW(ctrl(id), GWL_STYLE) & bits, bits) << id;
  EXPECT_EQ(SendMessageW(ctrl(kModeBoxId), CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(getText(ctrl(kWorkersBoxId)), std::to_string(appSettings.Workers));

  RECT rc{};
  GetClientRect(mainHwnd, &rc);
  // The expected places are computed from the window's present size and DPI, so the check holds
  // for whatever size the window opened with.
  const auto want = homePlaces(rc.right, rc.bottom, pageTop(dpi), pageMargin(dpi), dpi);
  EXPECT_EQ(clientRectOf(ctrl(kInputBoxId)), want[kInputBox]);
  EXPECT_EQ(clientRectOf(ctrl(kStartAuditId)), want[kStartButton]);
  EXPECT_EQ(clientRectOf(ctrl(kOpenReportId)), want[kReportButton]);
  EXPECT_EQ(clientRectOf(ctrl(kSearchBoxId)), want[kSearchBox]);
  EXPECT_EQ(clientRectOf(ctrl(kResultsListId)), want[kResultsList]);
  EXPECT_EQ(clientRectOf(homeCtrls.at(kDetailIndex)), want[kDetailLine]);
}

TEST_F(HomePage, BlankOrInvalidInputWarnsAndStartsNothing) {
  // One input is only white space, the other has text but no URL. The code labels the row in a
  // failure message.
  const std::pair<const char*, const char*> rows[] = {{"  \r\n ", "LL-E101"},
                                                      {"!!! nothing here", "LL-E103"}};
  for (auto [input, code] : rows) {
    setText(ctrl(kInputBoxId), input);
    std::atomic<bool> seen{false};
    // The closer has to be waiting before the click, because the click may not return while the
    // box is open. Joining it before the checks makes sure its callback has finished.
    auto join = uitest::closeDialogLater("Marrowby Linkloom", IDOK, 100, [&] { seen = true; });
    click(kStartAuditId);
    join();
    EXPECT_TRUE(seen.load()) << code;
    EXPECT_TRUE(idle()) << code;
    std::lock_guard lock(uiMu);
    EXPECT_FALSE(uiState.crawlRunning) << code;
  }
}

TEST_F(HomePage, ClearInputEmptiesTheBox) {
  setText(ctrl(kInputBoxId), "example.com");
  click(kClearInputId);
  EXPECT_EQ(getText(ctrl(kInputBoxId)), "");
}

TEST_F(HomePage, AuditsALoopbackSiteFromTheWindow) {
  RoutedServer site;
  site.Set("/robots.txt", Route(404, "", "text/plain"));
  site.Set("/sitemap.xml", Route(404, "", "text/plain"));
  site.Set("/", Route(200,
                      html("Home",
                           "<a href=\"/a\">a</a> <a href=\"/gone\">gone</a> "
                           "<a href=\"/old\">old</a> <a href=\"/busy\">busy</a>"),
                      "text/html"));
  site.Set("/a", Route(200, html("Page A", "<p>Words of page a.</p>"), "text/html"));
  site.Set("/gone", Route(404, "missing", "text/plain"));
  site.Set("/old", Route(301, "", "text/plain", site.Base() + "/a"));
  site.Set("/busy", Route(503, "busy", "text/plain"));

  SendMessageW(ctrl(kModeBoxId), CB_SETCURSEL, 0, 0);
  setText(ctrl(kInputBoxId), site.Base() + "/");
  click(kStartAuditId);
  EXPECT_FALSE(IsWindowEnabled(ctrl(kStartAuditId)));
  EXPECT_TRUE(IsWindowEnabled(ctrl(kPauseId)));
  EXPECT_TRUE(IsWindowEnabled(ctrl(kStopId)));
  EXPECT_FALSE(IsWindowEnabled(ctrl(kOpenReportId)));
  std::string runDir;
  {
    std::lock_guard lock(uiMu);
    runDir = uiState.runDir;
  }
  ASSERT_FALSE(runDir.empty());
  ASSERT_TRUE(pumpUntil(idle, 60000)) << statusLine();
  uitest::pump(300);

  EXPECT_EQ(homeList->count, 5) << statusLine();
  EXPECT_EQ(getText(ctrl(220)), "All (5)");
  EXPECT_EQ(getText(ctrl(221)), "Broken (2)");
  EXPECT_EQ(getText(ctrl(222)), "Redirects (1)");
  EXPECT_EQ(statusLine().rfind("Completed: 5 URLs | SEO Health Score: ", 0), 0u) << statusLine();
  EXPECT_TRUE(IsWindowEnabled(ctrl(kRetryFailedId)));  // the 503 page
  EXPECT_EQ(getText(ctrl(kPauseId)), "Pause");

  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(spider::PathFromUTF8(runDir)))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 14);  // the ten lists, report.html, audit.xlsx, crawl.sqlite, orphan_pages.txt
  // Open Report is enabled for the run's own report.html, and the shell rule admits it.
  EXPECT_TRUE(IsWindowEnabled(ctrl(kOpenReportId)));
  std::string report;
  {
    std::lock_guard lock(uiMu);
    report = uiState.reportPath;
  }
  EXPECT_EQ(spider::PathFromUTF8(report), spider::PathFromUTF8(runDir) / "report.html");
  EXPECT_TRUE(std::filesystem::is_regular_file(spider::PathFromUTF8(report)));
  EXPECT_EQ(classifyShellTarget(report, report), shellTarget::file);

  // The Broken filter shows only its rows; the captions stay until a tick.
  click(221);
  EXPECT_EQ(homeList->count, 2);
  EXPECT_EQ(getText(ctrl(221)), "Broken (2)");
  std::set<std::string> statuses = {homeCellText(0, 0), homeCellText(1, 0)};  // arrival order
  EXPECT_EQ(statuses, (std::set<std::string>{"404", "503"}));
  EXPECT_EQ(SendMessageW(ctrl(221), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(ctrl(220), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // The search narrows within the filter, case-blind, once typing pauses.
  setText(ctrl(kSearchBoxId), "  GONE ");
  EXPECT_EQ(homeList->count, 2);
  ASSERT_TRUE(pumpUntil([] { return homeList->count == 1; }, 5000));
  updateDetailBar(0);
  EXPECT_EQ(getText(homeCtrls.at(kDetailIndex)).rfind(site.Base() + "/gone | Chain: 404 |", 0), 0u)
      << getText(homeCtrls.at(kDetailIndex));
  EXPECT_TRUE(
      getText(homeCtrls.at(kDetailIndex)).ends_with(" | Linked from 1 page: " + site.Base() + "/"))
      << getText(homeCtrls.at(kDetailIndex));
  setText(ctrl(kSearchBoxId), "   ");
  ASSERT_TRUE(pumpUntil([] { return homeList->count == 2; }, 5000));
  click(kFilterFirstId);
  EXPECT_EQ(homeList->count, 5);

  // Copy URL takes the selected row's address and says so.
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(homeList->h, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
  ASSERT_EQ(homeList->selected(), 0);
  click(kCopyURLId);
  EXPECT_EQ(getText(homeCtrls.at(kDetailIndex)), "Copied URL to clipboard: " + homeCellText(0, 4));

  // A retry re-fetches the 503 page into the same folder and keeps the rows meanwhile.
  site.Set("/busy", Route(200, html("Busy", "<p>Back again.</p>"), "text/html"));
  click(kRetryFailedId);
  EXPECT_FALSE(IsWindowEnabled(ctrl(kStartAuditId)));
  EXPECT_EQ(homeList->count, 5);
  ASSERT_TRUE(pumpUntil(idle, 60000)) << statusLine();
  uitest::pump(300);
  EXPECT_EQ(getText(ctrl(221)), "Broken (1)");
  EXPECT_FALSE(IsWindowEnabled(ctrl(kRetryFailedId)));
  {
    std::lock_guard lock(uiMu);
    EXPECT_EQ(uiState.runDir, runDir);
  }
  // The run's database holds the re-fetched page too.
  auto db = spider::OpenCrawlDb(spider::PathFromUTF8(runDir));
  ASSERT_TRUE(db) << db.error().Text();
  auto status = db->Prepare("SELECT status_code FROM page WHERE input_url = ?");
  ASSERT_TRUE(status) << status.error().Text();
  status->BindAll(site.Base() + "/busy");
  auto row = status->Step();
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(status->Int(0), 200);
}

TEST_F(HomePage, PauseResumeAndStopEndTheRun) {
  RoutedServer site;
  site.Set("/robots.txt", Route(404, "", "text/plain"));
  site.Set("/sitemap.xml", Route(404, "", "text/plain"));
  // The only page hangs, so the run cannot complete normally while the buttons are being tried.
  Route slow(200, html("Slow", ""), "text/html");
  slow.hang = true;
  site.Set("/", slow);

  SendMessageW(ctrl(kModeBoxId), CB_SETCURSEL, 1, 0);
  setText(ctrl(kWorkersBoxId), "3");
  setText(ctrl(kInputBoxId), site.Base() + "/");
  click(kStartAuditId);
  ASSERT_TRUE(IsWindowEnabled(ctrl(kPauseId)));
  // The settings are read back from disk, which shows that starting an audit stores the chosen
  // mode and worker count.
  const spider::Settings saved = spider::LoadSettings(uitest::dataDir());
  EXPECT_EQ(saved.Mode, "list");
  EXPECT_EQ(saved.Workers, 3);
  std::string firstRun;
  {
    std::lock_guard lock(uiMu);
    firstRun = uiState.runDir;
  }
  // The status line follows Pause and Resume at once, before the run reports again.
  click(kPauseId);
  EXPECT_EQ(getText(ctrl(kPauseId)), "Resume");
  EXPECT_EQ(statusLine().rfind("Paused \u2014 Done: ", 0), 0u) << statusLine();
  click(kPauseId);
  EXPECT_EQ(getText(ctrl(kPauseId)), "Pause");
  EXPECT_EQ(statusLine().find("Paused"), std::string::npos) << statusLine();
  // Paused once more so that Stop is tried on a paused run, which must still come to an end.
  click(kPauseId);
  EXPECT_EQ(getText(ctrl(kPauseId)), "Resume");

  click(kStopId);
  startAudit();  // still running until the task returns: nothing starts
  {
    std::lock_guard lock(uiMu);
    // An unchanged folder shows that the second start was turned away, as a new run would have its
    // own.
    EXPECT_EQ(uiState.runDir, firstRun);
  }
  ASSERT_TRUE(pumpUntil(idle, 30000)) << statusLine();
  EXPECT_EQ(getText(ctrl(kPauseId)), "Pause");
  EXPECT_FALSE(IsWindowEnabled(ctrl(kPauseId)));
  // Locked only after the pumping is done. Handlers run on this thread during a pump and may need
  // the same mutex.
  std::lock_guard lock(uiMu);
  EXPECT_FALSE(uiState.crawlRunning);
  EXPECT_EQ(uiState.curEngine, nullptr);
}

// A list of a quick page and a page that does not answer, on one worker: the run has one
// result and then waits until it is stopped.
class StoppableRun {
 public:
  StoppableRun() {
    site.Set("/robots.txt", Route(404, "", "text/plain"));
    site.Set("/quick", Route(200, html("Quick", "<p>Here at once.</p>"), "text/html"));
    Route slow(200, html("Slow", ""), "text/html");
    slow.hang = true;
    site.Set("/slow", slow);
  }
  // Starts the run and waits for its first result; the run folder, or "".
  std::string start() {
    SendMessageW(ctrl(kModeBoxId), CB_SETCURSEL, 1, 0);
    setText(ctrl(kWorkersBoxId), "1");
    setText(ctrl(kInputBoxId), site.Base() + "/quick\r\n" + site.Base() + "/slow");
    click(kStartAuditId);
    const bool first = pumpUntil(
        [] {
          std::lock_guard lock(uiMu);
          return uiState.allResults.size() == 1;
        },
        20000);
    std::lock_guard lock(uiMu);
    return first ? uiState.runDir : std::string();
  }
  RoutedServer site;
};

std::string appLogText() {
  auto log = spider::ReadWholeFile(spider::PathFromUTF8(exeDir) / "logs" / "linkloom.log",
                                   16 * 1024 * 1024);
  return log ? *log : std::string();
}

TEST_F(HomePage, AStoppedRunSaysStoppedInTheStatusLineAndTheLog) {
  StoppableRun run;
  ASSERT_FALSE(run.start().empty()) << statusLine();
  click(kStopId);
  ASSERT_TRUE(pumpUntil(idle, 30000)) << statusLine();
  uitest::pump(300);
  EXPECT_EQ(statusLine().rfind("Stopped: 1 URLs | SEO Health Score: ", 0), 0u) << statusLine();
  EXPECT_TRUE(pumpUntil(
      [] { return appLogText().find("Audit stopped: 1 URLs, score=") != std::string::npos; },
      20000));
}

TEST_F(HomePage, ARunCutShortByMaxURLsSaysLimitReached) {
  RoutedServer site;
  site.Set("/robots.txt", Route(404, "", "text/plain"));
  site.Set("/sitemap.xml", Route(404, "", "text/plain"));
  site.Set("/", Route(200, html("Home", "<a href=\"/a\">a</a> <a href=\"/b\">b</a>"), "text/html"));
  site.Set("/a", Route(200, html("Page A", "<p>Words of page a.</p>"), "text/html"));
  site.Set("/b", Route(200, html("Page B", "<p>Words of page b.</p>"), "text/html"));
  SendMessageW(ctrl(kModeBoxId), CB_SETCURSEL, 0, 0);
  setText(ctrl(kLimitBoxId), "2");
  setText(ctrl(kInputBoxId), site.Base() + "/");
  click(kStartAuditId);
  setText(ctrl(kLimitBoxId), "0");
  ASSERT_TRUE(pumpUntil(idle, 60000)) << statusLine();
  uitest::pump(300);
  readHomeSettings();
  EXPECT_EQ(statusLine().rfind("Limit reached: 2 URLs | SEO Health Score: ", 0), 0u)
      << statusLine();
  EXPECT_TRUE(pumpUntil(
      [] { return appLogText().find("Audit limit reached: 2 URLs, score=") != std::string::npos; },
      20000));
}

// Closing the window during a run asks first: No keeps the run and the window; Yes stops
// the run, lets it write the reports of what it audited, then closes.
TEST_F(HomePage, ClosingDuringARunAsksThenStopsAndWritesTheReports) {
  StoppableRun run;
  const std::string runDir = run.start();
  ASSERT_FALSE(runDir.empty()) << statusLine();

  std::string question;
  auto readQuestion = [&question] {
    HWND box = FindWindowW(L"#32770", L"Marrowby Linkloom");
    wchar_t text[256] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 256);
    question = utf8Of(std::u16string(reinterpret_cast<const char16_t*>(text)));
  };
  auto join = uitest::closeDialogLater("Marrowby Linkloom", IDNO, 100, readQuestion);
  SendMessageW(mainHwnd, WM_CLOSE, 0, 0);
  join();
  EXPECT_EQ(question, "An audit is running. Stop it and quit?");
  uitest::pump(500);
  ASSERT_TRUE(IsWindow(mainHwnd));
  EXPECT_TRUE(IsWindowEnabled(ctrl(kStopId)));

  join = uitest::closeDialogLater("Marrowby Linkloom", IDYES, 100, nullptr);
  SendMessageW(mainHwnd, WM_CLOSE, 0, 0);
  join();
  const bool closed = pumpUntil([] { return !IsWindow(mainHwnd); }, 30000);
  const std::filesystem::path dir = spider::PathFromUTF8(runDir);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "summary.txt"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "report.html"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "audit.xlsx"));
  {
    std::lock_guard lock(uiMu);
    EXPECT_FALSE(uiState.crawlRunning);
  }
  if (IsWindow(mainHwnd)) DestroyWindow(mainHwnd);
  uitest::pump(100);
  mainHwnd = nullptr;
  ASSERT_TRUE(openMainWindow());
  uitest::pump(300);
  EXPECT_TRUE(closed);
}

// A run started from the keyboard keeps the keys working: the focused Start Audit button
// hands the focus on as it goes off, and so does the button that has it when the run ends.
TEST_F(HomePage, TheFocusStaysOnAnEnabledControlWhenItsButtonGoesOff) {
  RoutedServer site;
  site.Set("/robots.txt", Route(404, "", "text/plain"));
  site.Set("/", Route(200, html("Home", "<p>One page.</p>"), "text/html"));
  SendMessageW(ctrl(kModeBoxId), CB_SETCURSEL, 1, 0);
  setText(ctrl(kInputBoxId), site.Base() + "/");
  SetFocus(ctrl(kStartAuditId));
  ASSERT_EQ(GetFocus(), ctrl(kStartAuditId));
  SendMessageW(ctrl(kStartAuditId), WM_KEYDOWN, VK_SPACE, 0x00390001);
  SendMessageW(ctrl(kStartAuditId), WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0390001u));
  ASSERT_FALSE(IsWindowEnabled(ctrl(kStartAuditId)));
  HWND focus = GetFocus();
  EXPECT_TRUE(focus && IsWindowEnabled(focus)) << focus;
  ASSERT_TRUE(pumpUntil(idle, 60000)) << statusLine();
  uitest::pump(300);
  focus = GetFocus();
  EXPECT_TRUE(focus && IsWindowEnabled(focus) && IsWindowVisible(focus)) << focus;
}

TEST_F(HomePage, AFailingRunSaysSoAndLeavesNoFolder) {
  appSettings.ProxyURL = "not a proxy";
  setText(ctrl(kInputBoxId), "http://127.0.0.1:9/");
  click(kStartAuditId);
  appSettings.ProxyURL.clear();
  ASSERT_TRUE(pumpUntil(idle, 20000)) << statusLine();
  uitest::pump(300);
  EXPECT_EQ(homeList->count, 0);
  EXPECT_EQ(getText(ctrl(220)), "All (0)");
  EXPECT_EQ(statusLine().rfind("Audit failed: LL-E402", 0), 0u) << statusLine();
  std::error_code ec;
  int folders = 0;
  for (const auto& entry : std::filesystem::directory_iterator(resultsFolder(), ec))
    folders += entry.is_directory();
  EXPECT_EQ(folders, 0);
  {
    std::lock_guard lock(uiMu);
    EXPECT_EQ(uiState.runDir, "");
  }
  // The task logs the failure after it has handed the end to the window.
  EXPECT_TRUE(pumpUntil(
      [] {
        auto log = spider::ReadWholeFile(spider::PathFromUTF8(exeDir) / "logs" / "linkloom.log",
                                         16 * 1024 * 1024);
        return log && log->find("Audit failed: LL-E402") != std::string::npos;
      },
      20000));
}

TEST_F(HomePage, ModeBoxStartsOnTheStoredMode) {
  // The site mode comes last, so the loop leaves appSettings.Mode at that value for the tests
  // after it.
  const std::pair<const char*, LRESULT> rows[] = {{"sitemap", 2}, {"list", 1}, {"site", 0}};
  for (auto [mode, index] : rows) {
    appSettings.Mode = mode;
    // The box picks its entry when the window is built, so each stored mode needs a new window.
    uitest::reopenMainWindow(96);
    EXPECT_EQ(SendMessageW(ctrl(kModeBoxId), CB_GETCURSEL, 0, 0), index) << mode;
  }
}

TEST_F(HomePage, LoadFileFillsTheInputOrLeavesIt) {
  // The list file lives in the results folder so that the fixture's teardown removes it as well.
  const std::filesystem::path dir = resultsFolder();
  std::filesystem::create_directories(dir);
  const std::filesystem::path list = dir / "list.txt";
  // The byte FF can never occur in UTF-8. The load has to replace it with U+FFFD, which is EF BF
  // BD in the expected text below, and keep the rest of the line.
  ASSERT_TRUE(spider::WriteWholeFile(list, "example.com\r\nbad\xff.org\r\n"));
  const std::string listPath = spider::PathToUTF8(list);
  const std::wstring wide = spider::WidenUTF8(listPath);
  // The file name box of the open dialog, typed into before OK.
  auto typeName = [wide] {
    HWND dlg = FindWindowW(nullptr, L"Load URL / Domain List");
    SetDlgItemTextW(dlg, 0x47C, wide.c_str());
  };

  // The caption is checked along with the enabled state, since the button shows its progress there
  // during a load.
  auto loadDone = [] {
    return IsWindowEnabled(ctrl(kLoadFileId)) && getText(ctrl(kLoadFileId)) == "Load File";
  };
  setText(ctrl(kInputBoxId), "kept");
  auto join = uitest::closeDialogLater("Load URL / Domain List", IDCANCEL, 100, [] {});
  click(kLoadFileId);
  join();
  ASSERT_TRUE(pumpUntil(loadDone, 30000));
  EXPECT_EQ(getText(ctrl(kInputBoxId)), "kept");

  join = uitest::closeDialogLater("Load URL / Domain List", IDOK, 100, typeName);
  click(kLoadFileId);
  join();
  ASSERT_TRUE(pumpUntil(loadDone, 30000));
  EXPECT_EQ(getText(ctrl(kInputBoxId)), "example.com\r\nbad\xef\xbf\xbd.org\r\n");

  // A byte-order mark in front of the first URL is no part of it.
  ASSERT_TRUE(spider::WriteWholeFile(list,
                                     "\xEF\xBB\xBF"
                                     "example.com\r\n"));
  // The literal above is split after the mark because a hex escape runs on over hex digits and
  // would swallow the first letter of "example".
  join = uitest::closeDialogLater("Load URL / Domain List", IDOK, 100, typeName);
  click(kLoadFileId);
  join();
  ASSERT_TRUE(pumpUntil(loadDone, 30000));
  EXPECT_EQ(getText(ctrl(kInputBoxId)), "example.com\r\n");

  // A file above the size cap is refused with LL-E102 and the input stays.
  {
    auto f = spider::OpenFile(list, "wb");
    ASSERT_TRUE(f);
    // Seeking before writing one byte makes a file of 17 * 1024 * 1024 + 1 = 17,825,793 bytes
    // without producing its content. The block ends here so that the file is closed before it is
    // loaded.
    std::fseek(f.get(), 17 * 1024 * 1024, SEEK_SET);
    std::fputc('x', f.get());
  }
  std::atomic<bool> boxSeen{false};
  // The error box follows the file dialog, so its closer is started first but joined only after
  // the pumping, which the box may need in order to appear.
  auto joinBox = uitest::closeDialogLater("Marrowby Linkloom", IDOK, 100, [&] { boxSeen = true; });
  join = uitest::closeDialogLater("Load URL / Domain List", IDOK, 100, typeName);
  click(kLoadFileId);
  join();
  ASSERT_TRUE(pumpUntil(loadDone, 30000));
  joinBox();
  EXPECT_TRUE(boxSeen.load());
  EXPECT_EQ(getText(ctrl(kInputBoxId)), "example.com\r\n");

  // A long list is read by a thread of its own while the button shows how far it got.
  std::string many;
  // These lines come to about 2.1 MB, well below the size refused above.
  for (int i = 0; i < 60000; ++i)
    many += "https://www.example.com/page-" + std::to_string(i) + "\r\n";
  ASSERT_TRUE(spider::WriteWholeFile(list, many));
  join = uitest::closeDialogLater("Load URL / Domain List", IDOK, 100, typeName);
  click(kLoadFileId);
  join();
  // Checked before the first pump, while the load cannot yet have been reported as finished.
  EXPECT_EQ(getText(ctrl(kLoadFileId)).rfind("Loading ", 0), 0u) << getText(ctrl(kLoadFileId));
  EXPECT_FALSE(IsWindowEnabled(ctrl(kLoadFileId)));
  const ULONGLONG started = GetTickCount64();
  ASSERT_TRUE(pumpUntil(loadDone, 180000));
  std::printf("60000-line list in the input box after %llu ms\n", GetTickCount64() - started);
  // Each of the 60000 lines ends in a line break, and the edit control counts the empty line after
  // the last one too, which makes 60001.
  EXPECT_EQ(SendMessageW(ctrl(kInputBoxId), EM_GETLINECOUNT, 0, 0), 60001);
}

}  // namespace
