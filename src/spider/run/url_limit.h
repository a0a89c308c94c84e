// Whether the URL limit of a run kept URLs out of it.
#pragma once

#include <string>
#include <vector>

#include "spider/base/settings.h"
#include "spider/base/types.h"

namespace spider {

// True when the URL limit of `settings` kept URLs out of the run: the limit was
// reached and a seed, or in Site Crawl a link of an audited page, was not audited.
// In Sitemap Audit, reaching the limit is enough.
bool URLLimitReached(const std::vector<PageResult>& results, const std::vector<std::string>& seeds,
                     const Settings& settings);

}  // namespace spider
