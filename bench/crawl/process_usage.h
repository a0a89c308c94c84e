// What the benchmark process has used so far, from POSIX resource usage.
#pragma once

#include <sys/resource.h>

namespace benchusage {

// User and system CPU seconds of the whole process.
inline double CPUSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Peak resident set size in KiB.
inline long PeakRSSKB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace benchusage
