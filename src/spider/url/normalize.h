// The one URL normaliser and its companions. The normalised text is the identity of a
// page: the crawl compares URLs only in this form. All functions are pure and may be
// called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spider/url/url.h"

namespace spider {

// Turns pasted free text into seed URLs. Fields are separated by line feeds, carriage
// returns, commas, semicolons and tabs (never blanks); each field is trimmed of white space
// and of surrounding quotes, "<", ">", "(" and ")" (a closing parenthesis that matches one
// inside the URL stays). Fields beginning with "#" or "//" are comments. The rest are
// normalised; rejected ones are left out and later duplicates of a normalised text are
// dropped. A UTF-8 byte-order mark at the start of the text is skipped. Never fails; the
// list may be empty.
std::vector<std::string> ParseInputURLs(std::string_view text);

// Normalises one URL: trims it, rejects mailto:, tel:, javascript:, data:, ftp: and file:
// (any letter case), adds "https://" (or "https:" before "//") when the text does not start
// with a scheme and "://", accepts only http and https with a host that has a dot, is
// "localhost" or is a bracketed IP literal, lower-cases scheme and host, drops the default
// port and the fragment, and turns an empty path into "/". Path and query are kept as parsed,
// dot segments included. Returns nullopt when the text is rejected. Normalising the result
// again returns it unchanged.
std::optional<std::string> NormalizeURL(std::string_view text);

// Resolves a link found in a page against the page's parsed URL and normalises the
// result. Rejects empty links, links beginning with "#", and mailto:, tel:,
// javascript:, data:, blob: and about: links (any letter case); dot segments are
// removed while resolving. A result whose scheme is not http or https is rejected.
std::optional<std::string> ResolveLink(const URL& base, std::string_view href);

// ResolveLink for the many links of one page: the normalised scheme and authority of
// the base and its directory are made once, so a link relative to that directory
// costs only its own part. Resolve(href) equals ResolveLink(base, href) for every
// href. base must outlive the resolver.
class LinkResolver {
 public:
  explicit LinkResolver(const URL& base);

  // ResolveLink(base, href).
  std::optional<std::string> Resolve(std::string_view href) const;

 private:
  std::string relative(std::string_view path, bool encode, bool hasQuery,
                       std::string_view query) const;

  const URL& base_;
  std::size_t origin_ = 0;  // length of the normalised scheme "://" authority in dir_
  // The normalised scheme and authority followed by the encoded base directory (the
  // path up to its last "/"); empty when the base does not normalise or its directory
  // holds dot steps, which the general path handles.
  std::string dir_;
};

}  // namespace spider
