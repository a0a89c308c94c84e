// The names of the ten report files every run writes, in the order WriteExports writes them.
#pragma once

#include <array>
#include <string_view>

namespace testsupport {

inline constexpr std::array<std::string_view, 10> kReportFiles = {
    "site_audit_all.csv",         "broken_links_4xx_5xx.csv",
    "redirect_chains.csv",        "seo_issues_summary.txt",
    "duplicate_titles_metas.txt", "missing_titles_h1.txt",
    "noindex_pages.txt",          "live_urls.txt",
    "dead_or_parked.txt",         "summary.txt"};

}  // namespace testsupport
