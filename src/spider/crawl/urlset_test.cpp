/*
 * Inserts URLs into urlSet and reads them back to check duplicates, growth, the empty string and
 * text sharing. Ids returned by insert are looked up through at, so a wrong slot or a lost entry
 * shows as a text mismatch.
 */
#include "spider/crawl/urlset.h"

#include <string>

#include <gtest/gtest.h>

namespace spider {
namespace {

TEST(URLSet, StoresEachTextOnceAndKeepsItsId) {
  urlSet set(2);
  auto [a, addedA] = set.insert("https://a.example/");
  auto [b, addedB] = set.insert("https://b.example/");
  auto [again, addedAgain] = set.insert("https://a.example/");
  EXPECT_TRUE(addedA);
  EXPECT_TRUE(addedB);
  EXPECT_FALSE(addedAgain);
  EXPECT_EQ(again, a);
  EXPECT_NE(a, b);
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(set.at(a), "https://a.example/");
  EXPECT_EQ(set.at(b), "https://b.example/");
}

TEST(URLSet, EntriesSurviveTableGrowth) {
  urlSet set;
  const std::string longText = "https://x.example/" + std::string(200000, 'p');
  // Reaching 50001 entries takes the table from 16 to 131072 slots in 13 doublings.
  for (int i = 0; i < 50000; ++i) {
    std::string url = "https://site.example/page/" + std::to_string(i);
    ASSERT_TRUE(set.insert(url).second) << url;
    if (i == 25000) {
      // The long text goes in before the last doubling, which comes at entry 32769, so its slot
      // must also survive a rehash.
      ASSERT_TRUE(set.insert(longText).second);
    }
  }
  EXPECT_EQ(set.size(), 50001u);
  for (int i = 0; i < 50000; ++i) {
    std::string url = "https://site.example/page/" + std::to_string(i);
    auto [id, added] = set.insert(url);
    ASSERT_FALSE(added) << url;
    ASSERT_EQ(set.at(id), url);
  }
  EXPECT_TRUE(set.contains(longText));
  EXPECT_FALSE(set.contains("https://site.example/page/50000"));
}

TEST(URLSet, EmptyTextIsAValue) {
  urlSet set;
  EXPECT_FALSE(set.contains(""));
  auto [id, added] = set.insert("");
  EXPECT_TRUE(added);
  EXPECT_EQ(set.at(id).view(), "");
  EXPECT_TRUE(set.contains(""));
}

TEST(URLSet, SharesTheInternedTextOfLinkLists) {
  URLList links{"https://shared.example/a"};
  // Taken while links already holds the text, so the count would rise only if the set interned a
  // second copy.
  const std::size_t before = InternedURLCount();
  urlSet set;
  auto [id, added] = set.insert(links[0]);
  ASSERT_TRUE(added);
  EXPECT_TRUE(set.at(id).SameStorage(links[0]));
  EXPECT_FALSE(set.insert("https://shared.example/a").second);
  EXPECT_EQ(InternedURLCount(), before);
}

}  // namespace
}  // namespace spider
