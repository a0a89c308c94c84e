#include "spider/url/site_host.h"

#include "spider/base/utf8.h"

namespace spider {

std::string siteKeyOfHost(std::string_view host) {
  std::string key;
  appendLowerUnicode(trimUnicodeSpace(host), key);
  if (key.starts_with("www.")) key.erase(0, 4);
  return key;
}

bool SameSiteHost(std::string_view a, std::string_view b) {
  const std::string key = siteKeyOfHost(a);
  return !key.empty() && key == siteKeyOfHost(b);
}

std::string siteHostKey(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return {};
  std::string_view auth = url.substr(sep + 3);
  auth = auth.substr(0, auth.find_first_of("/?#"));
  if (std::size_t at = auth.rfind('@'); at != std::string_view::npos) auth.remove_prefix(at + 1);
  std::string_view host;
  if (!auth.empty() && auth.front() == '[') {
    const std::size_t close = auth.find(']');
    if (close == std::string_view::npos) return {};
    host = auth.substr(1, close - 1);
  } else {
    host = auth.substr(0, auth.rfind(':'));
  }
  return siteKeyOfHost(host);
}

std::string_view siteHostPart(std::string_view url) {
  // Normalised links start with one of the two schemes; no search is needed for them.
  std::size_t i;
  if (url.starts_with("https://")) {
    i = 8;
  } else if (url.starts_with("http://")) {
    i = 7;
  } else {
    const std::size_t sep = url.find("://");
    if (sep == std::string_view::npos) return url;
    i = sep + 3;
  }
  while (i < url.size() && url[i] != '/' && url[i] != '?' && url[i] != '#')
    ++i;
  return url.substr(0, i);
}

}  // namespace spider
