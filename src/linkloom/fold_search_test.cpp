/*
 * Checks case folding on ASCII, accented, Greek and invalid input, including folds that change the
 * byte length.
 */
#include "linkloom/fold_search.h"

#include <gtest/gtest.h>

namespace linkloom {
namespace {

TEST(FoldSearch, CaseFolded) {
  struct Row {
    const char* in;
    const char* want;
  };
  // Literals are split where a letter such as b or e follows an escape, since \x would take it as
  // another hex digit.
  const Row rows[] = {
      {"", ""},
      {"Hello WORLD 404", "hello world 404"},
      {"HTTPS://WWW.EXAMPLE.COM/@AZ[`az{~?Q=1", "https://www.example.com/@az[`az{~?q=1"},
      {"\xC3\x9C"
       "ber",
       "\xC3\xBC"
       "ber"},  // Über
      {"Stra\xC3\x9F"
       "e",
       "strasse"},                                               // Straße, full fold
      {"\xCE\xA3\xCE\x9F\xCE\xA6", "\xCF\x83\xCE\xBF\xCF\x86"},  // ΣΟΦ
      {"\xE2\x84\xAA"
       "elvin",
       "kelvin"},                          // Kelvin sign
      {"bad \xFF byte", "bad \xFF byte"},  // not UTF-8: kept
  };
  for (const Row& row : rows)
    EXPECT_EQ(caseFolded(row.in), row.want) << row.in;
}

}  // namespace
}  // namespace linkloom
