/*
 * Runs tables of accepted and refused headers through CheckHeader and ParseHeaderLine. For
 * refusals the tests also look at the error text: it must start with the error code, and separate
 * checks make sure that it stays on one line and does not reveal the value.
 */
#include "spider/base/request_header.h"

#include <gtest/gtest.h>

namespace spider {
namespace {

using namespace std::string_literals;

TEST(CheckHeader, RefusesControlCharactersAndBadNames) {
  struct row {
    std::string name, value;
    bool ok;
  };
  // The s suffix on the NUL row keeps the text after the NUL; a plain literal would end at \"Bot\"
  // and be accepted.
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
    std::optional<std::string> err = CheckHeader(r.name, r.value);
    EXPECT_EQ(!err.has_value(), r.ok) << "[" << r.name << "] [" << r.value << "]";
    if (err) {
      EXPECT_TRUE(err->starts_with("LL-E131: ")) << *err;
      // The row with CR LF inside the name shows that the error does not copy such a name.
      EXPECT_EQ(err->find_first_of("\r\n"), std::string::npos) << *err;
    }
  }
}

TEST(ParseHeaderLine, SplitsTrimsAndRefusesClientHeaders) {
  struct row {
    std::string line;
    bool ok;
    HeaderLine want;
  };
  // Refused rows leave want empty, as it is compared only when ok is true.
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
    // Must be an ASSERT: the branches below read the value or the error, and each exists only in
    // the matching state.
    ASSERT_EQ(got.has_value(), r.ok) << r.line;
    if (r.ok) {
      EXPECT_EQ(*got, r.want) << r.line;
    } else {
      EXPECT_TRUE(got.error().starts_with("LL-E131: ")) << got.error();
    }
  }
}

TEST(ParseHeaderLine, ErrorNeverQuotesTheValue) {
  // Trimming leaves the CR LF at the end, so the value is refused and the error has a secret it
  // could leak.
  auto got = ParseHeaderLine("Cookie: session=s3cr3t\r\n");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().find("s3cr3t"), std::string::npos) << got.error();
  EXPECT_NE(got.error().find("Cookie"), std::string::npos) << got.error();
}

}  // namespace
}  // namespace spider
