#include <gtest/gtest.h>

#include "apperr/codes.h"
#include "spider/base/secret_store.h"

namespace spider {
namespace {

TEST(SecretStore, DpapiRoundTripHidesTheSecret) {
  ASSERT_TRUE(CanProtectSecrets());
  const std::string secrets[] = {"s3cret-Pa55", "", "p\xC3\xA4ss w\xC3\xB6rd:;\"\\"};
  for (const std::string& secret : secrets) {
    auto stored = ProtectSecret(secret);
    ASSERT_TRUE(stored) << stored.error().Text();
    if (!secret.empty()) {
      EXPECT_EQ(stored->find(secret), std::string::npos);
      auto raw = DecodeBase64(*stored);
      ASSERT_TRUE(raw);
      EXPECT_EQ(raw->find(secret), std::string::npos) << "the blob holds the secret in the clear";
    }
    auto back = UnprotectSecret(*stored);
    ASSERT_TRUE(back) << back.error().Text();
    EXPECT_EQ(*back, secret);
  }
}

// Text that never came from ProtectSecret does not unprotect into a password.
TEST(SecretStore, ForeignTextIsRefused) {
  for (const std::string& text :
       {std::string("not base64!"), EncodeBase64("plain text, never protected")}) {
    auto back = UnprotectSecret(text);
    ASSERT_FALSE(back) << text;
    EXPECT_EQ(back.error().Code, apperr::kProtectPassword) << back.error().Text();
  }
}

TEST(Base64, RoundTrips) {
  EXPECT_EQ(EncodeBase64("foob"), "Zm9vYg==");
  auto back = DecodeBase64("Zm9vYg==");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "foob");
}

}  // namespace
}  // namespace spider
