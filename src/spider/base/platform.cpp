#include "spider/base/platform.h"

#include <cerrno>
#include <system_error>

namespace spider {
namespace {

std::string errnoText(const char* op, const std::filesystem::path& path) {
  const int err = errno;
  return std::string(op) + " " + PathToUTF8(path) + ": " + std::generic_category().message(err);
}

}  // namespace

std::expected<std::string, std::string> ReadWholeFile(const std::filesystem::path& path,
                                                      std::size_t maxBytes) {
  FilePtr f = OpenFile(path, "rb");
  if (!f) return std::unexpected(errnoText("open", path));
  std::string data;
  char buf[16384];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    if (n > maxBytes - data.size()) {
      return std::unexpected("read " + PathToUTF8(path) + ": file larger than " +
                             std::to_string(maxBytes) + " bytes");
    }
    data.append(buf, n);
    if (n < sizeof buf) break;
  }
  if (std::ferror(f.get())) return std::unexpected(errnoText("read", path));
  return data;
}

std::optional<std::string> WriteWholeFile(const std::filesystem::path& path,
                                          std::string_view data) {
  FilePtr f = OpenFile(path, "wb");
  if (!f) return errnoText("open", path);
  if (std::fwrite(data.data(), 1, data.size(), f.get()) != data.size()) {
    return errnoText("write", path);
  }
  if (!FlushToDisk(f.get())) return errnoText("write", path);
  if (std::fclose(f.release()) != 0) return errnoText("close", path);
  return std::nullopt;
}

}  // namespace spider
