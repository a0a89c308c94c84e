// Which origins receive the audited site's custom request headers and log-in.
#pragma once

#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace spider {

// The exact origins (scheme, host, port) trusted with the site's headers and
// credentials: those of the seeds, and those a redirect from a trusted origin leads
// to on the same site host (one leading "www." aside) and the same port, or from one
// scheme's default port to the other's (http://site/ to https://www.site/). A
// redirect from https to http never extends the trust, and another port of the same
// host is another origin. Safe for many threads.
class OriginAccess {
 public:
  // Trusts the origins of `seeds` (absolute URLs; others are ignored).
  explicit OriginAccess(const std::vector<std::string>& seeds = {});

  // True when the origin of `url` is trusted.
  bool Allows(std::string_view url) const;

  // Records that a request to `from` was answered with a redirect to `to`, which is
  // about to be followed: trusts the origin of `to` when the rule above allows it.
  void NoteRedirect(std::string_view from, std::string_view to);

 private:
  mutable std::shared_mutex mu_;
  std::unordered_set<std::string> origins_;  // "scheme://host:port", under mu_
};

}  // namespace spider
