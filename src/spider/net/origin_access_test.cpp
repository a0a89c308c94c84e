#include "spider/net/origin_access.h"

#include <gtest/gtest.h>

namespace spider {
namespace {

TEST(OriginAccess, OnlyTheSeedsExactOriginsAreTrusted) {
  const OriginAccess access({"https://example.com/start", "http://127.0.0.1:8080/"});
  struct row {
    const char* url;
    bool allowed;
  };
  const row rows[] = {
      {"https://example.com/other/page", true},
      {"https://example.com:443/", true},
      {"https://EXAMPLE.com/", true},
      {"http://example.com/", false},
      {"https://example.com:8443/", false},
      {"https://www.example.com/", false},
      {"https://sub.example.com/", false},
      {"http://127.0.0.1:8080/x?y", true},
      {"http://127.0.0.1:8081/", false},
      {"http://127.0.0.1/", false},
      {"not a url", false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(access.Allows(r.url), r.allowed) << r.url;
  }
}

TEST(OriginAccess, RedirectsWithinTheSiteExtendTheTrustButNeverDowngrade) {
  struct row {
    const char* seed;
    const char* from;
    const char* to;
    bool trusted;
  };
  const row rows[] = {
      {"http://example.com/", "http://example.com/", "https://example.com/", true},
      {"http://example.com/", "http://example.com/", "https://www.example.com/", true},
      {"https://example.com/", "https://example.com/a", "https://www.example.com/a", true},
      {"https://example.com/", "https://example.com/", "http://example.com/", false},
      {"https://example.com/", "https://example.com/", "http://www.example.com/", false},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/go", "http://127.0.0.1:9090/", false},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/go", "https://127.0.0.1:8443/", false},
      {"http://example.com/", "http://example.com/", "https://example.com:8443/", false},
      {"http://example.com/", "http://example.com/", "https://other.example/", false},
      {"http://example.com/", "http://example.com/", "https://sub.example.com/", false},
      // Only a trusted origin passes its trust on.
      {"http://example.com/", "http://www.example.com/", "https://www.example.com/", false},
  };
  for (const row& r : rows) {
    OriginAccess access({r.seed});
    access.NoteRedirect(r.from, r.to);
    EXPECT_EQ(access.Allows(r.to), r.trusted) << r.from << " -> " << r.to;
  }
}

}  // namespace
}  // namespace spider
