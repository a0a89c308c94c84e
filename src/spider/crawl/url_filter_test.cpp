#include "spider/crawl/url_filter.h"

#include <gtest/gtest.h>

#include "apperr/codes.h"

namespace spider {
namespace {

TEST(URLFilter, IncludeThenExcludeOverTheWholeURL) {
  struct row {
    std::vector<std::string> include, exclude;
    const char* url;
    bool admitted;
  };
  const row rows[] = {
      {{}, {}, "https://shop.example/any", true},
      {{"/blog/"}, {}, "https://shop.example/blog/post-1", true},
      {{"/blog/"}, {}, "https://shop.example/shop/item", false},
      {{"/blog/", "/news/"}, {}, "https://shop.example/news/today", true},
      {{}, {"/private/"}, "https://shop.example/private/x", false},
      {{}, {"/private/"}, "https://shop.example/PRIVATE/x", false},
      {{"/blog/"}, {"draft"}, "https://shop.example/blog/draft-2", false},
      {{}, {"^https://shop\\.example/$"}, "https://shop.example/", false},
      {{}, {"^https://shop\\.example/$"}, "https://shop.example/a", true},
      {{}, {"\\?sort="}, "https://shop.example/c?sort=price", false},
      {{}, {"^http://"}, "https://shop.example/", true},
      {{}, {"shop"}, "https://shop.example/\xff\xfe", false},
  };
  for (const row& r : rows) {
    auto f = URLFilter::Make(r.include, r.exclude);
    ASSERT_TRUE(f) << f.error().Text();
    EXPECT_EQ(f->Admits(r.url), r.admitted) << r.url;
  }
}

TEST(URLFilter, InvalidPatternNamesItself) {
  struct row {
    std::vector<std::string> include, exclude;
    const char* named;
  };
  const row rows[] = {
      {{"/blog/("}, {}, "(--include /blog/(: "},
      {{"ok"}, {"[a-"}, "(--exclude [a-: "},
      {{}, {"fine", "*bad"}, "(--exclude *bad: "},
  };
  for (const row& r : rows) {
    auto f = URLFilter::Make(r.include, r.exclude);
    ASSERT_FALSE(f) << r.named;
    const std::string text = f.error().Text();
    EXPECT_EQ(f.error().Code, apperr::kInvalidURLPattern) << text;
    EXPECT_TRUE(text.starts_with("LL-E130: Invalid include or exclude pattern. (")) << text;
    EXPECT_NE(text.find(r.named), std::string::npos) << text;
  }
}

TEST(URLFilter, BacktrackingPatternEndsWithoutAMatch) {
  auto f = URLFilter::Make({}, {"(a+)+$"});
  ASSERT_TRUE(f);
  // The nested repeats can split 40 letters in 2^39 ways, each failing at the "!", so the match
  // limit is what bounds the search. On an exclude list no match means admitted.
  const std::string url = "https://a.example/" + std::string(40, 'a') + "!";
  EXPECT_TRUE(f->Admits(url));
}

}  // namespace
}  // namespace spider
