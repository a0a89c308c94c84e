#include "cli/input.h"

#include "apperr/codes.h"
#include "spider/base/ascii.h"
#include "spider/base/platform.h"
#include "spider/url/normalize.h"

namespace cli {

std::expected<std::string, apperr::Error> ReadListInput(const Options& o, std::istream& in) {
  if (o.InputFile.empty()) return std::string();
  if (o.InputFile == "-") {
    std::string piped;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      piped.append(buf, static_cast<std::size_t>(in.gcount()));
      if (piped.size() > kMaxInputBytes)
        return std::unexpected(apperr::WithReason(apperr::kReadFile, ""));
    }
    return piped;
  }
  auto file = spider::ReadWholeFile(spider::PathFromUTF8(o.InputFile), kMaxInputBytes);
  if (!file) return std::unexpected(apperr::WithReason(apperr::kReadFile, o.InputFile));
  return *file;
}

std::vector<std::size_t> SkippedLines(std::string_view list) {
  std::vector<std::size_t> skipped;
  std::size_t number = 0, pos = 0;
  while (pos < list.size()) {
    std::size_t end = list.find('\n', pos);
    if (end == std::string_view::npos) end = list.size();
    std::string_view line = spider::TrimASCIISpace(list.substr(pos, end - pos));
    pos = end + 1;
    // Counted before the skip below, so numbers match the lines of the file: a bad line after a
    // comment and a blank line is 3.
    ++number;
    if (line.empty() || line.front() == '#' || line.substr(0, 2) == "//") continue;
    if (spider::ParseInputURLs(line).empty()) skipped.push_back(number);
  }
  return skipped;
}

}  // namespace cli
