/*
 * Compares FormatUTC with exact texts for the epoch, a leap day, fractions of a second and years
 * far from 1970.
 */
#include "spider/base/utc_time.h"

#include <gtest/gtest.h>

namespace spider {
namespace {

using namespace std::chrono;

TEST(FormatUTC, WritesSecondsOfUTC) {
  struct Case {
    system_clock::time_point at;
    const char* want;
  };
  // Fractions round down, not towards zero: 999ms are dropped, and 1ms before the epoch gives
  // 23:59:59 of the previous day.
  const Case cases[] = {
      {system_clock::time_point{}, "1970-01-01T00:00:00Z"},
      {sys_days{2000y / February / 29} + 23h + 59min + 59s, "2000-02-29T23:59:59Z"},
      {sys_days{2026y / December / 22} + 20h + 5min + 26s + 999ms, "2026-12-22T20:05:26Z"},
      {system_clock::time_point{} - 1ms, "1969-12-31T23:59:59Z"},
      {sys_days{1701y / March / 4} + 5h + 6min + 7s, "1701-03-04T05:06:07Z"},
      {sys_days{2262y / January / 1} + 9h + 10min + 11s, "2262-01-01T09:10:11Z"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatUTC(c.at), c.want);
}

}  // namespace
}  // namespace spider
