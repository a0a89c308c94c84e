// A fixed moment for tests of local-time texts.
#pragma once

#include <ctime>

namespace testsupport {

// 2026-01-15 12:34:56 local time, far from any daylight-saving change.
inline std::time_t FixedLocalTime() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 15;
  t.tm_hour = 12;
  t.tm_min = 34;
  t.tm_sec = 56;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

}  // namespace testsupport
