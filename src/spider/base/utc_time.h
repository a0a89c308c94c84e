// Times as the records and the crawl database write them.
#pragma once

#include <chrono>
#include <string>

namespace spider {

// "YYYY-MM-DDTHH:MM:SSZ" of `t` in UTC, to the second.
std::string FormatUTC(std::chrono::system_clock::time_point t);

}  // namespace spider
