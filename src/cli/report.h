// The texts linkloom-cli prints: the live progress line and the end-of-run totals.
#pragma once

#include <string>
#include <vector>

#include "spider/base/types.h"
#include "spider/crawl/engine.h"
#include "spider/report/summary.h"

namespace cli {

// "STATUS — Done: d / t (Queued: q) | Broken: b | Redirects: r | SEO Issues: s |
// Dead/Parked: x", with "Paused" as the status while the run is paused.
std::string ProgressLine(const spider::Progress& p);

// The totals of a finished run, one "Label: value" line each, a line with the number of
// URLs the include/exclude patterns left out when there were any, then the run folder
// ("Reports: ") and the path of its report.html ("Report page: ").
std::string SummaryText(const spider::Summary& s, const std::string& runDir,
                        const std::string& report);

// {"summary": {the 18 totals and "Excluded" under their field names}, "runDir": "...",
// "report": "..."} on one line.
std::string SummaryJSON(const spider::Summary& s, const std::string& runDir,
                        const std::string& report);

// True when any page is broken (4xx), failed on the server (5xx), dead or parked.
bool HasFailures(const spider::Summary& s);

}  // namespace cli
