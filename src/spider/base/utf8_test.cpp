#include "spider/base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace spider {
namespace {

// The code points of text, read character by character.
std::u32string decodeAll(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const UTF8Char c = decodeUTF8(text.substr(i));
    out.push_back(c.CodePoint);
    i += c.Len;
  }
  return out;
}

TEST(DecodeUTF8, AcceptsWellFormedAndReadsTheRestAsInvalidPieces) {
  struct row {
    std::string in;
    std::uint32_t len;
    char32_t cp;
    bool valid;
  } rows[] = {
      {"A", 1, U'A', true},
      {"\xC3\xA9", 2, U'\u00E9', true},
      {"\xE2\x80\x94", 3, U'\u2014', true},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600', true},
      {"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF', true},
      {"\xC0\xAF", 1, kReplacementChar, false},          // overlong "/"
      {"\xE0\x80\xAF", 1, kReplacementChar, false},      // overlong three-byte form
      {"\xED\xA0\x80", 1, kReplacementChar, false},      // surrogate U+D800
      {"\xF4\x90\x80\x80", 1, kReplacementChar, false},  // above U+10FFFF
      {"\xE2\x80", 2, kReplacementChar, false},          // cut after a valid start
      {"\xF0\x9F\x98", 3, kReplacementChar, false},
      {"\xE2\x80"
       "A",
       2, kReplacementChar, false},
      {"\x80", 1, kReplacementChar, false},  // lone continuation byte
      {"\xFF", 1, kReplacementChar, false},
      {"", 0, 0, false},
  };
  for (const row& r : rows) {
    const UTF8Char c = decodeUTF8(r.in);
    EXPECT_EQ(c.Len, r.len) << testing::PrintToString(r.in);
    EXPECT_EQ(c.CodePoint, r.cp) << testing::PrintToString(r.in);
    EXPECT_EQ(c.Valid, r.valid) << testing::PrintToString(r.in);
  }
}

// Each invalid piece is the longest start of a valid sequence, as browsers decode: a cut
// sequence is one U+FFFD, a byte that cannot continue its sequence starts a new piece.
TEST(DecodeUTF8, OneReplacementPerMaximalInvalidPiece) {
  struct row {
    std::string in;
    std::u32string want;
  } rows[] = {
      {"a\xE2\x80"
       "b",
       U"a\uFFFDb"},
      {"\xF0\x9F\x98\xC3\xA9", U"\uFFFD\u00E9"},
      {"\xC0\x80", U"\uFFFD\uFFFD"},
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xE0\xA0\xE0\xA0\x80", U"\uFFFD\u0800"},
      {"\xFF\xFE", U"\uFFFD\uFFFD"},
  };
  for (const row& r : rows)
    EXPECT_EQ(decodeAll(r.in), r.want) << testing::PrintToString(r.in);
}

TEST(ToValidUTF8, EachInvalidPieceBecomesOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  struct row {
    std::string in, want;
    std::size_t prefix;
  } rows[] = {
      {"", "", 0},
      {"plain ascii text that is longer than one block of sixteen", "", 57},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "", 10},
      {"a\xFF"
       "b",
       "a" + r + "b", 1},
      {"/x\xE2\x82", "/x" + r, 2},            // cut sequence: one piece
      {"\xC0\xAF", r + r, 0},                 // overlong form
      {"\xED\xA0\x80z", r + r + r + "z", 0},  // encoded surrogate
      {"ok\x80\x80\xC3\xA9", "ok" + r + r + "\xC3\xA9", 2},
  };
  for (const row& c : rows) {
    EXPECT_EQ(validUTF8Prefix(c.in), c.prefix) << c.in;
    EXPECT_EQ(toValidUTF8(c.in), c.want.empty() ? c.in : c.want) << c.in;
  }
}

TEST(AsciiPrefixLength, StopsAtTheFirstHighByteInAnyBlock) {
  for (std::size_t at = 0; at <= 140; ++at) {
    std::string text(150, 'a');
    text[at] = '\x80';
    EXPECT_EQ(asciiPrefixLength(text), at);
    EXPECT_EQ(asciiPrefixLength(std::string_view(text).substr(0, at)), at);
  }
}

TEST(TrimUnicodeSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct row {
    std::string in, out;
  } rows[] = {
      {"  a b \t\n", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},  // no-break space, ideographic space
      {"\xE2\x80\xA8x\xC2\x85", "x"},  // line separator, next line
      {"\xE1\x9A\x80x\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F", "x"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\x0B\x0C", ""},
      {"x\xFF", "x\xFF"},                  // an invalid byte is not white space
      {"\xA0x\x80\x80", "\xA0x\x80\x80"},  // nor are cut pieces of a wide space
      {"x\xE2\x80\x8B", "x\xE2\x80\x8B"},  // zero-width space is not white space
  };
  for (const row& r : rows)
    EXPECT_EQ(trimUnicodeSpace(r.in), r.out) << testing::PrintToString(r.in);
}

TEST(LowerUnicode, SimpleLowerCaseOfEveryCodePointAndInvalidBytesUnchanged) {
  struct row {
    std::string in, out;
  } rows[] = {
      {"HeLLo", "hello"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},  // ÉTÉ
      {"\xE2\x84\xAA", "k"},                       // Kelvin sign
      {"A\xFF"
       "B",
       "a\xFF"
       "b"},
      {"\xE2\x80"
       "A",
       "\xE2\x80"
       "a"},
      {std::string(70, 'Q') + "\xC3\x9C" + std::string(20, 'Z'),
       std::string(70, 'q') + "\xC3\xBC" + std::string(20, 'z')},
  };
  for (const row& r : rows) {
    EXPECT_EQ(lowerUnicode(r.in), r.out) << testing::PrintToString(r.in);
    std::string appended = "Kept ";
    appendLowerUnicode(r.in, appended);
    EXPECT_EQ(appended, "Kept " + r.out) << testing::PrintToString(r.in);
  }
  EXPECT_TRUE(lowerUnicodeEquals("ROBOTS", "robots"));
  EXPECT_TRUE(lowerUnicodeEquals("LIN\xE2\x84\xAA", "link"));
  EXPECT_FALSE(lowerUnicodeEquals("robot", "robots"));
}

}  // namespace
}  // namespace spider
