#include "linkloom/fold_search.h"

#include <gtest/gtest.h>

namespace linkloom {
namespace {

TEST(FoldSearch, CaseFolded) {
  struct Row {
    const char* in;
    const char* want;
  };
  const Row rows[] = {
      {"", ""},
      {"Hello WORLD 404", "hello world 404"},
      {"\xC3\x9C" "ber", "\xC3\xBC" "ber"},              // Über
      {"Stra\xC3\x9F" "e", "strasse"},                  // Straße, full fold
      {"\xCE\xA3\xCE\x9F\xCE\xA6", "\xCF\x83\xCE\xBF\xCF\x86"},  // ΣΟΦ
      {"\xE2\x84\xAA" "elvin", "kelvin"},               // Kelvin sign
      {"bad \xFF byte", "bad \xFF byte"},               // not UTF-8: kept
  };
  for (const Row& row : rows)
    EXPECT_EQ(caseFolded(row.in), row.want) << row.in;
}

TEST(FoldSearch, FindsUnderFolding) {
  struct Row {
    const char* needle;
    const char* text;
    bool want;
  };
  const Row rows[] = {
      {"", "anything", true},
      {"abc", "", false},
      {"abc", "xxABCxx", true},
      {"abc", "ab", false},
      {"aab", "aaaab", true},                      // restart after a partial match
      {"ab", "AaAb", true},                        // candidates of both cases in turn
      {"b", "xxxxB", true},                        // match at the very end
      {"cd", "abc", false},                        // needle would run past the end
      {"/page", "https://A.EXAMPLE/Page?x", true},
      {"\xC3\xBC" "ber", "\xC3\x9C" "ber uns", true},  // über in Über uns
      {"\xC3\xBC" "ber", "ueber", false},
      {"strasse", "Hauptstra\xC3\x9F" "e 1", true},     // ASCII needle, folded text
      {"kelvin", "\xE2\x84\xAA" "ELVIN", true},
      {"\xCF\x83", "ABC", false},                  // non-ASCII needle, ASCII text
      {"caf\xC3\xA9", "CAF\xC3\x89 noir", true},   // CAFÉ
  };
  for (const Row& row : rows) {
    foldedFinder f(caseFolded(row.needle));
    EXPECT_EQ(f.foundIn(row.text), row.want) << row.needle << " in " << row.text;
  }
}

}  // namespace
}  // namespace linkloom
