/*
 * Reads a whole file into memory block by block while publishing a percentage through an atomic.
 * The size limit is tested before opening and again after each block, and the byte-order mark is
 * cut off at the end.
 */
#include "linkloom/list_file.h"

#include <system_error>

#include "apperr/codes.h"
#include "linkloom/view.h"
#include "spider/base/platform.h"

namespace linkloom {

std::expected<std::string, apperr::Error> readListFile(const std::filesystem::path& path,
                                                       std::size_t maxBytes,
                                                       std::atomic<int>& percent) {
  percent = 0;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > maxBytes)
    return std::unexpected(apperr::Error{std::string(apperr::kReadFile), ""});
  spider::FilePtr f = spider::OpenFile(path, "rb");
  if (!f) return std::unexpected(apperr::Error{std::string(apperr::kReadFile), ""});
  std::string text;
  text.reserve(static_cast<std::size_t>(size));
  std::string block(kListReadBlockBytes, '\0');
  while (true) {
    const std::size_t n = std::fread(block.data(), 1, block.size(), f.get());
    text.append(block, 0, n);
    // The file may have grown since its size was taken.
    if (text.size() > maxBytes)
      return std::unexpected(apperr::Error{std::string(apperr::kReadFile), ""});
    // An empty file would divide by zero. The cap covers a file that grew: 150 bytes read of an
    // expected 100 would give 150.
    if (size > 0)
      percent = static_cast<int>(std::min<std::uintmax_t>(100, text.size() * 100 / size));
    if (n < block.size()) break;
  }
  // A short read ends the loop on an error as well as at the end of the file; only ferror tells
  // them apart.
  if (std::ferror(f.get()))
    return std::unexpected(apperr::Error{std::string(apperr::kReadFile), ""});
  percent = 100;
  const std::string_view body = withoutByteOrderMark(text);
  if (body.size() != text.size()) text.erase(0, text.size() - body.size());
  return text;
}

}  // namespace linkloom
