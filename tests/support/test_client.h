// The HTTP client a network test works with.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "spider/base/settings.h"
#include "spider/net/http.h"

namespace testsupport {

// A client made from `s`; a refused setting fails the test and gives no client.
inline std::unique_ptr<spider::HttpClient> MakeTestClient(const spider::Settings& s) {
  auto c = spider::NewHTTPClient(s);
  EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().Text());
  return c ? std::move(*c) : nullptr;
}

}  // namespace testsupport
