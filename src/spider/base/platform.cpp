/*
 * Reads and writes whole files on top of OpenFile and FlushToDisk, and turns failures into file
 * access errors that name the path. WriteWholeFile is the one-piece case of WriteFileInPieces,
 * which opens, writes, flushes and closes in that order and returns the first failure.
 */
#include "spider/base/platform.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "apperr/codes.h"

namespace spider {
namespace {

apperr::Error errnoError(const char* op, const std::filesystem::path& path) {
  // Saved first, because building the message below may change errno.
  const int err = errno;
  return FileAccessError(std::string(op) + " " + PathToUTF8(path) + ": " +
                         std::generic_category().message(err));
}

}  // namespace

apperr::Error FileAccessError(std::string detail) {
  return apperr::Error{std::string(apperr::kFileAccess), std::move(detail)};
}

std::expected<std::string, apperr::Error> ReadWholeFile(const std::filesystem::path& path,
                                                        std::size_t maxBytes) {
  FilePtr f = OpenFile(path, "rb");
  if (!f) return std::unexpected(errnoError("open", path));
  std::string data;
  char buf[16384];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    // data never exceeds maxBytes, so the subtraction cannot wrap. With a cap of 39999, two full
    // reads leave 7231 bytes of room, and a third read of 7232 fails.
    if (n > maxBytes - data.size()) {
      return std::unexpected(FileAccessError("read " + PathToUTF8(path) + ": file larger than " +
                                             std::to_string(maxBytes) + " bytes"));
    }
    data.append(buf, n);
    if (n < sizeof buf) break;
  }
  // A short read means either end of file or an error; only ferror tells them apart.
  if (std::ferror(f.get())) return std::unexpected(errnoError("read", path));
  return data;
}

std::expected<void, apperr::Error> WriteWholeFile(const std::filesystem::path& path,
                                                  std::string_view data) {
  return WriteFileInPieces(path, [&](const PieceSink& put) { put(data); });
}

std::expected<void, apperr::Error> WriteFileInPieces(
    const std::filesystem::path& path, const std::function<void(const PieceSink&)>& produce) {
  FilePtr f = OpenFile(path, "wb");
  if (!f) return std::unexpected(errnoError("open", path));
  std::optional<apperr::Error> failed;
  produce([&](std::string_view piece) {
    // The sink cannot stop produce, so after a failure it ignores later pieces and keeps the first
    // error.
    if (failed || piece.empty()) return;
    if (std::fwrite(piece.data(), 1, piece.size(), f.get()) != piece.size())
      failed = errnoError("write", path);
  });
  if (failed) return std::unexpected(std::move(*failed));
  if (!FlushToDisk(f.get())) return std::unexpected(errnoError("write", path));
  // release() gives up ownership, so the file is closed once and the result of that close can be
  // checked.
  if (std::fclose(f.release()) != 0) return std::unexpected(errnoError("close", path));
  return {};
}

}  // namespace spider
