/*
 * Gives fixed answers: the URL functions ignore their input and return an empty list, no value or
 * false, and CSVSafe copies its text unchanged.
 */
#include "spider/normalize.h"

namespace spider {

std::vector<std::string> ParseInputURLs(std::string_view) {
  return {};
}
std::optional<std::string> NormalizeURL(std::string_view) {
  return std::nullopt;
}
std::optional<std::string> ResolveLink(const Url&, std::string_view) {
  return std::nullopt;
}
bool SameSiteHost(std::string_view, std::string_view) {
  return false;
}
std::string CSVSafe(std::string_view text) {
  return std::string(text);
}

}  // namespace spider
