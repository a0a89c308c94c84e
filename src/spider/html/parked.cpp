#include "spider/html/parked.h"

#include "spider/html/htmltext.h"

namespace spider {
namespace {

// Domain-parking and domain-marketplace services, matched anywhere in the final URL.
constexpr std::string_view parkingHosts[] = {
    "sedoparking.com",     "sedo.com",        "parkingcrew.net", "bodis.com",
    "afternic.com",        "hugedomains.com", "undeveloped.com", "buydomains.com",
    "domainmarket.com",    "parklogic.com",   "brandbucket.com", "domainnamesales.com",
    "godaddy.com/domains",
};

// Phrases of parking and for-sale pages, in the order they are tested.
constexpr std::string_view parkedPhrases[] = {
    "this domain is for sale",
    "domain name is for sale",
    "buy this domain",
    "inquire about this domain",
    "parked free, courtesy of",
    "this domain has expired",
    "domain is parked",
    "sedo domain parking",
    "related links",
    "sponsored listings",
    "domain may be for sale",
    "this web page is parked",
    "domain name has been registered",
    "coming soon \u2014 future home of",
};

// Pages with at least this many words are not judged by their text, only by title.
constexpr std::int64_t kParkedMaxWords = 350;

}  // namespace

parkedVerdict DetectParked(std::string_view finalURL, std::string_view title,
                           std::string_view pageText, std::int64_t wordCount) {
  const std::string url = lowerUnicode(finalURL);
  for (std::string_view host : parkingHosts) {
    if (url.find(host) != std::string::npos)
      return {true, "Redirected to parking host (" + std::string(host) + ")"};
  }
  const std::string lowTitle = lowerUnicode(title);
  const bool checkText = wordCount < kParkedMaxWords;
  const std::string lowText = checkText ? lowerUnicode(pageText) : std::string();
  for (std::string_view phrase : parkedPhrases) {
    if (lowTitle.find(phrase) != std::string::npos)
      return {true, "Parked/for-sale title: " + std::string(phrase)};
    if (checkText && lowText.find(phrase) != std::string::npos)
      return {true, "Parked/for-sale page: " + std::string(phrase)};
  }
  return {};
}

}  // namespace spider
