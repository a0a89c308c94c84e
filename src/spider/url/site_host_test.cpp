#include "spider/url/site_host.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace spider {
namespace {

TEST(SiteHostKey, HostWithoutPortCaseOrOneLeadingWww) {
  struct row {
    const char* url;
    const char* want;
  };
  const row rows[] = {
      {"https://example.com/", "example.com"},
      {"https://www.example.com/a", "example.com"},
      {"https://WWW.Example.COM:8443/a?b", "example.com"},
      {"https://www.www.example.com/", "www.example.com"},
      {"https://sub.example.com/", "sub.example.com"},
      {"http://user:pw@www.example.com:81/", "example.com"},
      {"http://[::1]:8080/x", "::1"},
      {"http://127.0.0.1:9/x", "127.0.0.1"},
      {"https://example.com?q=1", "example.com"},
      {"https://example.com#f", "example.com"},
      {"https://www.B\xC3\x9C"
       "CHER.de/",
       "b\xC3\xBC"
       "cher.de"},  // the same lower case as SameSiteHost
      {"no scheme here", ""},
      {"http://[::1/", ""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(siteHostKey(r.url), r.want) << r.url;
    // The key is read from the part alone: whatever follows it does not change it.
    const std::string_view part = siteHostPart(r.url);
    EXPECT_TRUE(std::string_view(r.url).starts_with(part)) << r.url;
    EXPECT_EQ(siteHostKey(std::string(part) + "/Other.WWW.host:1/?#"), r.want) << r.url;
  }
}

TEST(SameSiteHost, Examples) {
  struct HostRow {
    const char* a;
    const char* b;
    bool want;
  };
  const HostRow rows[] = {
      {"www.Example.com", "example.com", true},
      {"example.com", "shop.example.com", false},
      {"www.", "www.", false},
      {"example.com:8080", "example.com", false},
      {" example.com ", "WWW.EXAMPLE.COM", true},
      {"www.www.example.com", "www.example.com", false},
      {"", "", false},
      {"B\xC3\x9C"
       "CHER.de",
       "www.b\xC3\xBC"
       "cher.de",
       true},
      {"example.com:8080", "www.example.com:8080", true},
  };
  for (const HostRow& r : rows) {
    EXPECT_EQ(SameSiteHost(r.a, r.b), r.want) << "[" << r.a << "] [" << r.b << "]";
  }
}

}  // namespace
}  // namespace spider
