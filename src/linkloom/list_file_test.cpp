/*
 * Writes small files into a temporary folder and reads them back, checking the text, the final
 * percentage and the error code for files that are missing or too large.
 */
#include "linkloom/list_file.h"

#include <gtest/gtest.h>

#include "apperr/codes.h"
#include "spider/base/platform.h"
#include "support/temp_dir.h"

namespace linkloom {
namespace {

TEST(ListFile, ReadsWithoutTheMarkAndReportsProgress) {
  testsupport::TempDir dir("list-file");
  // Three full blocks and 17 bytes, so the loop needs four reads and ends on a short one.
  const std::string big(3 * kListReadBlockBytes + 17, 'x');
  struct Row {
    const char* name;
    std::string content;
    std::string want;
  };
  const Row rows[] = {
      {"plain", "example.com\r\nexample.org\r\n", "example.com\r\nexample.org\r\n"},
      {"mark",
       "\xEF\xBB\xBF"
       "example.com\n",
       "example.com\n"},
      {"mark only", "\xEF\xBB\xBF", ""},
      {"mark not first", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
      {"empty", "", ""},
      {"several blocks", big, big},
  };
  for (const Row& row : rows) {
    const std::filesystem::path p = dir.path() / "list.txt";
    ASSERT_TRUE(spider::WriteWholeFile(p, row.content));
    // Starts at -1 so that the 100 expected below must come from the call, for the empty file too.
    std::atomic<int> percent{-1};
    auto got = readListFile(p, kMaxListFileBytes, percent);
    ASSERT_TRUE(got) << row.name;
    EXPECT_EQ(*got, row.want) << row.name;
    EXPECT_EQ(percent.load(), 100) << row.name;
  }
}

TEST(ListFile, RefusesMissingAndOversizedFiles) {
  testsupport::TempDir dir("list-file");
  std::atomic<int> percent{0};
  EXPECT_EQ(readListFile(dir.path() / "none.txt", kMaxListFileBytes, percent).error().Code,
            apperr::kReadFile);
  const std::filesystem::path p = dir.path() / "big.txt";
  ASSERT_TRUE(spider::WriteWholeFile(p, std::string(101, 'x')));
  // The limit is inclusive: 101 bytes fail against 100 and pass against 101.
  EXPECT_EQ(readListFile(p, 100, percent).error().Code, apperr::kReadFile);
  EXPECT_TRUE(readListFile(p, 101, percent));
}

}  // namespace
}  // namespace linkloom
