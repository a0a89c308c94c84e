// A deterministic audit of `n` made-up pages of one https site, for report tests and
// benchmarks: every status class, redirect chains and a loop, broken targets linked
// from other pages, duplicate and missing titles, slow and fast answers, all scored.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "spider/audit/scoring.h"
#include "spider/base/types.h"

namespace testsupport {

// Depends on the index alone, so a page can link to another one that has not been built yet.
inline std::string GeneratedURL(std::size_t i) {
  return "https://shop.example.test/page/" + std::to_string(i);
}

inline std::vector<spider::PageResult> GeneratedRun(std::size_t n) {
  std::vector<spider::PageResult> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    spider::PageResult r;
    r.InputURL = GeneratedURL(i);
    r.FinalURL = r.InputURL;
    r.Host = "shop.example.test";
    r.Depth = static_cast<std::int64_t>(i % 7);
    r.Mode = "site";
    r.CheckedAt = "2026-12-22T10:00:00Z";
    r.ResponseMS = static_cast<std::int64_t>((i * 37) % 3000 + 20);
    if (i % 61 == 5) {
      r.IsDead = true;
      r.ErrorCode = "TIMEOUT";
      r.ErrorMsg = "timed out after 12 s";
      r.ResponseMS = 12000;
      spider::ScorePage(r);
      out.push_back(std::move(r));
      continue;
    }
    r.StatusCode = 200;
    r.StatusText = "OK";
    if (i % 50 == 7) r.StatusCode = 404, r.StatusText = "Not Found";
    if (i % 97 == 3) r.StatusCode = 503, r.StatusText = "Service Unavailable";
    if (i % 23 == 4) {
      const std::size_t hops = 1 + i % 3;
      for (std::size_t h = 0; h < hops; ++h) {
        const std::string from = h == 0 ? r.InputURL : r.InputURL + "/step" + std::to_string(h);
        r.RedirectChain.push_back({from, 301, r.InputURL + "/step" + std::to_string(h + 1)});
      }
      r.FinalURL = r.InputURL + "/step" + std::to_string(hops);
      r.RedirectSummary = std::to_string(hops) + " hops";
    }
    if (i % 211 == 9) {
      r.RedirectChain = {{r.InputURL, 301, r.InputURL + "/a"},
                         {r.InputURL + "/a", 301, r.InputURL}};
      r.RedirectLoop = true;
      r.StatusCode = 301;
      r.StatusText = "Redirect Loop";
      r.RedirectSummary = "loop";
    }
    r.ContentType = "text/html; charset=utf-8";
    r.SizeBytes = static_cast<std::int64_t>(4000 + (i * 131) % 60000);
    if (r.StatusCode == 200) {
      if (i % 13 != 0) r.Title = "Product " + std::to_string(i) + " \xE2\x80\x94 Marrowby Bakery";
      if (i % 40 == 1) r.Title = "Seasonal bread", r.DuplicateTitle = true;
      r.TitleLen = static_cast<std::int64_t>(r.Title.size());
      r.MetaDesc = i % 9 == 0 ? "" : "Fresh bread and cakes, item " + std::to_string(i);
      if (i % 45 == 2) r.MetaDesc = "Our bakery", r.DuplicateMeta = true;
      r.MetaDescLen = static_cast<std::int64_t>(r.MetaDesc.size());
      r.H1 = i % 17 == 0 ? "" : "Product " + std::to_string(i);
      r.H1Count = r.H1.empty() ? 0 : 1;
      r.Canonical = r.FinalURL;
      r.CanonicalStatus = "self";
      r.WordCount = static_cast<std::int64_t>(150 + i % 900);
      r.ImagesTotal = static_cast<std::int64_t>(i % 6);
      r.MissingAltCount = i % 11 == 0 ? r.ImagesTotal : 0;
      r.InternalURLs = {GeneratedURL((i + 1) % n), GeneratedURL((i * 7 + 3) % n)};
      if (i % 50 == 8 || i % 50 == 9) r.BrokenOutboundURLs.push_back(GeneratedURL(i - i % 50 + 7));
    }
    r.SSLValid = true;
    r.SSLExpiryDays = 45;
    spider::SyncCounts(r);
    spider::ScorePage(r);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace testsupport
