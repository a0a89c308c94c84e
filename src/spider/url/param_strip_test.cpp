#include "spider/url/param_strip.h"

#include <gtest/gtest.h>

#include "apperr/codes.h"

namespace spider {
namespace {

TEST(StripParams, RemovesNamedAndWildcardParameters) {
  const std::vector<std::string> names = {"sort", "color", "utm_*", "*_ref", "jsessionid"};
  struct row {
    const char* url;
    bool wholeQuery;
    const char* want;
  };
  const row rows[] = {
      {"https://shop.example/c?sort=price", false, "https://shop.example/c"},
      {"https://shop.example/c?page=2&sort=price&color=red", false,
       "https://shop.example/c?page=2"},
      {"https://shop.example/c?utm_source=mail&utm_medium=x&id=7", false,
       "https://shop.example/c?id=7"},
      {"https://shop.example/c?UTM_Source=mail", false, "https://shop.example/c"},
      {"https://shop.example/c?partner_ref=a&sorted=1", false, "https://shop.example/c?sorted=1"},
      {"https://shop.example/c?sort", false, "https://shop.example/c"},
      {"https://shop.example/c?a=1&&b=2", false, "https://shop.example/c?a=1&&b=2"},
      {"https://shop.example/c?a=1&&sort=x&b=2", false, "https://shop.example/c?a=1&b=2"},
      {"https://shop.example/c?utm=1", false, "https://shop.example/c?utm=1"},
      {"https://shop.example/c?x=sort", false, "https://shop.example/c?x=sort"},
      {"https://shop.example/c", false, "https://shop.example/c"},
      {"https://shop.example/c?page=2&id=1", true, "https://shop.example/c"},
      {"https://shop.example/c?", true, "https://shop.example/c"},
      {"https://shop.example/c;sort=1", false, "https://shop.example/c"},
      {"https://shop.example/c;JSESSIONID=ab12;v=2/d;utm_x=1?id=7&sort=a", false,
       "https://shop.example/c;v=2/d?id=7"},
      {"https://shop.example/c;v=2;sort=1?x=1", true, "https://shop.example/c;v=2"},
      {"https://shop.example/a;b/c", false, "https://shop.example/a;b/c"},
      {"https://user;sort=x@shop.example/c", false, "https://user;sort=x@shop.example/c"},
  };
  for (const row& r : rows)
    EXPECT_EQ(StripParams(r.url, names, r.wholeQuery), r.want) << r.url;
}

TEST(StripParams, NoNamesLeavesTheQuery) {
  EXPECT_EQ(StripParams("https://a.example/?sort=1", {}, false), "https://a.example/?sort=1");
}

TEST(StripParams, WildcardsStayLinearOnLongNames) {
  const std::string name(100000, 'a');
  const std::string url = "https://a.example/?" + name + "b=1";
  // The name has no "c", so the last star tries each remaining position once and fails; going back
  // to earlier stars as well would multiply the work.
  EXPECT_EQ(StripParams(url, {"*a*a*a*a*c"}, false), url);
  // The final "b" matches here, and with its only parameter gone the query loses its "?".
  EXPECT_EQ(StripParams(url, {"*a*b"}, false), "https://a.example/");
}

TEST(CheckParamName, RefusesSeparatorsAndBlanks) {
  struct row {
    const char* name;
    bool ok;
  };
  const row rows[] = {{"utm_*", true}, {"sort", true},  {"*", true},        {"", false},
                      {"a=b", false},  {"a&b", false},  {"a b", false},     {"a#", false},
                      {"a?", false},   {"a\nb", false}, {"sessionid", true}};
  for (const row& r : rows) {
    auto checked = CheckParamName(r.name);
    EXPECT_EQ(checked.has_value(), r.ok) << r.name;
    if (!checked) {
      EXPECT_EQ(checked.error().Code, apperr::kInvalidStripParam) << r.name;
      EXPECT_TRUE(checked.error().Text().starts_with("LL-E132: Invalid URL parameter name. ("))
          << checked.error().Text();
    }
  }
}

}  // namespace
}  // namespace spider
