#include "spider/html/parked.h"

#include <gtest/gtest.h>

#include <string>

namespace spider {
namespace {

TEST(DetectParked, HostsThenPhrasesInTableOrder) {
  std::string nearMisses;
  for (int i = 0; i < 200; ++i)
    nearMisses += "this domain is for sal domain is parke sponsored listing ";
  struct row {
    std::string url, title, text;
    std::int64_t words;
    bool parked;
    std::string reason;
  } rows[] = {
      {"https://example.com/", "Welcome", "Our products", 300, false, ""},
      {"https://WWW.SEDOPARKING.COM/x", "", "", 0, true,
       "Redirected to parking host (sedoparking.com)"},
      {"https://example.com/?ref=hugedomains.com", "Shop", "plenty of text", 5000, true,
       "Redirected to parking host (hugedomains.com)"},
      {"https://www.godaddy.com/domainsearch/find?d=x", "", "", 0, true,
       "Redirected to parking host (godaddy.com/domains)"},
      {"https://example.net/", "This Domain Is For Sale!", "", 9999, true,
       "Parked/for-sale title: this domain is for sale"},
      {"https://example.net/", "Hello", "Click here to BUY THIS DOMAIN today", 300, true,
       "Parked/for-sale page: buy this domain"},
      {"https://example.net/", "Hello", "Click here to buy this domain today", 350, false, ""},
      {"https://example.net/", "Related Links", "this domain is for sale", 10, true,
       "Parked/for-sale page: this domain is for sale"},  // phrase 1 in the text beats phrase 9
      {"https://example.net/", "Coming Soon \xE2\x80\x94 Future Home of Acme", "", 0, true,
       "Parked/for-sale title: coming soon \xE2\x80\x94 future home of"},
      {"https://example.net/", "Coming soon - future home of Acme", "", 0, false, ""},
      {"https://sedoparking.com/", "buy this domain", "", 0, true,
       "Redirected to parking host (sedoparking.com)"},
      // Near misses all along a text, the phrase only at its very end or start.
      {"https://example.net/", "Hello", nearMisses + "domain is parked", 300, true,
       "Parked/for-sale page: domain is parked"},
      {"https://example.net/", "Hello", "sponsored listings" + nearMisses, 300, true,
       "Parked/for-sale page: sponsored listings"},
      {"https://example.net/", "Hello", nearMisses + "domain is parke", 300, false, ""},
  };
  for (const row& r : rows) {
    ParkedVerdict v = DetectParked(r.url, r.title, r.text, r.words);
    EXPECT_EQ(v.parked, r.parked) << r.url << " | " << r.title << " | " << r.text;
    EXPECT_EQ(v.reason, r.reason) << r.url << " | " << r.title << " | " << r.text;
  }
}

TEST(DetectParked, FindsAPhraseAtEveryOffsetOfATextOrTitle) {
  const std::string filler = "lorem ipsum dolor sit amet, consectetur adipiscing ";
  for (std::string phrase :
       {"related links", "parked free, courtesy of", "coming soon \xE2\x80\x94 future home of",
        "this domain has expired"}) {
    // The shortest phrase, "related links", makes the scan window 13 bytes and its longest skip
    // 12, so 21 successive offsets cover every alignment.
    for (std::size_t at = 0; at <= 20; ++at) {
      const std::string text = filler.substr(0, at) + phrase + filler.substr(at);
      EXPECT_EQ(DetectParked("https://example.net/", "", text, 10).reason,
                "Parked/for-sale page: " + phrase)
          << at;
      EXPECT_EQ(DetectParked("https://example.net/", filler.substr(0, at) + phrase, "", 10).reason,
                "Parked/for-sale title: " + phrase)
          << at;
      std::string cut = text;  // the phrase's last byte changed
      // Phrases longer than the window keep their first 13 bytes here, so the full comparison has
      // to reject them.
      cut[at + phrase.size() - 1] = '#';
      EXPECT_FALSE(DetectParked("https://example.net/", "", cut, 10).parked) << at;
    }
  }
}

}  // namespace
}  // namespace spider
