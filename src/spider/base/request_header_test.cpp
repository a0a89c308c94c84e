#include "spider/base/request_header.h"

#include <gtest/gtest.h>

#include "apperr/codes.h"

namespace spider {
namespace {

using namespace std::string_literals;

TEST(CheckHeader, RefusesControlCharactersAndBadNames) {
  struct row {
    std::string name, value;
    bool ok;
  };
  const row rows[] = {
      {"User-Agent", "Bot/1.0 (+https://example.com/bot)", true},
      {"X-Token", "a\tb", true},
      {"X-Token", "", true},
      {"User-Agent", "Bot\r\nX-Injected: 1", false},
      {"User-Agent", "Bot\nX-Injected: 1", false},
      {"User-Agent", "Bot\r", false},
      {"User-Agent", "Bot\0tail"s, false},
      {"User-Agent", "Bot\x7f", false},
      {"User-Agent", "Bot\x1b[31m", false},
      {"", "x", false},
      {"X Token", "x", false},
      {"X-Token:", "x", false},
      {"X-\r\nToken", "x", false},
  };
  for (const row& r : rows) {
    auto checked = CheckHeader(r.name, r.value);
    EXPECT_EQ(checked.has_value(), r.ok) << "[" << r.name << "] [" << r.value << "]";
    if (!checked) {
      const std::string text = checked.error().Text();
      EXPECT_EQ(checked.error().Code, apperr::kInvalidHeader) << text;
      EXPECT_TRUE(text.starts_with("LL-E131: Invalid request header. (")) << text;
      EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    }
  }
}

TEST(ParseHeaderLine, SplitsTrimsAndRefusesClientHeaders) {
  struct row {
    std::string line;
    bool ok;
    HeaderLine want;
  };
  const row rows[] = {
      {"X-Staging-Token: abc123", true, {"X-Staging-Token", "abc123"}},
      {"  Cookie :  a=1; b=2  ", true, {"Cookie", "a=1; b=2"}},
      {"X-Empty:", true, {"X-Empty", ""}},
      {"X-Time: 12:30", true, {"X-Time", "12:30"}},
      {"no colon here", false, {}},
      {": value", false, {}},
      {"Host: evil.example", false, {}},
      {"content-length: 0", false, {}},
      {"X-A: 1\r\nX-B: 2", false, {}},
  };
  for (const row& r : rows) {
    auto got = ParseHeaderLine(r.line);
    ASSERT_EQ(got.has_value(), r.ok) << r.line;
    if (r.ok) {
      EXPECT_EQ(*got, r.want) << r.line;
    } else {
      EXPECT_EQ(got.error().Code, apperr::kInvalidHeader) << got.error().Text();
    }
  }
}

TEST(ParseHeaderLine, ErrorNeverQuotesTheValue) {
  auto got = ParseHeaderLine("Cookie: session=s3cr3t\r\n");
  ASSERT_FALSE(got);
  const std::string text = got.error().Text();
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
  EXPECT_NE(text.find("Cookie"), std::string::npos) << text;
}

TEST(CheckProxyURL, TakesTheClientsProxyKindsAndNeverQuotesTheSetting) {
  struct row {
    std::string proxy;
    bool ok;
  };
  const row rows[] = {
      {"", true},
      {" \t ", true},
      {"http://127.0.0.1:3128", true},
      {"  http://proxy.example:8080/ ", true},
      {"HTTPS://proxy.example", true},
      {"https://proxy.example:443", true},
      {"socks5://127.0.0.1:1080", true},
      {"socks5h://localhost:1080", true},
      {"http://[::1]:3128", true},
      {"http://user:s3cret@proxy.example:3128", true},
      {"socks5://user@127.0.0.1:1080", true},
      {"ftp://proxy.example:21", false},
      {"file:///etc/passwd", false},
      {"socks4://127.0.0.1:1080", false},
      {"proxy.example:3128", false},
      {"127.0.0.1:3128", false},
      {"://proxy.example", false},
      {"http://", false},
      {"http:///path", false},
      {"http://:3128", false},
      {"http://user:s3cret@", false},
      {"http://user:s3cret@:8080", false},
      {"http://[::1", false},
      {"http://[]:1", false},
      {"http://[::1]x", false},
      {"http://h:12x", false},
      {"http://h:", false},
      {"http://h:0", false},
      {"http://h:65536", false},
      {"http://bad host:1", false},
      {"http://user:s3 cret@proxy.example", false},
      {"http://proxy.example\r\nX-Injected: 1", false},
      {"http://pro\0xy.example"s, false},
      {"http://user:s3cret\x7f@proxy.example", false},
      {"http://user:s3cret@bad\tproxy", false},
  };
  for (const row& r : rows) {
    auto checked = CheckProxyURL(r.proxy);
    EXPECT_EQ(checked.has_value(), r.ok) << "[" << r.proxy << "]";
    if (!checked) {
      EXPECT_EQ(checked.error().Code, apperr::kInvalidProxy);
      EXPECT_EQ(checked.error().Text(), "LL-E402: invalid proxy URL");
      EXPECT_EQ(checked.error().Text().find("s3cret"), std::string::npos);
    }
  }
}

TEST(MaskedHeaderLine, KeepsTheNameOnly) {
  struct row {
    const char* line;
    const char* want;
  };
  const row rows[] = {
      {"Authorization: Bearer abc.def", "Authorization: [REDACTED]"},
      {" Cookie :session=s3cr3t; x=1", "Cookie: [REDACTED]"},
      {"X-Empty:", "X-Empty: [REDACTED]"},
      {"no colon s3cr3t", "[REDACTED]"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(MaskedHeaderLine(r.line), r.want) << r.line;
  }
}

}  // namespace
}  // namespace spider
