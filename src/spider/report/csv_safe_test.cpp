#include "spider/report/csv_safe.h"

#include <gtest/gtest.h>

#include <string>

namespace spider {
namespace {

TEST(CSVSafe, CleansCells) {
  struct CellRow {
    std::string input;
    std::string want;
  };
  const CellRow rows[] = {
      {"plain", "plain"},
      {"", ""},
      {"   ", ""},
      {"=1+2", "'=1+2"},
      {"+1+2", "'+1+2"},
      {"@SUM(1+9)", "'@SUM(1+9)"},
      {"-5", "-5"},
      {"-0.5", "-0.5"},
      {"-12.5.3", "-12.5.3"},
      {"-", "'-"},
      {"-a", "'-a"},
      {"-1+2", "'-1+2"},
      {" +1", "'+1"},
      {" =1+2", "'=1+2"},
      {"\t1+2", "1+2"},
      {"\r\n=1", "'=1"},
      {"line one\r\nline two\nthree\rfour", "line one line two three four"},
      {"a\r\r\nb", "a  b"},
      {"a\n\rb", "a  b"},
      {"a\r\xFF\nb", "a b"},
      {"ok\xC3\xA9\xFF\xC3", "ok\xC3\xA9"},
      {"\xED\xA0\x80x\xC0\xAF", "x"},
      {"\xE2\x82"
       "A",
       "A"},
      {"\xEF\xBC\x9D"
       "1+2",
       "'\xEF\xBC\x9D"
       "1+2"},
      {"\xEF\xBC\x8B"
       "1+2",
       "'\xEF\xBC\x8B"
       "1+2"},
      {"\xEF\xBC\x8D"
       "1+2",
       "'\xEF\xBC\x8D"
       "1+2"},
      {"\xEF\xBC\xA0"
       "1+2",
       "'\xEF\xBC\xA0"
       "1+2"},
      {"\xC2\xA0=x\xE3\x80\x80", "'=x"},
      {"=1+2\";=1+2", "'=1+2\";=1+2"},
      {"DDE (\"cmd\";\"/C calc\";\"!A0\")A0", "DDE (\"cmd\";\"/C calc\";\"!A0\")A0"},
      {"hello=world", "hello=world"},
      {"a-b", "a-b"},
      {"user@example.com", "user@example.com"},
      {"'=1+2", "'=1+2"},
      {std::string("a\0b", 3), "ab"},
      {std::string("Title\0\0 with NULs\x01\x1f", 19), "Title with NULs"},
      {"bell\x07, escape\x1b[31m, tab\tkept", "bell, escape[31m, tab\tkept"},
      {"\x0b\x0c=1", "'=1"},
      {"del\x7f, csi\xC2\x9B"
       "31m, nel\xC2\x85, apc\xC2\x9F.",
       "del, csi31m, nel, apc."},
      {"\x7f=1", "'=1"},
      {"\xC2\xA0kept \xC2\xA1", "kept \xC2\xA1"},  // U+00A0 is trimmed, U+00A1 is no control
  };
  for (const CellRow& r : rows) {
    EXPECT_EQ(CSVSafe(r.input), r.want) << "[" << r.input << "]";
  }
}

// The workbook writes the cleaned text without the CSV file's guard.
TEST(CleanCell, CleansWithoutTheFormulaGuard) {
  EXPECT_EQ(CleanCell(" =HYPERLINK(\"x\")\r\n"), "=HYPERLINK(\"x\")");
  EXPECT_EQ(CleanCell("-2+3"), "-2+3");
  EXPECT_EQ(GuardFormula(CleanCell(" =1")), "'=1");
  EXPECT_EQ(GuardFormula("-5"), "-5");
}

}  // namespace
}  // namespace spider
