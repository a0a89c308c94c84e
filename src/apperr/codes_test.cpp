#include "apperr/codes.h"

#include <gtest/gtest.h>

#include <string>

namespace apperr {
namespace {

struct Row {
  std::string in;
  std::string want;
};

TEST(Format, CataloguedUnknownAndEmptyCodes) {
  const Row rows[] = {
      {"LL-E104", "LL-E104: Could not create the results folder."},
      {"LL-E101", "LL-E101: Please enter at least one URL or domain to audit."},
      {"LL-E103", "LL-E103: No valid URLs or domains were found in your input."},
      {"LL-E403", "LL-E403: Could not parse sitemap XML."},
      {"LL-E420", "LL-E420: Sitemap limit reached; further sitemaps were not read."},
      {"", ""},
      {"LL-E999", "LL-E999: Unexpected error. Please check logs or contact support."},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Format(r.in), r.want) << "code " << r.in;
}

// Checks the code prefix, one word and the final full stop, which leaves the rest of the wording
// free to change.
TEST(Format, SaveSettingsMessageIsASentence) {
  std::string text = Format(kSaveSettings);
  EXPECT_EQ(text.rfind("LL-E105: ", 0), 0u);
  EXPECT_NE(text.find("settings"), std::string::npos);
  EXPECT_EQ(text.back(), '.');
}

// The shown text of a failure with a reason is the catalogue's line and the reason in
// parentheses; the code stays apart for callers that act on it.
TEST(WithReason, TextIsTheCatalogueLineAndTheReason) {
  struct row {
    std::string_view code;
    std::string reason, want;
  };
  const row rows[] = {
      {kInvalidHeader, "a header needs a name",
       "LL-E131: Invalid request header. (a header needs a name)"},
      {kReadFile, "", "LL-E102: Could not read the selected file."},
      {kReadFile, "list.txt", "LL-E102: Could not read the selected file. (list.txt)"},
      {"LL-E999", "why", "LL-E999: Unexpected error. Please check logs or contact support. (why)"},
  };
  for (const row& r : rows) {
    const Error e = WithReason(r.code, r.reason);
    EXPECT_EQ(e.Code, r.code);
    EXPECT_EQ(e.Text(), r.want);
  }
}

TEST(ErrorText, CodeAndDetailEachMayBeMissing) {
  EXPECT_EQ((Error{"LL-E103", "no valid URLs"}).Text(), "LL-E103: no valid URLs");
  EXPECT_EQ((Error{"LL-E102", ""}).Text(), "LL-E102");
  EXPECT_EQ((Error{"", "The following argument was not expected: -x"}).Text(),
            "The following argument was not expected: -x");
}

TEST(Mask, TokensAndSecretWords) {
  // The separator after a keyword is replaced too, so "Bearer abc.def" becomes
  // "Bearer=[REDACTED]". "tokens: 5" stays because the s is no separator, and a quoted value stays
  // because a value cannot begin with a quote. The \xFF literal is split since a hex escape would
  // also take the c and d that follow.
  const Row rows[] = {
      {"key ABCD-1234-EFGH-5678 used", "key ABCD-****-****-5678 used"},
      {"key abcd-1234-efgh-5678 used", "key abcd-1234-efgh-5678 used"},
      {"AAAA-BBBB-CCCC-DDDD and WWWW-XXXX-YYYY-ZZZZ",
       "AAAA-****-****-DDDD and WWWW-****-****-ZZZZ"},
      {"XABCD-1234-EFGH-5678", "XABCD-****-****-5678"},
      {"Authorization: Bearer abc.def", "Authorization: Bearer=[REDACTED]"},
      {"password=hunter2;next=1", "password=[REDACTED];next=1"},
      {"token: \"quoted\"", "token: \"quoted\""},
      {"apikey = k123,rest", "apikey=[REDACTED],rest"},
      {"mytoken=abc def", "mytoken=[REDACTED] def"},
      {"tokens: 5", "tokens: 5"},
      {"PASSWORD=x", "PASSWORD=[REDACTED]"},
      {"api_key:\tv", "api_key=[REDACTED]"},
      {"  nothing to hide \n", "nothing to hide"},
      {"\xC2\xA0 padded\xE3\x80\x80", "padded"},
      {"secret=ab\xFF"
       "cd tail",
       "secret=[REDACTED] tail"},
      {"", ""},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Mask(r.in), r.want) << "input " << r.in;
}

TEST(Mask, LongInputsAreHandledWhole) {
  std::string big(64 * 1024, 'A');
  EXPECT_EQ(Mask(big), big);
  std::string manyTokens;
  for (int i = 0; i < 3000; ++i)
    manyTokens += "ABCD-1234-EFGH-5678 ";
  std::string masked = Mask(manyTokens);
  EXPECT_EQ(masked.find("1234"), std::string::npos);
  // Masking keeps each token's length, so only the trailing blank is trimmed: 3000 * 20 = 60000
  // bytes become 59999.
  EXPECT_EQ(masked.size(), manyTokens.size() - 1);
  std::string longSecret = "password=" + std::string(64 * 1024, 'x') + " end";
  EXPECT_EQ(Mask(longSecret), "password=[REDACTED] end");
}

}  // namespace
}  // namespace apperr
