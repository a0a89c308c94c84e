#include "spider/base/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "spider/base/cpugate.h"
#include "spider/base/platform.h"
#include "spider/base/secret_store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace spider {
namespace {

namespace fs = std::filesystem;

using testsupport::ScopedEnv;
using testsupport::TempDir;

// The value of a table cell as a ScopedEnv value: nullptr removes the variable.
std::optional<std::string> orUnset(const char* value) {
  // A null pointer and "" are different cases: null removes the variable, while "" sets it to an
  // empty value.
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The names of the entries in a folder.
std::set<std::string> entries(const fs::path& dir) {
  // A set makes the comparison independent of the order in which the file system lists entries,
  // and a leftover file shows up as an extra name.
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    out.insert(PathToUTF8(e.path().filename()));
  }
  return out;
}

std::string readFile(const fs::path& p) {
  // Reads at most 1 MiB. A failed read becomes this marker text, so a comparison with expected
  // bytes fails with something visible instead of throwing.
  return ReadWholeFile(p, 1 << 20).value_or("<unreadable>");
}

// Numbers out of range mostly move to the nearest bound: CPU share 9 becomes 10 and 101 becomes
// 100. Workers differs, as 0 and -4 go back to the default 8, not to 1, and 5000 stays. Mode and
// Theme match by exact case, so "LIST" becomes "site" and "Light" becomes "dark". An empty agent
// takes the default, but a blank one is kept.
TEST(Normalize, ClampsEachField) {
  struct row {
    const char* name;
    Settings in;
    Settings want;
  };
  const std::string ua(kDefaultUserAgent);
  const row rows[] = {
      {"defaults stay", Settings{}, Settings{}},
      {"mode list", Settings{.Mode = "list"}, Settings{.Mode = "list"}},
      {"mode sitemap", Settings{.Mode = "sitemap"}, Settings{.Mode = "sitemap"}},
      {"mode upper case", Settings{.Mode = "LIST"}, Settings{.Mode = "site"}},
      {"mode empty", Settings{.Mode = ""}, Settings{.Mode = "site"}},
      {"workers 0 is default", Settings{.Workers = 0}, Settings{.Workers = 8}},
      {"workers -4 is default", Settings{.Workers = -4}, Settings{.Workers = 8}},
      {"workers 1", Settings{.Workers = 1}, Settings{.Workers = 1}},
      {"workers no upper limit", Settings{.Workers = 5000}, Settings{.Workers = 5000}},
      {"cpu 9", Settings{.CPULimitPct = 9}, Settings{.CPULimitPct = 10}},
      {"cpu 10", Settings{.CPULimitPct = 10}, Settings{.CPULimitPct = 10}},
      {"cpu 101", Settings{.CPULimitPct = 101}, Settings{.CPULimitPct = 100}},
      {"maxUrls -1", Settings{.MaxURLs = -1}, Settings{.MaxURLs = 0}},
      {"maxUrls 50M", Settings{.MaxURLs = 50000000}, Settings{.MaxURLs = 50000000}},
      {"depth -1", Settings{.MaxDepth = -1}, Settings{.MaxDepth = 0}},
      {"depth 0", Settings{.MaxDepth = 0}, Settings{.MaxDepth = 0}},
      {"depth 51", Settings{.MaxDepth = 51}, Settings{.MaxDepth = 50}},
      {"timeout 2", Settings{.TimeoutSec = 2}, Settings{.TimeoutSec = 3}},
      {"timeout 61", Settings{.TimeoutSec = 61}, Settings{.TimeoutSec = 60}},
      {"retries -1", Settings{.Retries = -1}, Settings{.Retries = 0}},
      {"retries 4", Settings{.Retries = 4}, Settings{.Retries = 3}},
      {"redirects 0", Settings{.MaxRedirects = 0}, Settings{.MaxRedirects = 1}},
      {"redirects 21", Settings{.MaxRedirects = 21}, Settings{.MaxRedirects = 20}},
      {"empty agent", Settings{.UserAgent = ""}, Settings{.UserAgent = ua}},
      {"blank agent kept", Settings{.UserAgent = "  "}, Settings{.UserAgent = "  "}},
      {"theme light", Settings{.Theme = "light"}, Settings{.Theme = "light"}},
      {"theme Light", Settings{.Theme = "Light"}, Settings{.Theme = "dark"}},
      {"theme empty", Settings{.Theme = ""}, Settings{.Theme = "dark"}},
      {"booleans untouched",
       Settings{.RespectRobots = false, .AutoSitemap = false, .CheckExternal = true},
       Settings{.RespectRobots = false, .AutoSitemap = false, .CheckExternal = true}},
      {"proxy untouched", Settings{.ProxyURL = "::bad"}, Settings{.ProxyURL = "::bad"}},
  };
  for (const row& r : rows) {
    Settings got = r.in;
    Normalize(got);
    EXPECT_EQ(got, r.want) << r.name;
    // Normalising must be idempotent: a value that has already been normalised may pass through
    // again, for instance when it is saved after loading, and must not drift.
    Normalize(got);
    EXPECT_EQ(got, r.want) << r.name << " (second pass)";
  }
}

// The share is rounded up and then held within 1 and n. 80% of 8 is 6.4 and gives 7, 51% of 2 is
// 1.02 and gives 2, while 50% of 8 is exactly 4 and stays 4. Shares below 0 or above 100, and even
// n = 0, still give a usable limit of at least 1.
TEST(CPULimitFor, CeilingOfTheShareWithinOneToN) {
  struct row {
    int64_t pct;
    int n;
    int want;
  };
  const row rows[] = {
      {80, 8, 7},  {10, 8, 1},  {100, 8, 8}, {50, 8, 4}, {10, 6, 1},  {0, 8, 1},
      {-50, 8, 1}, {250, 8, 8}, {99, 1, 1},  {80, 0, 1}, {1, 100, 1}, {51, 2, 2},
  };
  for (const row& r : rows) {
    EXPECT_EQ(CPULimitFor(r.pct, r.n), r.want) << r.pct << "% of " << r.n;
  }
}

// The returned limit and the limit of the process-wide gate must agree. The gate outlives this
// test, so the order matters: the 100% call comes last and leaves the gate at the full processor
// count for tests that run later in the process.
TEST(ApplyCPULimit, ResizesTheProcessGate) {
  const int n = LogicalProcessors();
  EXPECT_EQ(ApplyCPULimit(Settings{.CPULimitPct = 10}), CPULimitFor(10, n));
  EXPECT_EQ(CpuGate::Process().Limit(), CPULimitFor(10, n));
  EXPECT_EQ(ApplyCPULimit(Settings{.CPULimitPct = 100}), n);
  EXPECT_EQ(CpuGate::Process().Limit(), n);
}

// Decoding starts from the defaults, lays the readable fields over them and normalises the result,
// so a row names only what differs from Settings{}.
TEST(DecodeSettings, RowsOverTheDefaults) {
  struct row {
    const char* json;
    Settings want;
  };
  const std::string ua(kDefaultUserAgent);
  // Integer fields accept only JSON integers: 2.5, "3" and even 1e1, which the parser reads as a
  // floating-point number, leave the default. 9223372036854775807 is the largest int64_t and is
  // kept, while one more is ignored. Keys match in any letter case with the later one winning, and
  // nested objects are not searched. Text that is broken as JSON, such as a trailing comma or a
  // second object, gives defaults for all fields, not the part read so far.
  const row rows[] = {
      {R"({ "workers": 0, "cpuLimitPct": 5, "maxDepth": 99, "theme": "Light" })",
       Settings{.Workers = 8, .CPULimitPct = 10, .MaxDepth = 50, .Theme = "dark"}},
      {R"({"mode": "LIST"})", Settings{.Mode = "site"}},
      {R"({"mode": "sitemap"})", Settings{.Mode = "sitemap"}},
      {R"({"maxUrls": -5})", Settings{.MaxURLs = 0}},
      {R"({"maxUrls": 50000000})", Settings{.MaxURLs = 50000000}},
      {R"({"workers": 99999999999})", Settings{.Workers = 99999999999}},
      {R"({"userAgent": ""})", Settings{.UserAgent = ua}},
      {R"({"proxyUrl": "not a url"})", Settings{.ProxyURL = "not a url"}},
      {R"({"WORKERS": 3, "MaxUrls": 7, "THEME": "light"})",
       Settings{.Workers = 3, .MaxURLs = 7, .Theme = "light"}},
      {R"({"workers": 3, "Workers": 4})", Settings{.Workers = 4}},
      {R"({"Workers": 4, "workers": 3})", Settings{.Workers = 3}},
      {R"({"workers": "3", "retries": 2})", Settings{.Retries = 2}},
      {R"({"workers": 2.5, "retries": 2})", Settings{.Retries = 2}},
      {R"({"workers": 1e1, "retries": 2})", Settings{.Retries = 2}},
      {R"({"maxUrls": 9223372036854775808, "retries": 2})", Settings{.Retries = 2}},
      {R"({"maxUrls": 9223372036854775807})", Settings{.MaxURLs = INT64_MAX}},
      {R"({"respectRobots": "yes", "checkExternal": true})", Settings{.CheckExternal = true}},
      {R"({"autoSitemap": 0, "respectRobots": false})", Settings{.RespectRobots = false}},
      {R"({"theme": null, "mode": ["list"], "userAgent": {"a": 1}})", Settings{}},
      {R"({"extra": {"workers": 3}, "workers": 5})", Settings{.Workers = 5}},
      {R"({"unknown": 1, "workersx": 2})", Settings{}},
      {R"({"userAgent": "Bot \u00fc <x>"})", Settings{.UserAgent = "Bot \xc3\xbc <x>"}},
      {R"([{"workers": 3}])", Settings{}},
      {R"("workers")", Settings{}},
      {"null", Settings{}},
      {"", Settings{}},
      {R"({"workers": 3, "theme": "li)", Settings{}},
      {R"({"workers": 3,})", Settings{}},
      {R"({"workers": 3} {})", Settings{}},
      {"{\"userAgent\": \"a\xff\"}", Settings{}},
      // A leading byte-order mark, as Windows Notepad writes one, is skipped.
      {"\xef\xbb\xbf{\"workers\": 3}", Settings{.Workers = 3}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(DecodeSettings(r.json), r.want) << r.json;
  }
}

TEST(DecodeSettings, ABadTextCostsOnlyItsOwnField) {
  struct row {
    const char* what;
    std::string json;
    Settings want;
  };
  // The fields around the bad text keep their values; the bad one takes its default.
  const Settings kept{.Workers = 3, .Theme = "light"};
  // Takes the agent as raw JSON, quotes included, so that a row can hold escapes and bytes no
  // encoder would write. Good fields stand on both sides, which shows that decoding resumes
  // correctly after the bad text.
  auto around = [](std::string agent) {
    return "{\"workers\": 3, \"userAgent\": " + agent + ", \"theme\": \"light\"}";
  };
  // The rows cover bytes that are not UTF-8, unpaired surrogates, raw control characters and
  // unknown escapes; valid pairs and escaped quotes must survive. A bad key loses its value too,
  // so the 9 never reaches Workers. The literal of that key is split because the "e" after \xff
  // would otherwise be read as another hex digit. The last two rows are broken in structure as
  // well, and there the whole text falls back to defaults.
  const row rows[] = {
      {"invalid byte", around("\"a\xff b\""), kept},
      {"lone high surrogate", around(R"("a\ud800")"), kept},
      {"lone low surrogate", around(R"("\udc00x")"), kept},
      {"high surrogate before a letter", around(R"("\ud800\u0041")"), kept},
      {"overlong form", around("\"\xc0\xaf\""), kept},
      {"encoded surrogate", around("\"\xed\xa0\x80\""), kept},
      {"cut sequence", around("\"\xe2\x82\""), kept},
      {"raw control character", around("\"a\tb\""), kept},
      {"unknown escape", around(R"("\q")"), kept},
      {"escaped quote and backslash before the bad byte", around("\"q\\\"\\\\\xff\""), kept},
      {"surrogate pair kept", around(R"("\ud83d\ude00")"),
       Settings{.Workers = 3, .UserAgent = "\xf0\x9f\x98\x80", .Theme = "light"}},
      {"escaped quote kept", around(R"("a\"b")"),
       Settings{.Workers = 3, .UserAgent = "a\"b", .Theme = "light"}},
      {"bad key",
       "{\"work\xff"
       "ers\": 9, \"workers\": 3, \"theme\": \"light\"}",
       kept},
      {"bad text in an ignored value",
       "{\"extra\": [\"\xff\", {\"k\": \"\xfe\"}], \"workers\": 3, \"theme\": \"light\"}", kept},
      {"bad mode", "{\"mode\": \"li\xffst\", \"workers\": 3, \"theme\": \"light\"}", kept},
      {"bad proxy keeps the agent", "{\"userAgent\": \"Bot/2\", \"proxyUrl\": \"http://\xff\"}",
       Settings{.UserAgent = "Bot/2"}},
      {"cut off inside the bad text", "{\"workers\": 3, \"userAgent\": \"a\xff", Settings{}},
      {"bad text in a broken file", "{\"workers\": 3, \"userAgent\": \"a\xff\",}", Settings{}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(DecodeSettings(r.json), r.want) << r.what;
  }
}

// Tries each proper prefix of an encoded file, from the empty text to the one lacking just the
// last byte. This holds because the encoded text ends in "}" with no newline after it; with a
// trailing newline the longest prefix would already be a complete object.
TEST(DecodeSettings, CutOffFileYieldsAllDefaults) {
  const std::string full = EncodeSettings(Settings{.Mode = "list", .Workers = 3, .Theme = "light"});
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    EXPECT_EQ(DecodeSettings(full.substr(0, cut)), Settings{}) << "cut at " << cut;
  }
  // The uncut text must decode to the values put in, which proves that the defaults above come
  // from the cut and not from a text that never decodes.
  EXPECT_EQ(DecodeSettings(full), (Settings{.Mode = "list", .Workers = 3, .Theme = "light"}));
}

TEST(EncodeSettings, ExactBytesOfTheDefaults) {
  const std::string want =
      "{\n"
      "  \"mode\": \"site\",\n"
      "  \"workers\": 8,\n"
      "  \"cpuLimitPct\": 80,\n"
      "  \"maxUrls\": 1000,\n"
      "  \"maxDepth\": 5,\n"
      "  \"timeoutSec\": 12,\n"
      "  \"retries\": 1,\n"
      "  \"maxRedirects\": 10,\n"
      "  \"respectRobots\": true,\n"
      "  \"autoSitemap\": true,\n"
      "  \"checkExternal\": false,\n"
      "  \"userAgent\": \"MarrowbyLinkloom/1.0 (+https://www.marrowby.com/linkloom/bot)\",\n"
      "  \"proxyUrl\": \"\",\n"
      "  \"theme\": \"dark\",\n"
      "  \"stripQuery\": false,\n"
      "  \"authUser\": \"\",\n"
      "  \"maxRps\": 0,\n"
      "  \"caFile\": \"\",\n"
      "  \"includePatterns\": [],\n"
      "  \"excludePatterns\": [],\n"
      "  \"stripParams\": [],\n"
      "  \"requestHeaders\": []\n"
      "}";
  EXPECT_EQ(EncodeSettings(Settings{}), want);
}

TEST(EncodeSettings, EscapesTexts) {
  struct row {
    std::string in;
    std::string want;
  };
  const row rows[] = {
      {"<a href=\"x\">&amp;</a>", R"(\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e)"},
      {"tab\tnl\ncr\rbs\\", R"(tab\tnl\ncr\rbs\\)"},
      {std::string("ctl\x01\x1f", 5), R"(ctl\u0001\u001f)"},
      {"J\xc3\xbcrgen \xe2\x80\xa8", "J\xc3\xbcrgen \xe2\x80\xa8"},
      {"bad\xff", "bad\xef\xbf\xbd"},
  };
  for (const row& r : rows) {
    const std::string out = EncodeSettings(Settings{.ProxyURL = r.in});
    // The search includes the key, both quotes and the line end, so it matches only if the whole
    // value is as expected; a bare search for the escaped text would miss extra characters around
    // it.
    EXPECT_NE(out.find("\"proxyUrl\": \"" + r.want + "\",\n"), std::string::npos) << out;
  }
}

TEST(SaveSettings, RoundTripThroughTheFile) {
  // With false the folder does not exist yet, so the save has to create it.
  TempDir dir("roundtrip", false);
  // The numbers lie within their allowed ranges, some right at a bound, so normalising changes
  // nothing and the loaded value can be compared with s directly.
  const Settings s{.Mode = "sitemap",
                   .Workers = 32,
                   .CPULimitPct = 55,
                   .MaxURLs = 0,
                   .MaxDepth = 0,
                   .TimeoutSec = 60,
                   .Retries = 3,
                   .MaxRedirects = 1,
                   .RespectRobots = false,
                   .AutoSitemap = false,
                   .CheckExternal = true,
                   .UserAgent = "Bot <\xc3\xbc> & \"q\"",
                   .ProxyURL = "socks5://127.0.0.1:1080",
                   .Theme = "light"};
  ASSERT_TRUE(SaveSettings(dir.utf8(), s).has_value());
  EXPECT_EQ(LoadSettings(dir.utf8()), s);
  EXPECT_EQ(readFile(dir.path() / "settings.json"), EncodeSettings(s));
}

TEST(SaveSettings, ScopeAndAccessListsRoundTrip) {
  TempDir dir("scope", false);
  const Settings s{.IncludePatterns = {"/blog/", "^https://shop\\.example/"},
                   .ExcludePatterns = {"\\?sort="},
                   .StripParamNames = {"utm_*", "sessionid"},
                   .StripQuery = true,
                   .RequestHeaders = {"X-Staging-Token: tok-42", "Cookie: a=1; b=2"},
                   .AuthUser = "stager",
                   .MaxRPS = 25};
  ASSERT_TRUE(SaveSettings(dir.utf8(), s).has_value());
  EXPECT_EQ(LoadSettings(dir.utf8()), s);
  // Keys in any letter case; the later of two wins; wrong types leave the default.
  const Settings got = DecodeSettings(
      R"({"INCLUDEPATTERNS": ["a"], "includePatterns": ["b", 3, "c"], "stripQuery": "yes",)"
      R"( "maxRps": 5000, "requestHeaders": "X-A: 1", "authuser": "u"})");
  // The later list replaces the earlier one as a whole, so "a" is gone, and the number 3 is
  // skipped without spoiling its neighbours.
  EXPECT_EQ(got.IncludePatterns, (std::vector<std::string>{"b", "c"}));
  EXPECT_FALSE(got.StripQuery);
  EXPECT_EQ(got.MaxRPS, kMaxRPSLimit);
  // A single text is not accepted in place of an array, even though it would make a valid
  // one-entry list.
  EXPECT_TRUE(got.RequestHeaders.empty());
  EXPECT_EQ(got.AuthUser, "u");
}

// The password never reaches the file in the clear: on Windows it is stored encrypted
// for the current user and read back; elsewhere it is not stored at all.
TEST(SaveSettings, PasswordIsNeverWrittenInTheClear) {
  TempDir dir("password", false);
  const std::string password = "s3cret-Pa55";
  Settings s{.AuthUser = "stager"};
  s.AuthPassword = password;
  ASSERT_TRUE(SaveSettings(dir.utf8(), s).has_value());
  const std::string file = readFile(dir.path() / "settings.json");
  EXPECT_EQ(file.find(password), std::string::npos) << file;
  EXPECT_EQ(file.find("czNjcmV0LVBhNTU"), std::string::npos) << "base64 of the password";
  const Settings loaded = LoadSettings(dir.utf8());
  // Also proves that the file was really written and read; the searches above would find nothing
  // in an unreadable file either.
  EXPECT_EQ(loaded.AuthUser, "stager");
  if (CanProtectSecrets()) {
    EXPECT_NE(file.find("\"authPasswordProtected\": \""), std::string::npos) << file;
    EXPECT_EQ(loaded.AuthPassword, password);
  } else {
    // Searches for the start of the key name only, so a key for the plain password would be caught
    // as well as the protected one.
    EXPECT_EQ(file.find("authPassword"), std::string::npos) << file;
    EXPECT_EQ(loaded.AuthPassword, "");
  }
}

// Workers 0 and theme "Light" both normalise to the defaults 8 and "dark", so the file must load
// as Settings{} while the caller's value stays as it was.
TEST(SaveSettings, NormalisesACopy) {
  TempDir dir("normalise", false);
  const Settings s{.Workers = 0, .Theme = "Light"};
  ASSERT_TRUE(SaveSettings(dir.utf8(), s).has_value());
  EXPECT_EQ(s.Workers, 0) << "the caller's value is not changed";
  EXPECT_EQ(LoadSettings(dir.utf8()), Settings{});
}

TEST(SaveSettings, CreatesAMissingFolderAndLeavesNoTemporaryFile) {
  TempDir base("create", false);
  // Three nested levels are missing, one with a non-ASCII name, so this covers recursive creation
  // and the UTF-8 path conversion together.
  const std::string dir = PathToUTF8(base.path() / "a" / "J\xc3\xbcrgen" / "data");
  ASSERT_TRUE(SaveSettings(dir, Settings{.Workers = 2}).has_value());
  EXPECT_EQ(LoadSettings(dir).Workers, 2);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(PathFromUTF8(dir))) {
    names.insert(PathToUTF8(e.path().filename()));
  }
  EXPECT_EQ(names, std::set<std::string>{"settings.json"});
}

TEST(SaveSettings, ReplacesAnExistingFile) {
  TempDir dir("replace", false);
  ASSERT_TRUE(SaveSettings(dir.utf8(), Settings{.Workers = 2}).has_value());
  ASSERT_TRUE(SaveSettings(dir.utf8(), Settings{.Workers = 3, .Theme = "light"}).has_value());
  EXPECT_EQ(LoadSettings(dir.utf8()), (Settings{.Workers = 3, .Theme = "light"}));
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"settings.json"});
}

