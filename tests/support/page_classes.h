// One table of scored page records and how each place that selects pages treats them:
// the desktop's filters, the run's totals, the two CSV selections, the category the
// engine's progress counts by, and the findings of --fail-on. The places mean different
// things by "broken" or "redirect" on purpose, and the rows are the records on which
// they part:
//  * broken: the filter, the category and --fail-on take a 4xx/5xx status or a loop;
//    the broken-links table adds dead pages and pages that link to a broken URL; the
//    totals split the statuses into client and server errors.
//  * redirect: the filter takes a hop or a 3xx status; the redirect-chains table takes a
//    hop or a loop (a 3xx answer without a hop is left out); the totals take a 3xx
//    status or a 2xx reached through a hop (a 404 or a dead end after a hop is left
//    out); the category, and so --fail-on, leaves out what is broken or dead.
//  * issues: the filter and the totals take any issue; the category, and so the
//    progress counter and --fail-on "seo", only a page with no worse category.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spider/base/types.h"

namespace testsupport {

// Which of the desktop's filters 1 to 5 show a record.
struct filterHits {
  bool broken, redirects, seoIssues, noindex, deadParked;
};

// A one-record list's totals.
struct totalHits {
  std::int64_t live, redirects, clientErrors, serverErrors, deadOrParked, withIssues;
};

// Whether a record is a row of broken_links_4xx_5xx.csv and of redirect_chains.csv.
struct csvHits {
  bool broken, redirects;
};

// How the places treat one record.
struct pageClassRow {
  const char* name;
  spider::PageResult record;
  filterHits filters;
  totalHits totals;
  csvHits csv;
  std::string_view category;  // as scoring sets it; the engine's progress counts by it
  // The --fail-on kinds found with every kind asked for, in the order they are listed.
  std::vector<std::string> failOnKinds;
};

namespace detail {

inline spider::PageResult scored(std::string url, std::int64_t status,
                                 std::vector<std::string> issues, std::string_view severity,
                                 std::string_view category, std::int64_t score) {
  spider::PageResult r;
  r.InputURL = url;
  r.FinalURL = url;
  r.StatusCode = status;
  r.ContentType = "text/html";
  r.TitleLen = 40;
  r.MetaDescLen = 120;
  r.H1Count = 1;
  r.CanonicalStatus = std::string(spider::canonical::kSelf);
  r.Issues = std::move(issues);
  r.Severity = std::string(severity);
  r.Category = std::string(category);
  r.HealthScore = score;
  return r;
}

inline spider::PageResult withHop(spider::PageResult r, std::int64_t hopStatus) {
  r.InputURL += "-from";
  r.RedirectChain = {{r.InputURL, hopStatus, r.FinalURL}};
  r.RedirectHops = 1;
  r.RedirectSummary = std::to_string(hopStatus) + " -> " + std::to_string(r.StatusCode);
  return r;
}

inline spider::PageResult deadRecord(std::string url) {
  spider::PageResult r =
      scored(std::move(url), 0, {"Connection refused"}, "Critical", "Dead/Parked", 0);
  r.ContentType.clear();
  r.FinalURL.clear();
  r.TitleLen = r.MetaDescLen = r.H1Count = 0;
  r.CanonicalStatus.clear();
  r.IsDead = true;
  r.ErrorCode = "REFUSED";
  r.ErrorMsg = "Connection refused";
  return r;
}

}  // namespace detail

// The rows; the records are as ScorePage leaves them.
inline std::vector<pageClassRow> pageClassRows() {
  using detail::scored;
  using detail::withHop;
  spider::PageResult clean = scored("https://a.example/", 200, {}, "OK", "OK", 100);

  spider::PageResult redirected = withHop(
      scored("https://a.example/moved", 200, {"Single redirect (1 hop)"}, "Info", "Redirect", 95),
      301);

  spider::PageResult goneAfterHop =
      withHop(scored("https://a.example/gone", 404, {"Single redirect (1 hop)", "Broken URL (404)"},
                     "Error", "Broken", 45),
              301);
  goneAfterHop.StatusText = "Not Found";

  spider::PageResult notModified = scored("https://a.example/cached", 304,
                                          {"Unresolved redirect (304)"}, "Warning", "Redirect", 80);

  spider::PageResult loop =
      scored("https://a.example/loop", 301, {"Redirect loop detected", "Unresolved redirect (301)"},
             "Critical", "Broken", 20);
  loop.RedirectChain = {{"https://a.example/loop", 301, "/loop2"},
                        {"https://a.example/loop2", 301, "/loop"}};
  loop.RedirectHops = 2;
  loop.RedirectLoop = true;
  loop.StatusText = std::string(spider::kRedirectLoopStatusText);
  loop.RedirectSummary = "301 -> 301 (loop)";

  spider::PageResult dead = detail::deadRecord("https://down.example/");

  spider::PageResult deadAfterHop = detail::deadRecord("https://a.example/away");
  deadAfterHop.RedirectChain = {{"https://a.example/away", 302, "https://down.example/"}};
  deadAfterHop.RedirectHops = 1;

  spider::PageResult parked = scored("https://parked.example/", 200, {"Parked/For-Sale domain"},
                                     "Error", "Dead/Parked", 50);
  parked.IsParked = true;
  parked.ParkedReason = "for sale";

  spider::PageResult linksToBroken = scored(
      "https://a.example/links", 200, {"Broken outbound links (1)"}, "Error", "SEO Issue", 88);
  linksToBroken.ExternalURLs = {"https://gone.example/"};
  linksToBroken.ExternalLinks = 1;
  linksToBroken.BrokenOutboundURLs = {"https://gone.example/"};
  linksToBroken.BrokenOutbound = 1;

  spider::PageResult noindexAfterHop =
      withHop(scored("https://a.example/hidden", 200,
                     {"Single redirect (1 hop)", "Noindex directive"}, "Info", "Redirect", 87),
              301);
  noindexAfterHop.IsNoindex = true;

  spider::PageResult noindex =
      scored("https://a.example/private", 200, {"Noindex directive"}, "Info", "Noindex", 92);
  noindex.IsNoindex = true;

  spider::PageResult serverError =
      scored("https://a.example/busy", 503, {"Server error (503)"}, "Critical", "Broken", 40);
  serverError.StatusText = "Service Unavailable";

  constexpr bool o = false, X = true;
  // Filters: Broken, Redirects, SEO Issues, Noindex, Dead/Parked. Totals: Live, Redirects,
  // ClientErrors, ServerErrors, DeadOrParked, WithIssues. CSV: broken links, redirect chains.
  // clang-format off
  return {
      {"clean 200",             clean,           {o, o, o, o, o}, {1, 0, 0, 0, 0, 0}, {o, o}, "OK",          {}},
      {"200 after a hop",       redirected,      {o, X, X, o, o}, {1, 1, 0, 0, 0, 1}, {o, X}, "Redirect",    {"redirects"}},
      {"404 after a hop",       goneAfterHop,    {X, X, X, o, o}, {0, 0, 1, 0, 0, 1}, {X, X}, "Broken",      {"broken"}},
      {"304 without a hop",     notModified,     {o, X, X, o, o}, {0, 1, 0, 0, 0, 1}, {o, o}, "Redirect",    {"redirects"}},
      {"redirect loop",         loop,            {X, X, X, o, o}, {0, 1, 0, 0, 0, 1}, {X, X}, "Broken",      {"broken"}},
      {"dead after a hop",      deadAfterHop,    {o, X, X, o, X}, {0, 0, 0, 0, 1, 1}, {X, X}, "Dead/Parked", {"dead"}},
      {"dead",                  dead,            {o, o, X, o, X}, {0, 0, 0, 0, 1, 1}, {X, o}, "Dead/Parked", {"dead"}},
      {"parked 200",            parked,          {o, o, X, o, X}, {1, 0, 0, 0, 1, 1}, {o, o}, "Dead/Parked", {"dead"}},
      {"200 linking to a 404",  linksToBroken,   {o, o, X, o, o}, {1, 0, 0, 0, 0, 1}, {X, o}, "SEO Issue",   {"broken", "seo"}},
      {"noindex after a hop",   noindexAfterHop, {o, X, X, X, o}, {1, 1, 0, 0, 0, 1}, {o, X}, "Redirect",    {"redirects", "noindex"}},
      {"noindex 200",           noindex,         {o, o, X, X, o}, {1, 0, 0, 0, 0, 1}, {o, o}, "Noindex",     {"noindex"}},
      {"503",                   serverError,     {X, o, X, o, o}, {0, 0, 0, 1, 0, 1}, {X, o}, "Broken",      {"broken"}},
  };
  // clang-format on
}

}  // namespace testsupport
