#include "spider/html/parked.h"

#include <gtest/gtest.h>

#include <string>

namespace spider {
namespace {

TEST(DetectParked, HostsThenPhrasesInTableOrder) {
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
  };
  for (const row& r : rows) {
    parkedVerdict v = DetectParked(r.url, r.title, r.text, r.words);
    EXPECT_EQ(v.parked, r.parked) << r.url << " | " << r.title << " | " << r.text;
    EXPECT_EQ(v.reason, r.reason) << r.url << " | " << r.title << " | " << r.text;
  }
}

}  // namespace
}  // namespace spider
