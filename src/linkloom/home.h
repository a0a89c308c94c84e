// The Home page's pieces shared between its controls and the audit control: control
// ids, the results list, and the actions behind the page's buttons. UI thread only.
#pragma once

#include <optional>
#include <string>

#include "linkloom/vlist.h"
#include "spider/base/settings.h"
#include "spider/base/types.h"

namespace linkloom {

// Control ids of the Home page.
inline constexpr int kModeBoxId = 201;
inline constexpr int kWorkersBoxId = 202;
inline constexpr int kLimitBoxId = 203;
inline constexpr int kDepthBoxId = 204;
inline constexpr int kInputBoxId = 205;
inline constexpr int kLoadFileId = 206;
inline constexpr int kClearInputId = 207;
inline constexpr int kStartAuditId = 208;
inline constexpr int kPauseId = 209;
inline constexpr int kStopId = 210;
inline constexpr int kRetryFailedId = 211;
inline constexpr int kOpenResultsId = 212;
inline constexpr int kCopyURLId = 213;
inline constexpr int kOpenReportId = 214;
inline constexpr int kFilterFirstId = 220;  // the six filters are 220 to 225
inline constexpr int kSearchBoxId = 226;
inline constexpr int kResultsListId = 227;

// The one-shot timer that applies the search once typing pauses, and the pause.
inline constexpr unsigned kSearchTimerId = 2;
inline constexpr unsigned kSearchPauseMillis = 150;

// The timer that puts a loaded list into the input box block by block, and its period.
inline constexpr unsigned kListFillTimerId = 3;
inline constexpr unsigned kListFillMillis = 10;

// Posted to the main window when a list file's thread has read it.
inline constexpr unsigned kListLoadedMsg = 0x8000 + 1;  // WM_APP + 1

// The results list; null until buildHomePage made it.
extern vlist* homeList;

// The Home page control with `id`, or null.
HWND homeCtrl(int id);

// Reads the mode and the three limits into a normalised copy of appSettings, makes it
// appSettings and saves it (a failure to save is ignored).
spider::Settings readHomeSettings();

// Checks the input, creates the run folder and starts an audit on a background thread;
// nothing while a run is active.
void startAudit();

// Re-fetches the failed pages of the last run on a background thread; nothing while a
// run is active or without results.
void startRetryFailed();

// Pauses or resumes the running engine and sets the Pause button's caption.
void togglePause();

// Shows the current run folder, or the results folder, in the file manager.
void openResultsDir();

// Opens the last run's report.html in the default browser; nothing when that run
// wrote none.
void openReport();

// Selects filter `index` (0 to 5) and rebuilds the list's rows, with the search box's
// text applied at once.
void setFilter(int index);

// Puts a list file read by Load File's thread into the input box, or shows why it could
// not be read, and gives the Load File button back.
void onListFileLoaded();

// The list fill timer's tick: puts the next block into the input box; at the end gives
// the Load File button back.
void onListFillTick();

// The search timer's tick: applies the search box's text and rebuilds the rows.
void onSearchPause();

// A copy of the record shown at list row `row`, or none.
std::optional<spider::PageResult> resultAtFilteredRow(int row);

// The text of a results list cell; "" for no record.
std::string homeCellText(int row, int col);

// Shows the details of a row in the detail line.
void updateDetailBar(int row);

// Copies a row's URL to the clipboard and says so in the detail line.
void copySelectedRowURL(int row);

}  // namespace linkloom
