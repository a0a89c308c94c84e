/*
 * Table-driven checks of the ASCII trimming, lower-casing and case-blind comparison helpers. Each
 * test walks rows of inputs with their expected results, and its failure message prints the
 * inputs. The rows concentrate on the edges: empty text, bytes next to the letter ranges and
 * non-ASCII bytes.
 */
#include "spider/base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace spider {
namespace {

TEST(TrimASCIISpace, RemovesASCIIWhiteSpaceAtBothEnds) {
  struct row {
    std::string in, want;
  };
  // The last row passes an explicit length of 3, since building a std::string from the bare
  // literal would stop at its leading NUL and yield an empty string.
  const row rows[] = {
      {"", ""},
      {" \t\n\r\v\f", ""},
      {"  User-agent: *\r\n", "User-agent: *"},
      {"a b", "a b"},
      {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},  // no-break space is not ASCII
      {std::string("\0x\0", 3), std::string("\0x\0", 3)},
  };
  for (const row& r : rows) {
    EXPECT_EQ(TrimASCIISpace(r.in), r.want) << "[" << r.in << "]";
  }
}

TEST(LowerASCII, LowersOnlyASCIILetters) {
  struct row {
    std::string in, want;
  };
  const row rows[] = {
      {"", ""},
      {"Text/HTML; Charset=UTF-8", "text/html; charset=utf-8"},
      {"@[`{AZaz09", "@[`{azaz09"},
      {"J\xc3\x9cRGEN", "j\xc3\x9crgen"},  // the non-ASCII letter keeps its bytes
  };
  for (const row& r : rows) {
    EXPECT_EQ(LowerASCII(r.in), r.want) << r.in;
  }
}

TEST(IgnoreCaseASCII, FoldsOnlyASCIILettersOnBothSides) {
  struct row {
    std::string a, b;
    bool equal, aStartsWithB;
  };
  const row rows[] = {
      {"", "", true, true},
      {"HTTPS", "https", true, true},
      {"https", "HTTPS", true, true},
      {"Content-Type", "content-TYPE", true, true},
      {"http://x", "HTTP://", false, true},
      {"http", "https", false, false},
      {"@[`{", "`{@[", false, false},          // neighbours of the letter ranges never fold
      {"@", "`", false, false},                // 0x40 and 0x60 differ only in bit 5
      {"JÃRGEN", "jÃ¼rgen", false, false},  // non-ASCII letters compare as bytes
      {"JÃRGEN", "jÃrgen", true, true},
      {"ab", "abc", false, false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(EqualsIgnoreCaseASCII(r.a, r.b), r.equal) << r.a << " / " << r.b;
    EXPECT_EQ(EqualsIgnoreCaseASCII(r.b, r.a), r.equal) << r.b << " / " << r.a;
    EXPECT_EQ(StartsWithIgnoreCaseASCII(r.a, r.b), r.aStartsWithB) << r.a << " / " << r.b;
  }
}

}  // namespace
}  // namespace spider
