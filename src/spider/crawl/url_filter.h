// The include and exclude patterns that decide which discovered URLs a Site Crawl
// queues.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"

namespace spider {

// Compiled include and exclude lists: PCRE2 regular expressions, matched without
// regard to letter case anywhere in the whole normalised URL (anchor with ^ and $ to
// match all of it). Immutable once made; safe to share between threads.
class URLFilter {
 public:
  // Compiles both lists. Fails with apperr::kInvalidURLPattern, the text "LL-E130:
  // Invalid include or exclude pattern. (--include <pattern>: <PCRE2's reason> at offset
  // N)" (or --exclude, the option of its list), for the first pattern that does not
  // compile, so nothing starts with a list the user did not mean.
  [[nodiscard]] static std::expected<URLFilter, apperr::Error> Make(
      const std::vector<std::string>& include, const std::vector<std::string>& exclude);

  URLFilter();
  ~URLFilter();
  URLFilter(URLFilter&&) noexcept;
  URLFilter& operator=(URLFilter&&) noexcept;

  // True when `url` matches an include pattern (or the include list is empty) and no
  // exclude pattern. A match that fails, such as one that hits PCRE2's match limit,
  // counts as no match.
  bool Admits(std::string_view url) const;

  // True when both lists are empty, so every URL is admitted.
  bool Empty() const;

 private:
  struct compiled;
  std::vector<std::shared_ptr<const compiled>> include_, exclude_;
};

}  // namespace spider
