// The results list's view of the shared run state, owned by the UI thread: a compact
// case-folded copy of each record's searched text with its filter flags, taken from the
// run state a slice at a time, and the list rows the filter and the search show. The
// rows are rebuilt from this copy without touching uiMu, and a tick copies only the
// records that arrived since the last one. Portable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linkloom/run_state.h"

namespace linkloom {

// The most records copied into the view in one hold of uiMu.
inline constexpr std::size_t kRecordsPerLock = 256;
// The most records one refresh copies, so that a tick after a run's final list replaced
// a large streamed one stays short; the following ticks copy the rest.
inline constexpr std::size_t kRecordsPerRefresh = 100000;
// The size of one block of the view's text store.
inline constexpr std::size_t kTextBlockBytes = 4 * 1024 * 1024;

// The search box text as searched for: trimmed of white space and case-folded.
std::string searchTextOf(std::string_view boxText);

// What a timer tick shows, copied out of the run state.
struct tickView {
  bool running = false;
  spider::Progress progress;
  spider::Summary summary;
  std::string error;    // the run state's lastError
  bool report = false;  // the last run wrote report.html
  resultCounts counts;
  std::size_t rows = 0;
};

class liveView {
 public:
  // Selects filter `filterIdx` (0 to 5) and a search as searchTextOf gives it; the next
  // refresh rebuilds the rows.
  void select(int filterIdx, std::string searchText);
  int filter() const { return filter_; }

  // Copies the records appended to `s` since the last call (under `mu`, at most
  // kRecordsPerLock per hold and kRecordsPerRefresh in all), starts over when the list was cleared
  // or replaced, and brings the rows up to date: new records only, unless the selection changed. A
  // row shows a record its filter shows and whose searched text contains the search: the
  // case-folded InputURL, FinalURL, Title, issues joined with blanks and status code,
  // joined by single blanks. Gives the number of rows.
  std::size_t refresh(std::mutex& mu, const runState& s);

  // Whether the last refresh left records of the run state to copy.
  bool behind() const { return behind_; }

  // The indices into allResults of the rows, in arrival order.
  const std::vector<std::size_t>& rows() const { return rows_; }

  // A copy of the record shown at `row`, taken under `mu`; none for a row outside the
  // rows or rows of a list since cleared or replaced.
  std::optional<spider::PageResult> recordAt(std::mutex& mu, const runState& s, int row) const;

 private:
  // A record's searched text lies in blocks_[block] at offset, followed by a NUL byte so
  // that no match spans two records.
  struct entry {
    std::uint32_t block = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint8_t filters = 0;  // bit f - 1 set when filter f (1 to 5) shows the record
  };
  void copyNew(std::mutex& mu, const runState& s);
  void add(const spider::PageResult& r);
  void countNewBytes();
  void testNew();
  const char* findSearch(const char* from, const char* to) const;

  std::uint64_t gen_ = 0;                        // the resultsGen the copy was taken from
  std::vector<entry> entries_;                   // one per record of allResults copied
  std::vector<std::string> blocks_;              // the searched texts, never moved once written
  std::array<std::uint64_t, 256> byteCounts_{};  // of the texts of entries_[0, counted_)
  std::size_t counted_ = 0;
  std::vector<std::size_t> rows_;
  std::size_t rowsTested_ = 0;  // entries_[0, rowsTested_) were tested for rows_
  bool stale_ = true;           // the selection changed since rows_ was built
  bool behind_ = false;
  int filter_ = 0;
  std::string search_;
  std::size_t searchPick_ = 0;  // the needle byte memchr looks for: the rarest in the texts
};

// A timer tick's work: when `s` is dirty or `view` is behind, clears the dirty mark,
// copies what the screen shows and refreshes `view`; otherwise nothing.
std::optional<tickView> takeTickView(std::mutex& mu, runState& s, liveView& view);

}  // namespace linkloom
