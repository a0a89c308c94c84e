#include "spider/url/param_strip.h"

#include <algorithm>

#include "apperr/codes.h"
#include "spider/base/ascii.h"

namespace spider {
namespace {

// True when `name` matches the wildcard `pattern`. Iterative with one back-track
// point, so the time stays linear in practice and never recurses.
bool wildcardMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first matches nothing. On a later mismatch it takes one more character and the
      // comparison restarts behind it; a newer star replaces the older one as the restart point.
      star = p++;
      resume = n;
    } else if (p < pattern.size() && LowerASCIIChar(pattern[p]) == LowerASCIIChar(name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

bool matchesAny(std::string_view param, const std::vector<std::string>& names) {
  // Without "=" find returns npos, and the whole piece is the name.
  const std::string_view name = param.substr(0, param.find('='));
  for (const std::string& pattern : names) {
    if (wildcardMatch(pattern, name)) return true;
  }
  return false;
}

}  // namespace

std::expected<void, apperr::Error> CheckParamName(std::string_view name) {
  auto invalid = [](const std::string& why) {
    return std::unexpected(apperr::WithReason(apperr::kInvalidStripParam, why));
  };
  if (name.empty()) return invalid("an empty name");
  for (unsigned char c : name) {
    if (c <= 0x20 || c == 0x7F) return invalid("a name holds white space or a control character");
    if (c == '&' || c == '=' || c == '?' || c == '#') {
      return invalid("\"" + std::string(name) + "\" holds one of & = ? #");
    }
  }
  return {};
}

std::string StripParams(std::string_view url, const std::vector<std::string>& names,
                        bool wholeQuery) {
  if (!wholeQuery && names.empty()) return std::string(url);
  const std::size_t q = std::min(url.find('?'), url.size());
  const std::size_t sep = url.find("://");
  const std::size_t pathFrom =
      sep == std::string_view::npos || sep > q ? q : std::min(url.find('/', sep + 3), q);
  bool removed = false;
  std::string out(url.substr(0, pathFrom));
  // Path parameters: ";name=value" runs inside a segment, up to the next ";" or "/".
  std::string_view path = url.substr(pathFrom, q - pathFrom);
  while (!path.empty()) {
    const std::size_t semi = path.find(';');
    out += path.substr(0, semi);
    if (semi == std::string_view::npos) break;
    path.remove_prefix(semi + 1);
    const std::size_t end = std::min(path.find_first_of(";/"), path.size());
    if (matchesAny(path.substr(0, end), names)) {
      removed = true;
    } else {
      out += ';';
      out += path.substr(0, end);
    }
    path.remove_prefix(end);
  }
  if (q == url.size()) return removed ? out : std::string(url);
  if (wholeQuery) return out;
  std::string_view query = url.substr(q + 1);
  std::string kept;
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view param = query.substr(0, amp);
    if (matchesAny(param, names)) {
      removed = true;
    } else if (!param.empty()) {
      if (!kept.empty()) kept += '&';
      kept += param;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (!removed) return std::string(url);
  if (!kept.empty()) out += "?" + kept;
  return out;
}

}  // namespace spider