TEST(SaveSettings, FailedRenameKeepsNoTemporaryFile) {
  TempDir dir("rename-fails", false);
  // A non-empty folder named settings.json cannot be replaced by a file.
  fs::create_directories(dir.path() / "settings.json" / "keep");
  // The save must report the failure, name the target in its detail, remove its temporary file and
  // leave the blocking folder in place.
  const auto saved = SaveSettings(dir.utf8(), Settings{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().Code, "LL-E105");
  EXPECT_NE(saved.error().Detail.find("settings.json"), std::string::npos) << saved.error().Text();
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"settings.json"});
  EXPECT_TRUE(fs::is_directory(dir.path() / "settings.json"));
}

TEST(SaveSettings, FolderThatCannotBeCreatedIsAnError) {
  TempDir dir("not-a-folder", false);
  fs::create_directories(dir.path());
  ASSERT_TRUE(WriteWholeFile(dir.path() / "file", "x"));
  // The parent is a regular file, so no folder can be made below it. An empty folder name is
  // refused as well, rather than being taken as the current folder.
  EXPECT_FALSE(SaveSettings(PathToUTF8(dir.path() / "file" / "sub"), Settings{}).has_value());
  EXPECT_FALSE(SaveSettings("", Settings{}).has_value());
}

TEST(SaveSettings, ConcurrentSavesLeaveOneCompleteFile) {
  TempDir dir("concurrent", false);
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        // Workers encodes thread and round without repeats: 1 + t * 25 + r runs from 1 to 200. The
        // agent repeats one letter per thread, so the two fields together reveal a file mixed from
        // two saves. The long text makes such a mix more likely to show.
        const Settings s{.Workers = 1 + t * kRounds + r, .UserAgent = std::string(2000, 'a' + t)};
        if (auto saved = SaveSettings(dir.utf8(), s); !saved) ADD_FAILURE() << saved.error().Text();
      }
    });
  }
  for (auto& t : pool)
    t.join();
  const std::string text = readFile(dir.path() / "settings.json");
  // Checked before loading because a torn file would decode to the defaults, whose Workers of 8
  // would pass the range checks below.
  ASSERT_TRUE(nlohmann::json::accept(text)) << text;
  const Settings got = LoadSettings(dir.utf8());
  EXPECT_GE(got.Workers, 1);
  EXPECT_LE(got.Workers, kThreads * kRounds);
  // Recovers the thread from the number: 80 was written by t = 3 in round 4, and (80 - 1) / 25
  // gives 3 again, so the agent must be all "d".
  const int t = static_cast<int>((got.Workers - 1) / kRounds);
  EXPECT_EQ(got.UserAgent, std::string(2000, 'a' + t)) << "fields come from one save";
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"settings.json"});
}

