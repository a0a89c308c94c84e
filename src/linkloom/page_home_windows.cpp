#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <expected>
#include <mutex>
#include <optional>
#include <thread>

#include "apperr/codes.h"
#include "linkloom/app.h"
#include "linkloom/home.h"
#include "linkloom/home_layout.h"
#include "linkloom/list_file.h"
#include "linkloom/live_view.h"
#include "linkloom/mainwin.h"
#include "linkloom/pages.h"
#include "linkloom/run_state.h"
#include "linkloom/view.h"
#include "linkloom/winapi.h"
#include "spider/base/platform.h"
#include "spider/store/crawl_db.h"

namespace linkloom {

std::vector<HWND> homeCtrls;
vlist* homeList = nullptr;

namespace {

// The handles in homePlaces order, for layout.
std::array<HWND, kHomeSlotCount> slots{};

// The filter buttons' caption widths with padding, as last laid out.
std::array<int, kFilterButtons> filterCaptionWidths{};

// Registers a control twice: by slot, so layoutHomePage can pair it with its rectangle, and in
// homeCtrls, so showHomeControls can reach it.
HWND add(homeSlot slot, HWND h) {
  slots[slot] = h;
  homeCtrls.push_back(h);
  return h;
}

// Labels share id 0 and cannot be looked up with homeCtrl; the ones whose text changes are reached
// through `slots`. The 10 by 10 size is a placeholder until layoutHomePage runs.
HWND label(homeSlot slot, const char* text, HWND parent) {
  return add(slot, createCtrl("STATIC", text, 0, 0, 0, 10, 10, parent, 0, hInst));
}

HWND button(homeSlot slot, const char* text, int id, HWND parent) {
  return add(slot, createCtrl("BUTTON", text, WS_TABSTOP, 0, 0, 10, 10, parent, id, hInst));
}

HWND edit(homeSlot slot, unsigned long style, int id, HWND parent) {
  return add(slot, createCtrlEx(WS_EX_CLIENTEDGE, "EDIT", "", WS_TABSTOP | style, 0, 0, 10, 10,
                                parent, id, hInst));
}

// homeCellText hands the column number on to cellText, so the order here has to agree with the
// order cellText uses.
std::vector<vcol> resultColumns() {
  return {{"Status", 58, true, false},  {"Score", 54, true, false}, {"Category", 88, false, false},
          {"Hops", 46, true, false},    {"URL", 290, false, false}, {"Title", 220, false, false},
          {"Issues", 240, false, true}, {"ms", 54, true, false}};
}

// A list file being read by its own thread, handed to the UI thread by kListLoadedMsg.
// Never destroyed: the thread may still finish while the process exits.
struct listLoad {
  // Progress of the reading alone; the button caption shows half of it, because filling the input
  // box is the other half.
  std::atomic<int> percent{0};
  // Set before the thread starts and cleared on the UI thread after the box is filled or the read
  // has failed, so a second load cannot start during either stage.
  std::atomic<bool> busy{false};
  std::mutex mu;
  std::optional<std::expected<std::string, apperr::Error>> result;  // guarded by mu
};
listLoad& pendingLoad = *new listLoad;

// A loaded list being put into the input box a block at a time on a low-priority timer,
// so that the window keeps painting and answering between blocks (the edit control
// takes tens of microseconds per line).
struct listFill {
  // Empty while no fill is under way; onUITimerTick relies on that to tell the reading stage from
  // the filling stage.
  std::string text;
  // Bytes of `text` already in the input box, and so the start of the next block.
  std::size_t placed = 0;
};
listFill inputFill;

// The most text one timer tick puts into the input box; cut at a line end.
constexpr std::size_t kFillBlockBytes = 64 * 1024;

void loadListFile() {
  if (pendingLoad.busy) return;
  std::string path = fileDialog(mainHwnd, "Load URL / Domain List",
                                {{"Text & CSV Files", "*.txt;*.csv"}, {"All Files", "*.*"}});
  if (path.empty()) return;
  pendingLoad.busy = true;
  pendingLoad.percent = 0;
  HWND loadButton = homeCtrl(kLoadFileId);
  enableKeepingFocus(loadButton, false);
  setText(loadButton, loadingCaption(0));
  HWND window = mainHwnd;
  std::thread([window, file = spider::PathFromUTF8(path)] {
    auto text = readListFile(file, kMaxListFileBytes, pendingLoad.percent);
    {
      std::lock_guard lock(pendingLoad.mu);
      pendingLoad.result = std::move(text);
    }
    PostMessageW(window, kListLoadedMsg, 0, 0);
  }).detach();
}

// The results list's rows and the copy of the run state they come from.
liveView homeView;

// Checks the button of filter `index` and clears the others.
void markFilter(int index) {
  // BS_RADIOBUTTON buttons, unlike the automatic kind, do not change their own check state, so
  // each one is set here.
  for (int i = 0; i < kFilterCount; ++i) {
    SendMessageW(homeCtrl(kFilterFirstId + i), BM_SETCHECK,
                 i == index ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

// The width a button needs for its caption in the UI font, with its padding.
int captionWidth(HWND button) {
  if (!button) return 0;
  return textWidth(button, getText(button)) + scaled(16, dpi);
}

// Sets the filter and the search of the list and rebuilds its rows.
void applyView(int filterIdx, std::string searchText) {
  // The selection comes first because refresh builds the rows from it; the list then needs the new
  // row count.
  homeView.select(filterIdx, std::move(searchText));
  const std::size_t n = homeView.refresh(uiMu, uiState);
  if (homeList) homeList->setCount(static_cast<int>(n));
}

}  // namespace

HWND homeCtrl(int id) {
  return mainHwnd ? GetDlgItem(mainHwnd, id) : nullptr;
}

// Creates the controls in reading order and fills them from appSettings. Both registries are
// emptied first, so no handle of an earlier build stays in them; the old windows themselves are
// not destroyed here.
void buildHomePage(HWND parent) {
  homeCtrls.clear();
  slots = {};
  label(kModeLabel, "Mode:", parent);
  HWND mode = add(kModeBox, createCtrl("COMBOBOX", "", WS_TABSTOP | CBS_DROPDOWNLIST, 0, 0, 10, 10,
                                       parent, kModeBoxId, hInst));
  // The position of an item is its meaning: modeIndex selects by index, so this order has to match
  // it.
  for (const char* item : {"Site Crawl", "Bulk List", "Sitemap Audit"})
    comboAdd(mode, item);
  SendMessageW(mode, CB_SETCURSEL, static_cast<WPARAM>(modeIndex(appSettings.Mode)), 0);
  label(kWorkersLabel, "Workers:", parent);
  setNum(edit(kWorkersBox, ES_NUMBER, kWorkersBoxId, parent), appSettings.Workers);
  label(kLimitLabel, "Max URLs (0=all):", parent);
  setNum(edit(kLimitBox, ES_NUMBER, kLimitBoxId, parent), appSettings.MaxURLs);
  label(kDepthLabel, "Depth:", parent);
  setNum(edit(kDepthBox, ES_NUMBER, kDepthBoxId, parent), appSettings.MaxDepth);
  button(kLoadButton, "Load File", kLoadFileId, parent);
  button(kClearButton, "Clear Input", kClearInputId, parent);
  HWND input = edit(kInputBox, WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                    kInputBoxId, parent);
  // Long pasted lists: lift the edit control's default 32K character limit.
  SendMessageW(input, EM_SETLIMITTEXT, 0, 0);
  button(kStartButton, "Start Audit", kStartAuditId, parent);
  // No run exists yet, so the buttons that need one start disabled. onUITimerTick later sets Retry
  // Failed and Open Report from the counts and the report flag.
  EnableWindow(button(kPauseButton, "Pause", kPauseId, parent), FALSE);
  EnableWindow(button(kStopButton, "Stop", kStopId, parent), FALSE);
  EnableWindow(button(kRetryButton, "Retry Failed", kRetryFailedId, parent), FALSE);
  button(kOpenButton, "Open Results Folder", kOpenResultsId, parent);
  EnableWindow(button(kReportButton, "Open Report", kOpenReportId, parent), FALSE);
  button(kCopyButton, "Copy URL", kCopyURLId, parent);
  label(kStatusLine, std::string(kReadyStatus).c_str(), parent);
  // Push-like radio buttons: the selected filter shows pressed.
  for (int i = 0; i < kFilterCount; ++i) {
    // Slot and id both advance with the filter index, so the filter slots and ids must stay
    // consecutive; handleHomeCommand and onUITimerTick depend on the same numbering.
    add(static_cast<homeSlot>(kFilterAll + i),
        createCtrl("BUTTON", filterCaption(i, 0), WS_TABSTOP | BS_RADIOBUTTON | BS_PUSHLIKE, 0, 0,
                   10, 10, parent, kFilterFirstId + i, hInst));
  }
  markFilter(homeView.filter());
  label(kSearchLabel, "Search:", parent);
  edit(kSearchBox, ES_AUTOHSCROLL, kSearchBoxId, parent);
  homeList = newVList(parent, hInst, kResultsListId, resultColumns(), homeCellText);
  if (homeList) {
    // The callbacks receive a row of the filtered list, not a position in the run's results, and
    // resolve it through resultAtFilteredRow.
    homeList->click = [](int row, int) { updateDetailBar(row); };
    homeList->dbl = [](int row) {
      auto r = resultAtFilteredRow(row);
      if (!r) return;
      std::string url = rowURL(*r);
      if (!url.empty()) shellOpen(url);
    };
    homeList->onCopy = [](int row) { copySelectedRowURL(row); };
    add(kResultsList, homeList->h);
  }
  label(kDetailLine, std::string(kDetailTip).c_str(), parent);
}

void showHomeControls(bool show) {
  for (HWND h : homeCtrls)
    ShowWindow(h, show ? SW_SHOW : SW_HIDE);
}

// Captions are measured first because homePlaces needs their widths. The stored widths also serve
// onUITimerTick, which compares later captions with them.
void layoutHomePage(int w, int h, int top, int margin) {
  for (std::size_t i = 0; i < kFilterButtons; ++i)
    filterCaptionWidths[i] = captionWidth(slots[kFilterAll + i]);
  const auto places = homePlaces(w, h, top, margin, dpi, filterCaptionWidths);
  for (std::size_t i = 0; i < places.size(); ++i) {
    const uiRect& r = places[i];
    move(slots[i], r.x, r.y, r.w, r.h);
  }
  if (homeList) homeList->fitFill(places[kResultsList].w);
}

// Returns true when the id belongs to this page, even if the command had nothing to do, and false
// so that the caller can try elsewhere.
bool handleHomeCommand(int id, int code) {
  // The offset from the first id is the filter index: kFilterFirstId + 2 selects filter 2, the
  // redirects.
  if (id >= kFilterFirstId && id < kFilterFirstId + kFilterCount) {
    setFilter(id - kFilterFirstId);
    return true;
  }
  switch (id) {
    case kLoadFileId:
      loadListFile();
      return true;
    case kClearInputId:
      setText(homeCtrl(kInputBoxId), "");
      return true;
    case kStartAuditId:
      startAudit();
      return true;
    case kPauseId:
      togglePause();
      return true;
    case kStopId:
      stopCrawlIfRunning();
      return true;
    case kRetryFailedId:
      startRetryFailed();
      return true;
    case kOpenResultsId:
      openResultsDir();
      return true;
    case kOpenReportId:
      openReport();
      return true;
    case kCopyURLId:
      if (homeList && homeList->selected() >= 0) copySelectedRowURL(homeList->selected());
      return true;
    // SetTimer with the same window and id replaces the running timer, so each change starts the
    // wait afresh.
    case kSearchBoxId:
      // Typing re-filters once it pauses, not at every key.
      if (code == EN_CHANGE) SetTimer(mainHwnd, kSearchTimerId, kSearchPauseMillis, nullptr);
      return true;
    default:
      return false;
  }
}

// Drops a pending search timer, since the search text is read here anyway and the rows would
// otherwise be rebuilt a second time.
void setFilter(int index) {
  KillTimer(mainHwnd, kSearchTimerId);
  markFilter(index);
  applyView(index, searchTextOf(getText(homeCtrl(kSearchBoxId))));
}

// A window timer repeats until killed, so it is stopped first to make the search run once per
// pause.
void onSearchPause() {
  KillTimer(mainHwnd, kSearchTimerId);
  applyView(homeView.filter(), searchTextOf(getText(homeCtrl(kSearchBoxId))));
}

// Returns a record by value, so callers can use it without holding uiMu. It is empty when the row
// has no record, which each caller checks.
std::optional<spider::PageResult> resultAtFilteredRow(int row) {
  return homeView.recordAt(uiMu, uiState, row);
}

std::string homeCellText(int row, int col) {
  auto r = resultAtFilteredRow(row);
  return r ? cellText(*r, col) : std::string();
}

void updateDetailBar(int row) {
  auto r = resultAtFilteredRow(row);
  if (!r) return;
  std::string line = detailLine(*r);
  std::string runDir;
  {
    // Only the folder name is copied under the lock. The database is opened after it is released,
    // so disk work does not hold up users of uiState.
    std::lock_guard lock(uiMu);
    // The database holds the link counts once its run has ended.
    if (!uiState.crawlRunning) runDir = uiState.runDir;
  }
  // One look-up of the URL's row in the run's database; a run without one shows no count.
  if (!runDir.empty()) {
    // If the database cannot be opened or the look-up fails, the line is shown without the link
    // count.
    if (auto db = spider::OpenCrawlDb(spider::PathFromUTF8(runDir))) {
      if (auto from = spider::LinkedFrom(*db, r->InputURL)) line += linkedFromText(*from);
    }
  }
  setText(slots[kDetailLine], line);
}

void copySelectedRowURL(int row) {
  auto r = resultAtFilteredRow(row);
  if (!r) return;
  std::string url = rowURL(*r);
  if (copyToClipboard(url)) setText(slots[kDetailLine], "Copied URL to clipboard: " + url);
}

void onListFileLoaded() {
  std::optional<std::expected<std::string, apperr::Error>> result;
  {
    // The swap empties the shared slot, so a repeated message finds no result and returns.
    std::lock_guard lock(pendingLoad.mu);
    result.swap(pendingLoad.result);
  }
  if (!result) return;
  HWND loadButton = homeCtrl(kLoadFileId);
  // The button and the busy flag are restored before the message box opens. The box runs its own
  // message loop, and a timer tick during it would put the loading caption back while busy is
  // still set.
  if (!*result) {
    setText(loadButton, "Load File");
    EnableWindow(loadButton, TRUE);
    pendingLoad.busy = false;
    msgBoxEx(mainHwnd, kBoxTitle, apperr::Format(result->error().Code), MB_ICONERROR);
    return;
  }
  // The first block goes in at once and the timer brings the rest. An empty file finishes within
  // that first call, which also kills the timer.
  inputFill = {std::move(**result), 0};
  setText(homeCtrl(kInputBoxId), "");
  SetTimer(mainHwnd, kListFillTimerId, kListFillMillis, nullptr);
  onListFillTick();
}

void onListFillTick() {
  HWND input = homeCtrl(kInputBoxId);
  const std::string& text = inputFill.text;
  std::size_t end = std::min(text.size(), inputFill.placed + kFillBlockBytes);
  // A block runs on to the next line feed, which keeps UTF-8 characters and CR LF pairs whole. If
  // a 200,000-byte text has a line feed at 65,590, the block ends at 65,591 and the caption gets
  // 50 + 16 = 66. Without a further line feed, all the rest goes in together.
  if (end < text.size()) {
    const std::size_t lineEnd = text.find('\n', end);
    end = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
  }
  const std::string_view block =
      std::string_view(text).substr(inputFill.placed, end - inputFill.placed);
  // An empty selection at the end makes EM_REPLACESEL append; FALSE keeps the insertion out of the
  // undo buffer.
  const LRESULT length = GetWindowTextLengthW(input);
  SendMessageW(input, EM_SETSEL, static_cast<WPARAM>(length), length);
  SendMessageW(input, EM_REPLACESEL, FALSE,
               reinterpret_cast<LPARAM>(static_cast<const wchar_t*>(u16(block))));
  inputFill.placed = end;
  HWND loadButton = homeCtrl(kLoadFileId);
  if (inputFill.placed < text.size()) {
    // Reading was the first half of the way, filling the box is the second.
    setText(loadButton, loadingCaption(50 + static_cast<int>(inputFill.placed * 50 / text.size())));
    return;
  }
  KillTimer(mainHwnd, kListFillTimerId);
  // `text` refers into inputFill and is empty from here on. Releasing it also frees the copy of
  // the file.
  inputFill = {};
  SendMessageW(input, EM_SETSEL, 0, 0);
  SendMessageW(input, EM_SCROLLCARET, 0, 0);
  setText(loadButton, "Load File");
  EnableWindow(loadButton, TRUE);
  pendingLoad.busy = false;
}

void onUITimerTick() {
  if (curPage == 2) refreshLogsUI(false);
  if (pendingLoad.busy && inputFill.text.empty())
    setText(homeCtrl(kLoadFileId), loadingCaption(pendingLoad.percent / 2));
  const std::optional<tickView> view = takeTickView(uiMu, uiState, homeView);
  if (!view) return;
  const resultCounts& counts = view->counts;
  const std::int64_t byFilter[kFilterCount] = {counts.total,     counts.broken,  counts.redirects,
                                               counts.seoIssues, counts.noindex, counts.deadParked};
  bool wider = false;
  for (int i = 0; i < kFilterCount; ++i) {
    HWND b = homeCtrl(kFilterFirstId + i);
    setText(b, filterCaption(i, byFilter[i]));
    wider = wider || captionWidth(b) > filterCaptionWidths[static_cast<std::size_t>(i)];
  }
  if (wider && curPage == 0) layoutAll();
  if (view->running) {
    setText(slots[kStatusLine], runningStatusLine(view->progress, counts));
  } else {
    enableKeepingFocus(homeCtrl(kStartAuditId), true);
    enableKeepingFocus(homeCtrl(kRetryFailedId), counts.retryable > 0);
    enableKeepingFocus(homeCtrl(kOpenReportId), view->report);
    enableKeepingFocus(homeCtrl(kPauseId), false);
    enableKeepingFocus(homeCtrl(kStopId), false);
    setText(homeCtrl(kPauseId), "Pause");
    if (!view->error.empty()) {
      setText(slots[kStatusLine], failedStatusLine(view->error));
    } else if (counts.total > 0) {
      std::string changesLine;
      runEnd end = runEnd::completed;
      {
        std::lock_guard lock(uiMu);
        changesLine = uiState.changesLine;
        end = uiState.lastEnd;
      }
      setText(slots[kStatusLine],
              withChangesLine(completedStatusLine(counts, view->summary, end), changesLine));
    }
  }
  if (homeList) homeList->setCount(static_cast<int>(view->rows));
}

}  // namespace linkloom
