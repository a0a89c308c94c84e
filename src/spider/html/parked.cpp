#include "spider/html/parked.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

#include "spider/base/utf8.h"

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

constexpr std::size_t kPhrases = std::size(parkedPhrases);
static_assert(kPhrases <= 16, "phrase sets are 16-bit masks");

// The length of the shortest phrase: the window the scan below moves.
constexpr std::size_t kWindow = [] {
  std::size_t w = ~std::size_t{0};
  for (std::string_view p : parkedPhrases)
    w = std::min(w, p.size());
  return w;
}();
static_assert(kWindow >= 2 && kWindow <= 256, "shifts are stored in bytes");

// Finds all phrases in a text in one pass (Wu and Manber's scan): a window as long as
// the shortest phrase moves along the text by how far its last two bytes allow, and
// only where they may end a phrase's first window are the phrases compared.
class phraseScanner {
 public:
  constexpr phraseScanner() {
    shift_.fill(kWindow - 1);
    for (std::size_t k = 0; k < kPhrases; ++k) {
      const std::string_view p = parkedPhrases[k];
      for (std::size_t q = 1; q < kWindow; ++q) {
        std::uint8_t& shift = shift_[bucket(p[q - 1], p[q])];
        shift = std::min<std::uint8_t>(shift, kWindow - 1 - q);
      }
      ends_[bucket(p[kWindow - 2], p[kWindow - 1])] |= 1u << k;
    }
  }

  // The phrases text holds, bit k for parkedPhrases[k].
  std::uint32_t find(std::string_view text) const {
    std::uint32_t found = 0;
    for (std::size_t end = kWindow - 1; end < text.size();) {
      const std::size_t b = bucket(text[end - 1], text[end]);
      if (shift_[b] != 0) {
        end += shift_[b];
        continue;
      }
      const std::string_view from = text.substr(end + 1 - kWindow);
      for (std::uint32_t m = ends_[b]; m != 0; m &= m - 1) {
        const int k = std::countr_zero(m);
        if (from.starts_with(parkedPhrases[k])) found |= 1u << k;
      }
      ++end;
    }
    return found;
  }

 private:
  // Byte pairs share 4,096 buckets; a shared bucket takes the smaller shift and both
  // pairs' phrases, which costs a comparison, never a match.
  static constexpr std::size_t kBuckets = 4096;
  static constexpr std::size_t bucket(char a, char b) {
    return ((static_cast<unsigned char>(a) << 4) ^ static_cast<unsigned char>(b)) & (kBuckets - 1);
  }

  std::array<std::uint8_t, kBuckets> shift_{};
  std::array<std::uint16_t, kBuckets> ends_{};
};

constexpr phraseScanner kPhraseScanner;

}  // namespace

ParkedVerdict DetectParked(std::string_view finalURL, std::string_view title,
                           std::string_view pageText, std::int64_t wordCount) {
  const std::string url = lowerUnicode(finalURL);
  for (std::string_view host : parkingHosts) {
    if (url.find(host) != std::string::npos)
      return {true, "Redirected to parking host (" + std::string(host) + ")"};
  }
  // The first phrase in table order found in either wins, the title before the text.
  const std::uint32_t inTitle = kPhraseScanner.find(lowerUnicode(title));
  const std::uint32_t inText =
      wordCount < kParkedMaxWords ? kPhraseScanner.find(lowerUnicode(pageText)) : 0;
  if ((inTitle | inText) == 0) return {};
  const int first = std::countr_zero(inTitle | inText);
  const std::string phrase(parkedPhrases[first]);
  if (inTitle & (1u << first)) return {true, "Parked/for-sale title: " + phrase};
  return {true, "Parked/for-sale page: " + phrase};
}

}  // namespace spider
