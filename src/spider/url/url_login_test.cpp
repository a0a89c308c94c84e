#include "spider/url/url_login.h"

#include <gtest/gtest.h>

namespace spider {
namespace {

TEST(MoveURLLogin, TakesTheFirstLoginOutOfEverySeed) {
  struct row {
    const char* name;
    std::vector<std::string> seeds;
    std::string givenUser;
    std::vector<std::string> wantSeeds;
    std::string wantUser, wantPassword;
  };
  const row rows[] = {
      {"none", {"https://a.example/"}, "", {"https://a.example/"}, "", ""},
      {"user and password",
       {"https://stager:p%40ss:w@a.example/x?y", "https://b.example/"},
       "",
       {"https://a.example/x?y", "https://b.example/"},
       "stager",
       "p@ss:w"},
      {"the first login wins",
       {"https://a.example/", "https://u1:p1@b.example/", "https://u2:p2@c.example/"},
       "",
       {"https://a.example/", "https://b.example/", "https://c.example/"},
       "u1",
       "p1"},
      {"user only", {"http://u@a.example:8080/"}, "", {"http://a.example:8080/"}, "u", ""},
      {"the settings' user wins",
       {"https://u1:p1@a.example/"},
       "given",
       {"https://a.example/"},
       "given",
       "kept"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    Settings s;
    s.AuthUser = r.givenUser;
    if (!r.givenUser.empty()) s.AuthPassword = "kept";
    std::vector<std::string> seeds = r.seeds;
    MoveURLLogin(seeds, s);
    EXPECT_EQ(seeds, r.wantSeeds);
    EXPECT_EQ(s.AuthUser, r.wantUser);
    EXPECT_EQ(s.AuthPassword, r.wantPassword);
  }
}

}  // namespace
}  // namespace spider
