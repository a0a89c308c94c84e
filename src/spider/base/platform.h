// The few operating-system services the core needs, behind one portable interface.
//
// Text crossing this interface is UTF-8 on every platform. On Windows the
// implementation converts to UTF-16 at the Win32 boundary, so folder and user
// names with non-ASCII letters work; on POSIX systems file names are taken to be
// UTF-8 bytes already.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apperr/error.h"

namespace spider {

// The value of the environment variable `name`, or nullopt when it is not set.
// A variable set to the empty text gives "" (POSIX; Windows has no empty variables).
std::optional<std::string> LookupEnv(const std::string& name);

// The user's home folder ($HOME, else the password database on POSIX; USERPROFILE on
// Windows), or the empty text when it cannot be determined.
std::string HomeDir();

// The id of the current process.
int ProcessID();

// The number of logical processors this process may run on (its affinity mask
// respected), at least 1.
int LogicalProcessors();

// A path from UTF-8 text, and the UTF-8 text of a path. Round-trips every path whose
// name is valid UTF-8.
std::filesystem::path PathFromUTF8(std::string_view utf8);
std::string PathToUTF8(const std::filesystem::path& path);

#ifdef _WIN32
// UTF-8 <-> UTF-16 for Win32 calls. Invalid input sequences become U+FFFD.
std::wstring WidenUTF8(std::string_view utf8);
std::string NarrowUTF16(std::wstring_view utf16);
#endif

// Closes a FILE* owned by FilePtr.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` like fopen with `mode` ("rb", "wb", "ab", ...; always give "b").
// Returns null on failure, with errno set.
FilePtr OpenFile(const std::filesystem::path& path, const char* mode);

// Pushes a written stream's data to the storage device (fflush, then fsync/_commit),
// so that a following rename cannot expose an empty file after a crash.
// Returns false on failure, with errno set.
bool FlushToDisk(std::FILE* f);

// A failure of the file helpers below: apperr::kFileAccess with `detail`.
apperr::Error FileAccessError(std::string detail);

// Renames `from` to `to`, replacing an existing `to` in one atomic step: a reader
// sees either the old or the new file. On Windows a target held open by another
// program for a moment is retried briefly (about 0.1 s in all). Fails with
// apperr::kFileAccess and a detail naming both paths and the system's reason.
[[nodiscard]] std::expected<void, apperr::Error> RenameReplacing(const std::filesystem::path& from,
                                                                 const std::filesystem::path& to);

// Appends `data` to `path` (created when missing, ordinary permissions) in one write
// of an append-mode handle, so lines appended by several threads or processes never
// overwrite each other. Fails with apperr::kFileAccess and a detail naming the path.
[[nodiscard]] std::expected<void, apperr::Error> AppendToFile(const std::filesystem::path& path,
                                                              std::string_view data);

// The local calendar time of `t` (localtime_r / localtime_s).
std::tm LocalTime(std::time_t t);

// Reads the whole file, failing when it cannot be read or holds more than
// `maxBytes` bytes, with apperr::kFileAccess and a detail naming the path.
[[nodiscard]] std::expected<std::string, apperr::Error> ReadWholeFile(
    const std::filesystem::path& path, std::size_t maxBytes);

// Creates or truncates `path` (ordinary read/write permissions), writes `data`, flushes
// it to disk and closes it. Fails with apperr::kFileAccess and a detail naming the
// path. A failed write may leave a partial file behind; the caller removes it.
[[nodiscard]] std::expected<void, apperr::Error> WriteWholeFile(const std::filesystem::path& path,
                                                                std::string_view data);

// Takes the pieces of a file's contents, in order.
using PieceSink = std::function<void(std::string_view)>;

// WriteWholeFile for contents made piece by piece, so that a big file is never held
// whole: `produce` hands each piece to the sink it is given. After a failed write the
// later pieces are dropped and the call fails.
[[nodiscard]] std::expected<void, apperr::Error> WriteFileInPieces(
    const std::filesystem::path& path, const std::function<void(const PieceSink&)>& produce);

}  // namespace spider
