#include "spider/base/setting_table.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "spider/base/ascii.h"

namespace spider {
namespace {

TEST(SettingTable, KeysAndFlagsAreUnique) {
  std::set<std::string> keys;
  std::set<std::string> flags;
  for (const SettingRow& row : kSettingRows) {
    // Keys are compared in lower case because the settings file matches them that way; two keys
    // differing only in case would name the same field.
    EXPECT_TRUE(keys.insert(LowerASCII(row.Key)).second) << row.Key;
    if (!row.Flag.empty()) {
      EXPECT_TRUE(flags.insert(std::string(row.Flag)).second) << row.Flag;
      EXPECT_FALSE(row.Help.empty()) << row.Flag;
    }
    // Comparing addresses proves the lookup returns this very row, not a copy or an earlier one.
    EXPECT_EQ(SettingByKey(row.Key), &row) << row.Key;
  }
  EXPECT_EQ(SettingByKey("Workers"), nullptr) << "exact match only";
}

// Normalize follows each integer row: below Min gives Min (or the default), above Max
// gives Max, and the ends themselves stay.
TEST(SettingTable, NormalizeHoldsEveryIntegerRowToItsRange) {
  const Settings defaults;
  for (const SettingRow& row : kSettingRows) {
    // The result points to a member pointer, hence the double star in the accesses below; rows of
    // other kinds give null.
    const auto* member = std::get_if<int64_t Settings::*>(&row.Member);
    if (!member) continue;
    const IntegerRule& r = row.Integer;
    struct probe {
      int64_t in;
      int64_t want;
    };
    std::vector<probe> probes = {
        {r.Min, r.Min},
        {r.Min - 1, r.BelowMinIsDefault ? defaults.**member : r.Min},
        {std::numeric_limits<int64_t>::min(), r.BelowMinIsDefault ? defaults.**member : r.Min},
        {r.Max, r.Max},
    };
    // Without an upper limit, Max + 1 would overflow int64_t, so that probe is left out.
    if (r.Max < kNoUpperLimit) probes.push_back({r.Max + 1, r.Max});
    // A default outside its range would break rows where BelowMinIsDefault hands it out as the
    // corrected value.
    EXPECT_GE(defaults.**member, r.Min) << row.Key;
    EXPECT_LE(defaults.**member, r.Max) << row.Key;
    EXPECT_LE(r.EntryLimit(), r.Max) << row.Key;
    for (const probe& p : probes) {
      Settings s;
      s.** member = p.in;
      Normalize(s);
      EXPECT_EQ(s.**member, p.want) << row.Key << " = " << p.in;
    }
  }
}

// A number box's label on the Settings page carries the range the box takes; other
// labels are shown as written.
TEST(SettingTable, SettingsLabelsCarryTheBoxRange) {
  struct Case {
    std::string_view key;
    std::string want;
  };
  const Case cases[] = {
      {"workers", "Workers (1 - 1000000):"},
      {"maxDepth", "Max Crawl Depth in Site Crawl mode (0 - 50):"},
      {"timeoutSec", "Request Timeout in seconds (3 - 60):"},
      {"maxUrls", "Max URLs per crawl, 0 = unlimited (0 - 10000000):"},
      {"userAgent", "User-Agent:"},
      {"respectRobots", "Respect robots.txt in Site Crawl mode"},
  };
  for (const Case& c : cases) {
    const SettingRow* row = SettingByKey(c.key);
    ASSERT_NE(row, nullptr) << c.key;
    EXPECT_EQ(SettingsLabel(*row), c.want) << c.key;
  }
  EXPECT_EQ(RangeText(1, kNoUpperLimit), "1 or more");
  EXPECT_EQ(RangeText(3, 60), "3 - 60");
}

TEST(SettingTable, DefaultTextOfEachKind) {
  struct row {
    std::string_view key;
    std::string want;
  };
  const row rows[] = {
      {"mode", "site"},         {"workers", "8"},
      {"maxUrls", "1000"},      {"respectRobots", "on"},
      {"checkExternal", "off"}, {"userAgent", std::string(kDefaultUserAgent)},
      {"proxyUrl", ""},         {"theme", "dark"},
  };
  for (const row& r : rows) {
    const SettingRow* setting = SettingByKey(r.key);
    ASSERT_NE(setting, nullptr) << r.key;
    EXPECT_EQ(DefaultText(*setting), r.want) << r.key;
  }
}

}  // namespace
}  // namespace spider