TEST(LoadSettings, UnreadableFilesGiveTheDefaults) {
  TempDir dir("load", false);
  EXPECT_EQ(LoadSettings(""), Settings{});
  EXPECT_EQ(LoadSettings(dir.utf8()), Settings{}) << "missing folder";
  fs::create_directories(dir.path() / "settings.json");
  EXPECT_EQ(LoadSettings(dir.utf8()), Settings{}) << "settings.json is a folder";
  // Removes the empty folder so that a regular file can take its name.
  fs::remove(dir.path() / "settings.json");
  // The text is valid JSON padded with spaces to 14 bytes above the cap, so its size is the only
  // reason to get defaults.
  ASSERT_TRUE(WriteWholeFile(dir.path() / "settings.json",
                             "{\"workers\": 3" + std::string(kMaxSettingsFileBytes, ' ') + "}"));
  EXPECT_EQ(LoadSettings(dir.utf8()), Settings{}) << "file above the cap";
  ASSERT_TRUE(WriteWholeFile(dir.path() / "settings.json", "{\"workers\": 3}"));
  // The same object without padding loads from the same path, so the default above was not caused
  // by a wrong location.
  EXPECT_EQ(LoadSettings(dir.utf8()).Workers, 3);
}

TEST(DataDir, EnvironmentRules) {
#ifdef _WIN32
  const char* homeVar = "USERPROFILE";
  struct row {
    const char* veldran;
    const char* appdata;
    const char* home;
    std::string want;
  };
  // The first column wins and is returned untouched, doubled and trailing separators included; an
  // empty value counts as unset. Next comes APPDATA, then the home folder with .config, both
  // tidied to single native separators before the application folder is added. With nothing set
  // the result is a relative path.
  const row rows[] = {
      {"D:\\data\\\\x\\", "C:\\a", "C:\\h", "D:\\data\\\\x\\"},
      {"", "C:\\users\\J\xc3\xbcrgen\\AppData\\Roaming", "C:\\h",
       "C:\\users\\J\xc3\xbcrgen\\AppData\\Roaming\\Marrowby Linkloom"},
      {nullptr, "C:\\users\\x\\\\AppData\\Roaming\\", nullptr,
       "C:\\users\\x\\AppData\\Roaming\\Marrowby Linkloom"},
      {nullptr, "C:/users/x/AppData/Roaming", nullptr,
       "C:\\users\\x\\AppData\\Roaming\\Marrowby Linkloom"},
      {nullptr, nullptr, "C:\\users\\J\xc3\xbcrgen",
       "C:\\users\\J\xc3\xbcrgen\\.config\\Marrowby Linkloom"},
      {nullptr, nullptr, nullptr, ".config\\Marrowby Linkloom"},
  };
#else
  const char* homeVar = "HOME";
  struct row {
    const char* veldran;
    const char* appdata;
    const char* home;
    std::string want;
  };
  // The same precedence with "/" as the separator. APPDATA is honoured here too, and an empty
  // APPDATA falls through to the home folder.
  const row rows[] = {
      {"/data//x/", "/appdata", "/home/h", "/data//x/"},
      {"", "/appdata", "/home/h", "/appdata/Marrowby Linkloom"},
      {nullptr, "/users//J\xc3\xbcrgen/Roaming/", "/home/h",
       "/users/J\xc3\xbcrgen/Roaming/Marrowby Linkloom"},
      {nullptr, "", "/home/j\xc3\xbcrgen/", "/home/j\xc3\xbcrgen/.config/Marrowby Linkloom"},
      {nullptr, nullptr, "/home//h", "/home/h/.config/Marrowby Linkloom"},
  };
#endif
  for (const row& r : rows) {
    // Each row sets or removes all three variables, so neither the machine's own environment nor
    // the previous row can decide the result.
    ScopedEnv veldran("VELDRAN_DATA_DIR", orUnset(r.veldran));
    ScopedEnv appdata("APPDATA", orUnset(r.appdata));
    ScopedEnv home(homeVar, orUnset(r.home));
    EXPECT_EQ(DataDir(), r.want) << (r.veldran ? r.veldran : "(unset)") << " | "
                                 << (r.appdata ? r.appdata : "(unset)") << " | "
                                 << (r.home ? r.home : "(unset)");
  }
}

