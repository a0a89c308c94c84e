#include "spider/html/htmltext.h"

#include <gtest/gtest.h>

#include <string>

namespace spider {
namespace {

// U+FFFD, the character a browser shows for each invalid piece.
#define R "\xEF\xBF\xBD"

TEST(RepairUTF8, EachInvalidPieceBecomesAReplacementCharacter) {
  struct row {
    std::string in, out;
  } rows[] = {
      {"plain text", "plain text"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" R "b"},
      {"a\xFF\xFE\x80"
       "b",
       "a" R R R "b"},
      {"a\xE2\x82"
       "b",
       "a" R "b"},  // truncated sequence: one piece
      {"\xC3\xA9\xFF\xC3\xA9", "\xC3\xA9" R "\xC3\xA9"},
      {"x\xED\xA0\x80y\xC0\xAF", "x" R R R "y" R R},  // surrogate, overlong
      {"\xFF", R},
  };
  for (const row& r : rows) {
    std::string storage;
    EXPECT_EQ(repairUTF8(r.in, storage), r.out) << testing::PrintToString(r.in);
  }
}

// The long rows have more than sixteen bytes, so with SSE2 they switch between whole blocks and
// the byte loop, and a gap has to survive the change.
TEST(CollapseWS, JoinsPiecesWithSingleSpaces) {
  struct row {
    std::string in, out;
  } rows[] = {
      {"", ""},
      {"   ", ""},
      {"  Hello \n\t World  ", "Hello World"},
      {"a\xC2\xA0\xC2\xA0"
       "b",
       "a b"},
      {"a\xE2\x80\x83"
       "b\xE2\x80\xA9"
       "c",
       "a b c"},  // em space, paragraph separator
      {"a\xE2\x80\x8B"
       "b",
       "a\xE2\x80\x8B"
       "b"},  // zero-width space is not white space
      // Sixteen-byte blocks that pass whole, blocks with runs of white space or a
      // multi-byte character, and short tails, one after another.
      {"sixteen byte run  then  double\t\tspaces, caf\xC3\xA9 in a block, and a  tail",
       "sixteen byte run then double spaces, caf\xC3\xA9 in a block, and a tail"},
      {"  \n  leading blanks before a long enough block of words  ",
       "leading blanks before a long enough block of words"},
  };
  for (const row& r : rows)
    EXPECT_EQ(collapseWS(r.in), r.out) << testing::PrintToString(r.in);
}

// Apostrophe, hyphen and full stop separate like any other non-word character, so "3.14" is the
// two runs "3" and "14".
TEST(CountWords, RunsOfLettersAndDigits) {
  struct row {
    std::string in;
    std::int64_t words;
  } rows[] = {
      {"", 0},
      {"one two  three", 3},
      {"don't", 2},
      {"e-mail", 2},
      {"3.14", 2},
      {"na\xC3\xAFve caf\xC3\xA9", 2},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 1},  // CJK letters form one run
      {"\xD9\xA1\xD9\xA2 \xD9\xA3", 2},             // Arabic-Indic digits
      {"x\xC2\xB2y", 2},                            // superscript two is not a decimal digit
      {"a\xFF"
       "b",
       2},  // invalid byte separates
      {"\xE2\x80\x94 -- !!", 0},
  };
  for (const row& r : rows)
    EXPECT_EQ(countWords(r.in), r.words) << testing::PrintToString(r.in);
}

// Feeding the text in two pieces must give the same bytes as feeding it whole, which holds only if
// gap carries white space over the split.
TEST(AppendCollapsed, EqualsCollapseWSCutAtTheCapInAnyPieces) {
  const std::string inputs[] = {"",
                                "  a  b  ",
                                "word \xC2\xA0 \xE2\x80\x94 ok",
                                "x\xC3\xA9y z",
                                std::string(50, 'a') + "  " + std::string(50, 'b'),
                                "one two  three\t\tfour five six seven \xC3\xA9ight nine ten"};
  for (const std::string& in : inputs) {
    // Caps 51 and 52 aim at the row of fifty "a", two spaces and fifty "b": 51 ends just after the
    // joining space, and 52 takes in the first "b". 1000 is longer than any input, so nothing is
    // cut.
    for (std::size_t cap : {0, 1, 3, 51, 52, 1000}) {
      const std::string want = collapseWS(in).substr(0, cap);
      std::string whole;
      bool gap = false;
      appendCollapsed(in, gap, cap, whole);
      EXPECT_EQ(whole, want) << testing::PrintToString(in) << " cap " << cap;
      for (std::size_t split = 0; split <= in.size(); ++split) {
        std::string pieces;
        // The call before may have left gap true, as the trailing blanks of "  a  b  " do, and a
        // new output has to start with it false.
        gap = false;
        appendCollapsed(std::string_view(in).substr(0, split), gap, cap, pieces);
        appendCollapsed(std::string_view(in).substr(split), gap, cap, pieces);
        // A split inside a multi-byte character leaves two halves that do not decode. C2 A0 would
        // then be copied as two invalid bytes instead of opening a gap, so those results are not
        // compared. The test on split comes first so that in[split] is read only inside the text.
        if (split == 0 || split == in.size() || (in[split] & 0xC0) != 0x80) {
          EXPECT_EQ(pieces, want) << testing::PrintToString(in) << " cap " << cap << " split "
                                  << split;
        }
      }
    }
  }
}

// Matching is by whole token and exact bytes: a different case, a trailing "x" or é, or an invalid
// byte joined to the word makes another token, while no-break and em spaces separate.
TEST(ContainsWord, ExactTokens) {
  struct row {
    std::string list, word;
    bool found;
  } rows[] = {
      {"canonical", "canonical", true},
      {"alternate  canonical", "canonical", true},
      {"\tcanonical\n", "canonical", true},
      {"canonicalx", "canonical", false},
      {"Canonical", "canonical", false},
      {"", "canonical", false},
      {"pre\xC2\xA0load", "load", true},
      {"a\xE2\x80\x83"
       "canonical",
       "canonical", true},
      {"a\vcanonical", "canonical", true},
      {"\xFF canonical", "canonical", true},
      {"x\xFF"
       "canonical",
       "canonical", false},
      {"caf\xC3\xA9 canonical", "canonical", true},
      {"canonical\xC3\xA9", "canonical", false},
  };
  for (const row& r : rows)
    EXPECT_EQ(containsWord(r.list, r.word), r.found) << r.list;
}

}  // namespace

}  // namespace spider
