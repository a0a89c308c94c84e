#include "spider/base/types.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace spider {
namespace {

TEST(PageResult, FreshRecordIsEmptyExceptSSLExpiry) {
  PageResult r;
  EXPECT_EQ(r.SSLExpiryDays, -9999);
  EXPECT_EQ(r.SSLExpiryDays, kNoSSLExpiry);
  EXPECT_FALSE(r.SSLValid);
  EXPECT_EQ(r.StatusCode, 0);
  EXPECT_EQ(r.HealthScore, 0);
  EXPECT_TRUE(r.InputURL.empty());
  EXPECT_TRUE(r.CanonicalStatus.empty());
  EXPECT_TRUE(r.InternalURLs.empty());
  EXPECT_TRUE(r.RedirectChain.empty());
  EXPECT_TRUE(r.Issues.empty());
  EXPECT_FALSE(r.IsDead);
  // All four counts are 0 against empty lists, and neither the dead nor the loop rules apply, so
  // an untouched record counts as consistent.
  EXPECT_EQ(InvariantViolation(r), "");
}

TEST(PageResult, VocabularyTexts) {
  EXPECT_EQ(errcode::kCanceled, "CANCELED");
  EXPECT_EQ(errcode::kNet, "NET");
  EXPECT_EQ(canonical::kCrossDomain, "cross-domain");
  EXPECT_EQ(canonical::kDifferentURL, "different-url");
}

TEST(StatusClasses, BoundariesOfEachClass) {
  struct row {
    std::int64_t code;
    bool success, redirection, clientError, serverError, error;
  };
  // Both ends of the classes are probed, because an off-by-one in a comparison shows only there:
  // 299 is a success, 300 a redirection. The last column must be true exactly where clientError or
  // serverError is.
  const row rows[] = {
      {0, false, false, false, false, false},  {199, false, false, false, false, false},
      {200, true, false, false, false, false}, {299, true, false, false, false, false},
      {300, false, true, false, false, false}, {399, false, true, false, false, false},
      {400, false, false, true, false, true},  {499, false, false, true, false, true},
      {500, false, false, false, true, true},  {599, false, false, false, true, true},
      {600, false, false, false, true, true},
  };
  for (const row& r : rows) {
    EXPECT_EQ(IsSuccessStatus(r.code), r.success) << r.code;
    EXPECT_EQ(IsRedirectionStatus(r.code), r.redirection) << r.code;
    EXPECT_EQ(IsClientErrorStatus(r.code), r.clientError) << r.code;
    EXPECT_EQ(IsServerErrorStatus(r.code), r.serverError) << r.code;
    EXPECT_EQ(IsErrorStatus(r.code), r.error) << r.code;
  }
}

TEST(StatusClasses, HTMLContentTypes) {
  struct row {
    const char* type;
    bool html;
  };
  const row rows[] = {
      {"", true},
      {"text/html", true},
      {"application/xhtml+xml", true},
      {"text/plain", false},
      {"application/pdf", false},
      {"image/png", false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(IsHTMLContentType(r.type), r.html) << r.type;
  }
}

TEST(PageResult, InvariantViolations) {
  struct row {
    const char* name;
    void (*change)(PageResult&);
    std::string want;
  };
  const std::vector<row> rows = {
      {"hops count",
       [](PageResult& r) {
         r.RedirectChain.push_back({"http://a/", 301, "/b"});
       },
       "RedirectHops != len(RedirectChain)"},
      {"internal count", [](PageResult& r) { r.InternalURLs.push_back("http://a/x"); },
       "InternalLinks != len(InternalURLs)"},
      {"external count", [](PageResult& r) { r.ExternalLinks = 2; },
       "ExternalLinks != len(ExternalURLs)"},
      {"broken count", [](PageResult& r) { r.BrokenOutboundURLs.push_back("http://a/x"); },
       "BrokenOutbound != len(BrokenOutboundURLs)"},
      {"loop text",
       [](PageResult& r) {
         r.RedirectLoop = true;
         r.StatusCode = 301;
       },
       "RedirectLoop without StatusText Redirect Loop"},
      {"loop status",
       [](PageResult& r) {
         r.RedirectLoop = true;
         r.StatusText = "Redirect Loop";
         r.StatusCode = 200;
       },
       "RedirectLoop without a 3xx StatusCode"},
      {"dead status",
       [](PageResult& r) {
         r.IsDead = true;
         r.ErrorCode = "DNS";
         r.StatusCode = 200;
       },
       "IsDead with a StatusCode"},
      {"dead code", [](PageResult& r) { r.IsDead = true; }, "IsDead without ErrorCode"},
      {"dead html",
       [](PageResult& r) {
         r.IsDead = true;
         r.ErrorCode = "NET";
         r.WordCount = 3;
       },
       "IsDead with HTML-derived fields"},
      {"dead with chain is fine",
       [](PageResult& r) {
         r.IsDead = true;
         r.ErrorCode = "TIMEOUT";
         r.RedirectChain.push_back({"http://a/", 302, "/b"});
         SyncCounts(r);
       },
       ""},
  };
  for (const row& c : rows) {
    PageResult r;
    c.change(r);
    EXPECT_EQ(InvariantViolation(r), c.want) << c.name;
  }
}

TEST(PageResult, SyncCountsMatchesLists) {
  PageResult r;
  r.InternalURLs = {"http://a/1", "http://a/2"};
  r.ExternalURLs = {"http://b/"};
  r.BrokenOutboundURLs = {"http://a/2"};
  r.RedirectChain = {{"http://a/", 301, "http://a/1"}};
  SyncCounts(r);
  EXPECT_EQ(r.InternalLinks, 2);
  EXPECT_EQ(r.ExternalLinks, 1);
  EXPECT_EQ(r.BrokenOutbound, 1);
  EXPECT_EQ(r.RedirectHops, 1);
  EXPECT_EQ(InvariantViolation(r), "");
}

TEST(URLList, IteratesAsStrings) {
  // The first text is repeated at the end to show that a list keeps duplicates and order, although
  // both entries name one stored text.
  const std::vector<std::string> src = {"http://a/1", "http://a/2", "http://a/1"};
  URLList l = URLList::From(src);
  std::vector<std::string> got;
  for (std::string_view u : l)
    got.emplace_back(u);
  EXPECT_EQ(got, src);
  EXPECT_EQ(l[2], "http://a/1");
  EXPECT_EQ(l.size(), 3u);
}

TEST(URLList, CopiesShareStorage) {
  PageResult a;
  a.InternalURLs = {"http://a/1", "http://a/2"};
  a.ExternalURLs = {"http://b/"};
  PageResult b = a;
  EXPECT_TRUE(b.InternalURLs.SharesStorageWith(a.InternalURLs));
  EXPECT_TRUE(b.ExternalURLs.SharesStorageWith(a.ExternalURLs));
  // Empty lists have no storage at all, so two of them are equal but do not count as sharing.
  EXPECT_FALSE(URLList().SharesStorageWith(URLList()));
}

TEST(URLList, ChangingACopyLeavesTheOriginal) {
  URLList a = {"http://a/1"};
  URLList b = a;
  // The storage has two owners here, so the push gives `b` a private vector and `a` keeps its
  // single entry.
  b.push_back("http://a/2");
  EXPECT_FALSE(b.SharesStorageWith(a));
  EXPECT_EQ(a, URLList({"http://a/1"}));
  EXPECT_EQ(b, URLList({"http://a/1", "http://a/2"}));
  URLList c = a;
  c.clear();
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(a.size(), 1u);
}

TEST(URLList, UnsharedPushKeepsStorage) {
  URLList a = {"http://a/1"};
  URLList probe = a;
  probe.clear();  // a is the only owner again
  // This is a copy of the handle and not a reference into the list, because the push may
  // reallocate the vector and leave a reference dangling.
  const URLRef first = a[0];
  a.push_back("http://a/2");
  EXPECT_TRUE(a[0].SameStorage(first));
  EXPECT_EQ(a.size(), 2u);
}

TEST(URLRef, EqualTextsAreStoredOnce) {
  // The text must be new to the pool, or the count below would not rise by one.
  const std::string text = "http://interned.example/once-" + std::to_string(__LINE__);
  const std::size_t before = InternedURLCount();
  URLList a = {text};
  URLList b = URLList::From(std::vector<std::string>{text, text});
  // Three list entries in two lists add one text.
  EXPECT_EQ(InternedURLCount(), before + 1);
  EXPECT_TRUE(a[0].SameStorage(b[0]));
  EXPECT_TRUE(b[0].SameStorage(b[1]));
  EXPECT_EQ(a[0].hash(), std::hash<std::string_view>{}(text));
}

// A list is interned shard by shard; the handles must still come out in the texts'
// order, each the one a single intern gives, with empty texts stored nowhere.
TEST(URLList, FromKeepsOrderAcrossShards) {
  std::vector<std::string> texts;
  // The 300 entries cover 120 distinct texts: numbers 0 to 59 occur three times and 60 to 119
  // twice.
  for (int i = 0; i < 300; ++i)
    texts.push_back("http://batch.example/" + std::to_string(i % 120));
  // An empty text in the middle shifts all later entries by one, so a list that dropped it would
  // fail both the size and the order checks.
  texts.insert(texts.begin() + 7, "");
  const std::size_t before = InternedURLCount();
  {
    const URLList list = URLList::From(texts);
    ASSERT_EQ(list.size(), texts.size());
    EXPECT_EQ(InternedURLCount(), before + 120);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(list[i].view(), texts[i]) << i;
      // While `list` holds the text, interning it again must find the same node. For the empty
      // text both handles hold a null pointer, which also compares equal.
      EXPECT_TRUE(list[i].SameStorage(URLRef(texts[i]))) << i;
    }
  }
  EXPECT_EQ(InternedURLCount(), before);
}

TEST(URLRef, LastHandleFreesTheText) {
  const std::size_t before = InternedURLCount();
  {
    URLList a = {"http://interned.example/temporary"};
    // Copying the list shares its vector, so the text goes only when both lists have been
    // destroyed at the end of the block.
    URLList b = a;
    EXPECT_EQ(InternedURLCount(), before + 1);
  }
  EXPECT_EQ(InternedURLCount(), before);
}

TEST(URLRef, EmptyTextIsNotStored) {
  const std::size_t before = InternedURLCount();
  URLRef e("");
  EXPECT_TRUE(e.empty());
  EXPECT_EQ(e, URLRef());
  EXPECT_EQ(InternedURLCount(), before);
}

// Eight threads intern and drop the same 50 texts, so the last release of a text in one thread can
// coincide with a lookup of it in another.
TEST(URLRef, ConcurrentInternAndRelease) {
  const std::size_t before = InternedURLCount();
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; ++t) {
    ts.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        URLRef a("http://race.example/" + std::to_string(i % 50));
        URLRef b = a;
        URLRef c("http://race.example/" + std::to_string(i % 50));
        // `a` is still alive, so its node cannot have been freed and `c` must get that same node.
        ASSERT_TRUE(b.SameStorage(c));
      }
    });
  }
  // The threads' handles are surely gone only after the joins, so the count is read afterwards.
  for (auto& t : ts)
    t.join();
  EXPECT_EQ(InternedURLCount(), before);
}

}  // namespace
}  // namespace spider
