#include "spider/base/utc_time.h"

namespace spider {
namespace {

// Writes `v` as `width` decimal digits, zero-padded, at `out`.
char* putDigits(char* out, unsigned v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return out + width;
}

}  // namespace

std::string FormatUTC(std::chrono::system_clock::time_point t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  auto days = std::chrono::floor<std::chrono::days>(secs);
  std::chrono::year_month_day ymd(days);
  std::chrono::hh_mm_ss hms(secs - days);
  const int year = static_cast<int>(ymd.year());
  const auto month = static_cast<unsigned>(ymd.month());
  const auto day = static_cast<unsigned>(ymd.day());
  const auto hour = static_cast<unsigned>(hms.hours().count());
  const auto minute = static_cast<unsigned>(hms.minutes().count());
  const auto second = static_cast<unsigned>(hms.seconds().count());
  // Every record is stamped: the digits are written directly, as formatting them is a
  // visible part of a fast crawl's cost. The clock's nanosecond ticks span the years
  // 1677 to 2262, so four digits always hold the year.
  std::string out(20, '\0');
  char* p = putDigits(out.data(), static_cast<unsigned>(year), 4);
  *p++ = '-';
  p = putDigits(p, month, 2);
  *p++ = '-';
  p = putDigits(p, day, 2);
  *p++ = 'T';
  p = putDigits(p, hour, 2);
  *p++ = ':';
  p = putDigits(p, minute, 2);
  *p++ = ':';
  p = putDigits(p, second, 2);
  *p = 'Z';
  return out;
}

}  // namespace spider
