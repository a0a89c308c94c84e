#include "spider/crawl/url_filter.h"

#include <pcre2.h>

#include <cstdint>
#include <utility>

#include "apperr/codes.h"

namespace spider {
namespace {

// Backtracking steps one match may take; a pattern that needs more counts as not
// matching, so a careless pattern cannot stall the crawl.
constexpr uint32_t kMatchLimit = 100000;

}  // namespace

// One compiled pattern; match data is made per call, so threads never share it.
struct URLFilter::compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* limits = nullptr;
  ~compiled() {
    pcre2_match_context_free(limits);
    pcre2_code_free(code);
  }

  bool matches(std::string_view subject) const {
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    if (md == nullptr) return false;
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                               0, 0, md, limits);
    pcre2_match_data_free(md);
    // Negative codes cover both a plain mismatch and errors such as an exhausted match limit, so
    // callers see false for either.
    return rc >= 0;
  }
};

URLFilter::URLFilter() = default;
URLFilter::~URLFilter() = default;
URLFilter::URLFilter(URLFilter&&) noexcept = default;
URLFilter& URLFilter::operator=(URLFilter&&) noexcept = default;

std::expected<URLFilter, apperr::Error> URLFilter::Make(const std::vector<std::string>& include,
                                                        const std::vector<std::string>& exclude) {
  URLFilter f;
  struct list {
    const std::vector<std::string>* patterns;
    std::vector<std::shared_ptr<const compiled>>* into;
    const char* option;
  };
  for (auto [patterns, into, option] :
       {list{&include, &f.include_, "--include"}, list{&exclude, &f.exclude_, "--exclude"}}) {
    for (const std::string& p : *patterns) {
      int err = 0;
      PCRE2_SIZE offset = 0;
      // Invalid UTF-8 in a URL then simply fails to match instead of erroring.
      pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.data()), p.size(),
                                       PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &err,
                                       &offset, nullptr);
      if (code == nullptr) {
        PCRE2_UCHAR reason[256];
        pcre2_get_error_message(err, reason, sizeof reason);
        return std::unexpected(apperr::WithReason(
            apperr::kInvalidURLPattern, std::string(option) + " " + p + ": " +
                                            reinterpret_cast<const char*>(reason) + " at offset " +
                                            std::to_string(offset)));
      }
      pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
      auto c = std::make_shared<compiled>();
      c->code = code;
      c->limits = pcre2_match_context_create(nullptr);
      if (c->limits != nullptr) pcre2_set_match_limit(c->limits, kMatchLimit);
      into->push_back(std::move(c));
    }
  }
  return f;
}

bool URLFilter::Admits(std::string_view url) const {
  if (!include_.empty()) {
    bool included = false;
    for (const auto& c : include_) {
      if (c->matches(url)) {
        included = true;
        break;
      }
    }
    if (!included) return false;
  }
  for (const auto& c : exclude_) {
    // An exclude match overrides an include match: with include /blog/ and exclude draft,
    // /blog/draft-2 is rejected.
    if (c->matches(url)) return false;
  }
  return true;
}

bool URLFilter::Empty() const {
  return include_.empty() && exclude_.empty();
}

}  // namespace spider
