#include "spider/base/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/fixed_time.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace spider {
namespace {

namespace fs = std::filesystem;

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(LookupEnv, ReadsSetAndUnsetVariables) {
  ScopedEnv set("LL_PLATFORM_TEST", "J\xc3\xbcrgen \xe2\x82\xac");
  EXPECT_EQ(LookupEnv("LL_PLATFORM_TEST"), "J\xc3\xbcrgen \xe2\x82\xac");
  ScopedEnv unset("LL_PLATFORM_TEST", std::nullopt);
  // An unset variable must give nullopt, which differs from a variable set to the empty text.
  EXPECT_EQ(LookupEnv("LL_PLATFORM_TEST"), std::nullopt);
}

TEST(LookupEnv, ReadsLongValues) {
  // Far longer than the 64-character buffer the Windows version starts with, so the value is found
  // only after the buffer has grown to 5001 characters, terminator included.
  const std::string value(5000, 'x');
  ScopedEnv set("LL_PLATFORM_LONG", value);
  EXPECT_EQ(LookupEnv("LL_PLATFORM_LONG"), value);
}

TEST(HomeDir, FollowsTheEnvironment) {
#ifdef _WIN32
  const char* var = "USERPROFILE";
  const char* home = "C:\\users\\J\xc3\xbcrgen";
#else
  const char* var = "HOME";
  const char* home = "/home/j\xc3\xbcrgen";
#endif
  ScopedEnv set(var, home);
  EXPECT_EQ(HomeDir(), home);
}

TEST(Process, IdAndProcessorCount) {
  EXPECT_GT(ProcessID(), 0);
  EXPECT_GE(LogicalProcessors(), 1);
}

TEST(Paths, RoundTripUTF8) {
  // The four-byte emoji matters on Windows, where it becomes two UTF-16 units and must come back
  // as one character.
  for (const std::string s : {"", "plain", "J\xc3\xbcrgen/\xe6\x97\xa5\xe6\x9c\xac",
                              "\xf0\x9f\x98\x80 emoji", "C:\\users\\J\xc3\xbcrgen\\AppData"}) {
    EXPECT_EQ(PathToUTF8(PathFromUTF8(s)), s) << s;
  }
}

TEST(Paths, NonASCIIFileNamesReachTheFileSystem) {
  TempDir dir("names");
  const std::string name = "J\xc3\xbcrgen-\xe6\x97\xa5\xf0\x9f\x98\x80.txt";
  const fs::path file = dir.path() / PathFromUTF8(name);
  ASSERT_TRUE(WriteWholeFile(file, "data"));
  // Counting the entries proves that the loop ran and that exactly one file was created; with an
  // empty folder the name check would never run.
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(PathToUTF8(entry.path().filename()), name);
    ++seen;
  }
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(ReadWholeFile(file, 100), "data");
}

TEST(RenameReplacing, ReplacesAnExistingFile) {
  TempDir dir("rename");
  const fs::path from = dir.path() / "new.tmp";
  const fs::path to = dir.path() / PathFromUTF8("s\xc3\xa9ttings.json");
  ASSERT_TRUE(WriteWholeFile(to, "old"));
  ASSERT_TRUE(WriteWholeFile(from, "new"));
  EXPECT_TRUE(RenameReplacing(from, to));
  EXPECT_EQ(ReadWholeFile(to, 100), "new");
  EXPECT_FALSE(fs::exists(from));
}

TEST(RenameReplacing, MissingSourceIsAnErrorAndKeepsTheTarget) {
  TempDir dir("rename-missing");
  const fs::path to = dir.path() / "settings.json";
  ASSERT_TRUE(WriteWholeFile(to, "old"));
  const auto renamed = RenameReplacing(dir.path() / "absent", to);
  ASSERT_FALSE(renamed.has_value());
  // The code is compared as literal text, so changing the value behind apperr::kFileAccess fails
  // here.
  EXPECT_EQ(renamed.error().Code, "LL-E180");
  EXPECT_NE(renamed.error().Detail.find("absent"), std::string::npos) << renamed.error().Text();
  EXPECT_EQ(ReadWholeFile(to, 100), "old");
}

