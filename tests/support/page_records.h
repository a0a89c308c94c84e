// Page records for tests that need results without a crawl: a page with a status, and a
// dead page.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "spider/base/types.h"

namespace testsupport {

// A record of `url` (audited and final) answering `status`.
inline spider::PageResult page(std::string url, std::int64_t status) {
  spider::PageResult r;
  r.InputURL = url;
  r.FinalURL = url;
  r.StatusCode = status;
  return r;
}

// A record of `url` that could not be fetched.
inline spider::PageResult dead(std::string url) {
  spider::PageResult r = page(std::move(url), 0);
  r.IsDead = true;
  return r;
}

}  // namespace testsupport
