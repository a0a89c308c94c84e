// The HTTP client a network test works with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "spider/base/settings.h"
#include "spider/net/http.h"

namespace testsupport {

// A client made from `s`; a refused setting fails the test and gives no client.
inline std::unique_ptr<spider::HTTPClient> MakeTestClient(const spider::Settings& s) {
  auto c = spider::NewHTTPClient(s);
  EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().Text());
  return c ? std::move(*c) : nullptr;
}

// The user agent that the fetch tests send and name in their robots.txt files.
inline constexpr const char* kTestAgent = "LinkloomTest/1.0";

// A client that gives up after `timeoutSec` and never retries, so that a test of a failure
// sees the first answer.
inline std::unique_ptr<spider::HTTPClient> MakeNoRetryClient(std::int64_t timeoutSec = 3) {
  spider::Settings s;
  s.TimeoutSec = timeoutSec;
  s.Retries = 0;
  return MakeTestClient(s);
}

}  // namespace testsupport
