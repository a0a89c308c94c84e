#include "spider/net/origin_access.h"

#include <mutex>
#include <optional>

#include "spider/base/ascii.h"
#include "spider/url/site_host.h"
#include "spider/url/url.h"

namespace spider {
namespace {

// The parts of an origin, the port written out even when it is the default one.
struct origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool defaultPort = false;

  std::string key() const { return scheme + "://" + host + ":" + port; }
};

std::optional<origin> originOf(std::string_view url) {
  std::optional<URL> u = ParseURL(url);
  if (!u || !u->hasAuthority || u->host.empty()) return std::nullopt;
  origin o{LowerASCII(u->scheme), LowerASCII(u->host), u->port};
  const std::string standard = o.scheme == "https" ? "443" : o.scheme == "http" ? "80" : "";
  if (o.scheme != "http" && o.scheme != "https") return std::nullopt;
  if (o.port.empty()) o.port = standard;
  o.defaultPort = o.port == standard;
  return o;
}

}  // namespace

OriginAccess::OriginAccess(const std::vector<std::string>& seeds) {
  for (const std::string& seed : seeds) {
    if (std::optional<origin> o = originOf(seed)) origins_.insert(o->key());
  }
}

bool OriginAccess::Allows(std::string_view url) const {
  std::optional<origin> o = originOf(url);
  if (!o) return false;
  std::shared_lock lock(mu_);
  return origins_.contains(o->key());
}

void OriginAccess::NoteRedirect(std::string_view from, std::string_view to) {
  std::optional<origin> a = originOf(from);
  std::optional<origin> b = originOf(to);
  if (!a || !b) return;
  if (a->scheme == "https" && b->scheme == "http") return;
  if (!SameSiteHost(a->host, b->host)) return;
  const bool samePort =
      a->scheme == b->scheme ? a->port == b->port : a->defaultPort && b->defaultPort;
  if (!samePort) return;
  std::unique_lock lock(mu_);
  if (origins_.contains(a->key())) origins_.insert(b->key());
}

}  // namespace spider
