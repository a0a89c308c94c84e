// What a finished run found that --fail-on can fail it for: the findings of each
// record, the failing URLs with the pages that link to them, and whether the URL
// limit cut the crawl short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "spider/base/settings.h"
#include "spider/base/types.h"

namespace cli {

// Most linking pages kept per failing URL; LinkedFromCount still counts all of them.
inline constexpr std::size_t kMaxLinkedFrom = 100;

// Category of a failure that is an outbound link to a URL that was not audited itself.
inline constexpr const char* kBrokenLinkCategory = "Broken link";

// One finding: the --fail-on name it falls under and a sentence saying what it is.
struct Finding {
  std::string Kind;  // "broken", "dead", "redirects", "seo" or "noindex"
  std::string Text;
  std::string Link;  // the target of a broken outbound link; empty for a page's own finding
};

// The findings that `failOn` names, record by record (index for index with
// `results`), worst first. A broken outbound link is a finding of the linking page only
// when its target was not audited; an audited target carries the finding itself.
std::vector<std::vector<Finding>> FindingsByRecord(const std::vector<spider::PageResult>& results,
                                                   const FailOn& failOn);

// A URL with at least one finding that `failOn` names.
struct Failure {
  std::string URL;                      // as audited, or the outbound link
  std::string FinalURL;                 // where its redirects ended; empty for an outbound link
  int64_t Status = 0;                   // 0 when no response was received or it was not audited
  std::string Error;                    // what went wrong when the status does not say it alone
  std::string Category;                 // the record's category, or kBrokenLinkCategory
  std::vector<std::string> LinkedFrom;  // the first kMaxLinkedFrom linking pages
  int64_t LinkedFromCount = 0;          // all linking pages
};

// The failing URLs of a run in record order, then the broken outbound links that were
// not audited themselves, each with the pages whose links point at it.
std::vector<Failure> CollectFailures(const std::vector<spider::PageResult>& results,
                                     const FailOn& failOn);

// "404", "302 Redirect Loop", "Connection refused": the status and the error of a
// failure as one short text.
std::string StatusOrError(const Failure& f);

// The https:// URLs whose fetch failed because the server answered plain HTTP.
std::vector<std::string> PlainHTTPAnswers(const std::vector<spider::PageResult>& results);

}  // namespace cli
