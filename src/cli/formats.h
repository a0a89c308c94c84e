// The machine-readable end-of-run outputs of linkloom-cli: JSON, JSON Lines, a
// Markdown summary for a pull-request comment and a JUnit XML test report.
#pragma once

#include <string>
#include <vector>

#include "cli/findings.h"
#include "cli/report.h"
#include "spider/base/types.h"

namespace cli {

// {"summary": {the 18 totals under their field names}, "runDir", "report" (the
// report.html), "stopped",
// "limitReached", "failures": [{"url", "finalUrl", "status", "error", "category",
// "linkedFrom", "linkedFromCount"}]} on one line. Invalid UTF-8 becomes U+FFFD.
std::string SummaryJSON(const RunReport& r);

// One audited page as one JSON Lines object: {"type": "page", "url", "finalUrl",
// "status", "category", "severity", "healthScore", "issues", "error", ...}. Written as
// the crawl delivers the record, before the cross-page checks complete it.
std::string PageJSONLine(const spider::PageResult& p);

// The closing JSON Lines object: SummaryJSON's fields after {"type": "summary"}.
std::string SummaryJSONLine(const RunReport& r);

// A Markdown summary: a heading with the score, a table of the totals and a table of
// the failing URLs (at most kMaxListedFailures, the rest counted).
std::string SummaryMarkdown(const RunReport& r);

// A JUnit XML report: one test suite, one test case per audited URL, one failure
// element per finding of `findings` (index for index with `results`).
std::string JUnitXML(const RunReport& r, const std::vector<spider::PageResult>& results,
                     const std::vector<std::vector<Finding>>& findings);

}  // namespace cli