TEST(DataDir, SaveAndLoadThroughANonASCIIAppData) {
  TempDir dir("appdata", false);
  const std::string appdata =
      PathToUTF8(dir.path() / "users" / "J\xc3\xbcrgen" / "AppData" / "Roaming");
  // This variable outranks APPDATA, so it must be unset or the test would write into whatever
  // folder it names.
  ScopedEnv veldran("VELDRAN_DATA_DIR", std::nullopt);
  ScopedEnv appdataVar("APPDATA", appdata);
  const Settings s{.Mode = "list", .ProxyURL = "http://127.0.0.1:3128"};
  ASSERT_TRUE(SaveSettings(DataDir(), s).has_value());
  EXPECT_EQ(LoadSettings(DataDir()), s);
  // Saving and loading both go through DataDir(), so they would agree even on a wrong folder; this
  // checks the real place on disk.
  EXPECT_TRUE(fs::is_regular_file(PathFromUTF8(appdata) / "Marrowby Linkloom" / "settings.json"));
}

TEST(DataDir, DoesNotCreateTheFolder) {
  TempDir dir("datadir", false);
  ScopedEnv veldran("VELDRAN_DATA_DIR", std::nullopt);
  ScopedEnv appdata("APPDATA", dir.utf8());
  const std::string got = DataDir();
  EXPECT_EQ(got, PathToUTF8(dir.path() / "Marrowby Linkloom"));
  // The temporary folder was not created beforehand either, so its absence shows that asking for
  // the path touches nothing on disk; creating it is left to SaveSettings.
  EXPECT_FALSE(fs::exists(dir.path()));
}

}  // namespace
}  // namespace spider
