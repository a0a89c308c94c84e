#include "linkloom/ui_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace linkloom {
namespace {

TEST(UTF16, RoundTripsAndRefusesNUL) {
  // One, two, three and four byte sequences, each converted in both directions. The literals are
  // split after a hex escape where the next letter would otherwise be read as one more hex digit.
  const std::pair<std::string, std::u16string> rows[] = {
      {"", u""},
      {"Home", u"Home"},
      {"Gr\xc3\xbc\xc3\x9f"
       "e",
       u"Gr\u00fc\u00dfe"},
      {"\xe2\x80\xa6", u"\u2026"},
      {"\xf0\x9f\x94\x97", u"\U0001F517"},
  };
  for (const auto& [utf8, want] : rows) {
    EXPECT_EQ(utf16Of(utf8), want) << utf8;
    EXPECT_EQ(utf8Of(want), utf8) << utf8;
  }
  // The explicit length keeps the NUL inside the string; a plain literal would end at it.
  EXPECT_EQ(utf16Of(std::string("a\0b", 3)), std::nullopt);
  // FF can start no sequence and C3 lacks its second byte, so each becomes U+FFFD while the "a"
  // between them survives.
  EXPECT_EQ(utf16Of("\xff"
                    "a\xc3"),
            u"\ufffda\ufffd");
  EXPECT_EQ(utf8Of(std::u16string(u"ab\0cd", 5)), "ab");
  // The "x" is no hex digit, so the escape ends at D800, a high surrogate without its partner.
  EXPECT_EQ(utf8Of(u"\xd800x"), "\xef\xbf\xbdx");
}

// A cut sequence is one U+FFFD, as a browser shows it; bytes that can start no valid
// sequence (an overlong form, a surrogate) are one U+FFFD each.
TEST(UTF16, OneReplacementPerInvalidPiece) {
  const std::pair<std::string, std::u16string> rows[] = {
      {"a\xe2\x80"
       "b",
       u"a\ufffdb"},
      {"\xf0\x9f\x94"
       "x",
       u"\ufffdx"},
      {"\xc0\xaf", u"\ufffd\ufffd"},
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
  };
  for (const auto& [utf8, want] : rows)
    EXPECT_EQ(utf16Of(utf8), want) << testing::PrintToString(utf8);
}

TEST(NumFromText, ParsesTrimsClampsAndFallsBack) {
  struct row {
    std::string text;
    std::int64_t fallback, lo, hi, want;
  };
  // The lowest 64-bit value is written as a subtraction because its digits without the sign do not
  // fit a signed literal. One step past either limit gives the fallback 7, not the nearer bound.
  const row rows[] = {
      {"  42  ", 7, 1, 100, 42},
      {"", 7, 1, 100, 7},
      {"   ", 7, 1, 100, 7},
      {"abc", 7, 1, 100, 7},
      {"-5", 7, 1, 100, 1},
      {"+5", 7, 1, 100, 5},
      {"500", 7, 1, 100, 100},
      {"1234567890123456789012345", 7, 1, 100, 7},
      {"9223372036854775807", 7, 1, 100, 100},
      {"9223372036854775808", 7, 1, 100, 7},
      {"-9223372036854775808", 7, -9223372036854775807 - 1, 0, -9223372036854775807 - 1},
      {"-9223372036854775809", 7, 1, 100, 7},
      {"4 2", 7, 1, 100, 7},
      {"-", 7, 1, 100, 7},
      {"+-1", 7, 1, 100, 7},
      {"12x", 7, 1, 100, 7},
      {"0x10", 7, 0, 100, 7},
      {"\t8\r\n", 7, 1, 100, 8},
      {"", 500, 1, 100, 500},  // the fallback itself is not clamped
  };
  for (const row& r : rows) {
    EXPECT_EQ(numFromText(r.text, r.fallback, r.lo, r.hi), r.want) << "'" << r.text << "'";
  }
}

TEST(FieldNumber, TakesOnlyAWholeNumberInRange) {
  struct row {
    const char* text;
    std::int64_t hi;
    std::optional<std::int64_t> want;
  };
  constexpr std::int64_t kAny = std::numeric_limits<std::int64_t>::max();
  const row rows[] = {
      {"12", 64, 12},
      {" 64 ", 64, 64},
      {"1", 64, 1},
      {"+7", 64, 7},
      {"12abc", 64, {}},
      {"-3", 64, {}},
      {"0", 64, {}},
      {"65", 64, {}},
      {"", 64, {}},
      {"1.5", 64, {}},
      {"99999999999999999999", kAny, {}},
      {"123456789012", kAny, 123456789012},
  };
  for (const row& r : rows) {
    const auto got = fieldNumber("Workers", r.text, 1, r.hi);
    EXPECT_EQ(got.has_value(), r.want.has_value()) << "'" << r.text << "'";
    if (got && r.want) {
      EXPECT_EQ(*got, *r.want) << "'" << r.text << "'";
    }
  }
  EXPECT_EQ(fieldNumber("Workers", "-3", 1, 64).error(),
            "Not saved: \"Workers\" takes a whole number from 1 to 64.");
  EXPECT_EQ(fieldNumber("Max Crawl Depth", "x", 0, kAny).error(),
            "Not saved: \"Max Crawl Depth\" takes a whole number of 0 or more.");
}

TEST(FitToBuffer, CutsToOneUnitLessThanTheBuffer) {
  struct row {
    std::u16string text;
    int capacity;
    std::u16string want;
  };
  // Wanted texts are built with a length so that the closing NUL is part of the comparison. "abc"
  // needs exactly 4 units, which makes capacity 4 the last one without a cut.
  const row rows[] = {
      {u"abc", 10, std::u16string(u"abc\0", 4)},
      {u"abc", 4, std::u16string(u"abc\0", 4)},
      {u"abcd", 4, std::u16string(u"abc\0", 4)},
      {u"abcd", 1, std::u16string(u"\0", 1)},
      {u"", 1, std::u16string(u"\0", 1)},
      {u"abc", 0, u""},
      {u"abc", -3, u""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(fitToBuffer(r.text, r.capacity), r.want) << r.capacity;
  }
}

TEST(ShellTarget, OpensOnlyWebAddressesAndLocalFolders) {
  const std::pair<std::string, shellTarget> rows[] = {
      {"https://example.com/", shellTarget::web},
      {"HTTP://example.com/a?b=c", shellTarget::web},
      {"https://", shellTarget::refused},
      {"https:///etc", shellTarget::refused},
      {"https://a b", shellTarget::refused},
      {"C:\\Users\\me\\results", shellTarget::folder},
      {"d:/logs", shellTarget::folder},
      {"file:///C:/Windows/notepad.exe", shellTarget::refused},
      {"ms-settings:privacy", shellTarget::refused},
      {"javascript:alert(1)", shellTarget::refused},
      {"\\\\server\\share", shellTarget::refused},
      {"notepad.exe", shellTarget::refused},
      {"C:", shellTarget::refused},
      {"C:\\a\nb", shellTarget::refused},
      {"", shellTarget::refused},
  };
  for (const auto& [in, want] : rows)
    EXPECT_EQ(classifyShellTarget(in), want) << in;
}

TEST(ShellTarget, AdmitsExactlyTheNamedFile) {
  const std::string report = "C:\\Linkloom\\results\\run-1\\report.html";
  const std::pair<std::string, shellTarget> rows[] = {
      {report, shellTarget::file},
      {"C:\\Linkloom\\results\\run-1\\REPORT.HTML", shellTarget::folder},
      {"C:\\Linkloom\\results\\run-2\\report.html", shellTarget::folder},
      {"C:\\Linkloom\\results\\run-1\\audit.xlsx", shellTarget::folder},
      {report + " ", shellTarget::folder},
      {"file:///" + report, shellTarget::refused},
      {"\\\\server\\share\\report.html", shellTarget::refused},
  };
  for (const auto& [in, want] : rows)
    EXPECT_EQ(classifyShellTarget(in, report), want) << in;
  // A relative or network name is refused even when the caller admits it.
  for (const std::string bad : {"report.html", "\\\\server\\report.html"})
    EXPECT_EQ(classifyShellTarget(bad, bad), shellTarget::refused) << bad;
}

}  // namespace
}  // namespace linkloom
