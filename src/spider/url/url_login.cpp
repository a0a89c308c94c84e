#include "spider/url/url_login.h"

#include <optional>
#include <string_view>

#include "spider/url/url.h"

namespace spider {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

void MoveURLLogin(std::vector<std::string>& seeds, Settings& s) {
  const bool userGiven = !s.AuthUser.empty();
  bool taken = false;
  for (std::string& seed : seeds) {
    std::optional<URL> u = ParseURL(seed);
    if (!u || !u->hasUserinfo) continue;
    if (!userGiven && !taken) {
      const std::size_t colon = u->userinfo.find(':');
      s.AuthUser = percentDecoded(std::string_view(u->userinfo).substr(0, colon));
      s.AuthPassword = colon == std::string::npos
                           ? std::string()
                           : percentDecoded(std::string_view(u->userinfo).substr(colon + 1));
      taken = true;
    }
    u->hasUserinfo = false;
    u->userinfo.clear();
    seed = Serialize(*u);
  }
}

}  // namespace spider
