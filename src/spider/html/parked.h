// Recognition of parked and for-sale domains from a page's final URL and text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace spider {

// The verdict of DetectParked; reason is empty when parked is false.
struct ParkedVerdict {
  bool parked = false;
  std::string reason;
};

// Decides whether a page is a parked or for-sale domain. First the lower-cased
// finalURL is searched for the host of a parking or domain-marketplace service
// ("Redirected to parking host (<host>)"); then the lower-cased title, and on pages of
// fewer than 350 words also the lower-cased pageText, for a parking phrase
// ("Parked/for-sale title: <phrase>" or "Parked/for-sale page: <phrase>"). The first
// match in table order wins.
ParkedVerdict DetectParked(std::string_view finalURL, std::string_view title,
                           std::string_view pageText, std::int64_t wordCount);

}  // namespace spider
