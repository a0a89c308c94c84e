// Settings for crawls of loopback sites.
#pragma once

#include <string>
#include <string_view>

#include "spider/base/settings.h"

namespace testsupport {

// A crawl in `mode` without pacing, retries, or robots and sitemap fetches unless a test
// turns them on: four workers, no URL cap, five-second timeouts.
inline spider::Settings QuickCrawl(std::string_view mode) {
  spider::Settings s;
  s.Mode = std::string(mode);
  s.Workers = 4;
  s.CPULimitPct = 100;
  s.MaxURLs = 0;
  s.TimeoutSec = 5;
  s.Retries = 0;
  s.RespectRobots = false;
  s.AutoSitemap = false;
  return s;
}

}  // namespace testsupport