TEST(ReadWholeFile, ErrorsAndCap) {
  TempDir dir("read");
  const fs::path file = dir.path() / "f";
  // 40000 bytes take three reads of the 16384-byte buffer. A cap equal to the size is accepted,
  // and one byte less is refused.
  ASSERT_TRUE(WriteWholeFile(file, std::string(40000, 'a')));
  EXPECT_EQ(ReadWholeFile(file, 40000)->size(), 40000u);
  EXPECT_FALSE(ReadWholeFile(file, 39999).has_value());
  EXPECT_FALSE(ReadWholeFile(dir.path() / "absent", 100).has_value());
  // On Linux a folder can be opened for reading and only the read itself fails, so this case
  // reaches the ferror check.
  EXPECT_FALSE(ReadWholeFile(dir.path(), 100).has_value()) << "a folder is not a file";
}

TEST(WriteWholeFile, TruncatesAndFailsInMissingFolder) {
  TempDir dir("write");
  const fs::path file = dir.path() / "f";
  ASSERT_TRUE(WriteWholeFile(file, "long contents"));
  // The second text is shorter, so bytes left over from the first would show in the comparison.
  ASSERT_TRUE(WriteWholeFile(file, "short"));
  EXPECT_EQ(ReadWholeFile(file, 100), "short");
  // A missing parent folder is an error; it is not created.
  EXPECT_FALSE(WriteWholeFile(dir.path() / "no" / "f", "x").has_value());
}

TEST(AppendToFile, CreatesThenAppends) {
  TempDir dir("append");
  const fs::path file = dir.path() / PathFromUTF8("l\xc3\xb6g.txt");
  ASSERT_TRUE(AppendToFile(file, "one\n"));
  ASSERT_TRUE(AppendToFile(file, "two\n"));
  EXPECT_EQ(ReadWholeFile(file, 100), "one\ntwo\n");
  EXPECT_FALSE(AppendToFile(dir.path() / "no" / "f", "x").has_value());
}

TEST(AppendToFile, ConcurrentLinesAreNeverLost) {
  TempDir dir("append-threads");
  const fs::path file = dir.path() / "f";
  constexpr int kThreads = 8;
  constexpr int kLines = 100;
  // With its line break each line is 100 bytes, so 8 threads with 100 lines each write 80000
  // bytes, well under the read cap of 1048576.
  const std::string line(99, 'x');
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&] {
      for (int i = 0; i < kLines; ++i) {
        // Each call opens its own handle, so the threads compete through the file system and not
        // through a shared stream.
        if (auto appended = AppendToFile(file, line + "\n"); !appended) {
          ADD_FAILURE() << appended.error().Text();
        }
      }
    });
  }
  for (auto& t : pool)
    t.join();
  // A failed read becomes the empty text and shows up as a size mismatch.
  const std::string text = ReadWholeFile(file, 1 << 20).value_or("");
  std::string want;
  // All lines are equal, so the order of the threads does not matter: a lost line changes the
  // size, and a torn one moves a line break.
  for (int i = 0; i < kThreads * kLines; ++i)
    want += line + "\n";
  EXPECT_EQ(text.size(), want.size());
  // Compared as a bool so that a failure does not print both 80000-byte texts.
  EXPECT_TRUE(text == want) << "lines were interleaved";
}

TEST(LocalTime, InvertsMktime) {
  const std::tm out = LocalTime(testsupport::FixedLocalTime());
  EXPECT_EQ(out.tm_year, 2026 - 1900);
  EXPECT_EQ(out.tm_mon, 0);
  EXPECT_EQ(out.tm_mday, 15);
  EXPECT_EQ(out.tm_hour, 12);
  EXPECT_EQ(out.tm_min, 34);
  EXPECT_EQ(out.tm_sec, 56);
}

#ifdef _WIN32
TEST(WideText, ConvertsBothWays) {
  struct row {
    std::string utf8;
    std::wstring utf16;
  };
  const row rows[] = {
      {"", L""},
      {"abc", L"abc"},
      {"J\xc3\xbcrgen", L"J\u00fcrgen"},
      {"\xe6\x97\xa5\xe6\x9c\xac", L"\u65e5\u672c"},
      {"\xf0\x9f\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(WidenUTF8(r.utf8), r.utf16) << r.utf8;
    EXPECT_EQ(NarrowUTF16(r.utf16), r.utf8) << r.utf8;
  }
  EXPECT_EQ(WidenUTF8("a\xff"), L"a\uFFFD");
}
#endif

}  // namespace
}  // namespace spider
