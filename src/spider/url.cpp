/*
 * Holds stateless URL helpers: both parsers yield nullopt for every input, and Resolve returns the
 * reference unchanged whatever the base.
 */
#include "spider/url.h"

namespace spider {

std::optional<Url> ParseReference(std::string_view) {
  return std::nullopt;
}
std::optional<Url> ParseURL(std::string_view) {
  return std::nullopt;
}
Url Resolve(const Url&, const Url& ref) {
  return ref;
}
std::string RemoveDotSegments(std::string_view path) {
  return std::string(path);
}
std::string Serialize(const Url&) {
  return {};
}
void AppendSerialized(const Url&, std::string&) {}
// The view copies nothing, so it must not outlive the characters behind url.host.
std::string_view Hostname(const Url& url) {
  return url.host;
}
std::string Origin(const Url&) {
  return {};
}

}  // namespace spider
