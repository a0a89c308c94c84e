#include "spider/base/secret_store.h"

#include <gtest/gtest.h>

#include "apperr/codes.h"

namespace spider {
namespace {

using namespace std::string_literals;

TEST(Base64, RoundTripsAndRefusesOtherText) {
  struct row {
    std::string bytes, text;
  };
  const row rows[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"stager:s3cret-Pa55", "c3RhZ2VyOnMzY3JldC1QYTU1"},
      {"\0\xff\x10"s, "AP8Q"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(EncodeBase64(r.bytes), r.text);
    auto back = DecodeBase64(r.text);
    ASSERT_TRUE(back) << r.text;
    EXPECT_EQ(*back, r.bytes);
  }
  for (const char* bad : {"Zg=", "Zg=a", "Z===", "Zm9v!A==", "=Zm9", "Zg==Zg=="}) {
    auto got = DecodeBase64(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().Text(),
              "LL-E134: Could not protect or unprotect the stored password. "
              "(not base64 text)");
  }
}

// Without a protected store a secret is never stored, not even obscured.
TEST(SecretStore, PosixHasNoProtectedStore) {
  EXPECT_FALSE(CanProtectSecrets());
  auto p = ProtectSecret("s3cret");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Code, apperr::kProtectPassword) << p.error().Text();
  EXPECT_EQ(p.error().Text().find("s3cret"), std::string::npos) << p.error().Text();
  auto u = UnprotectSecret("c2VjcmV0");
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().Code, apperr::kProtectPassword) << u.error().Text();
}

}  // namespace
}  // namespace spider
