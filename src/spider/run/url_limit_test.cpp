#include "spider/run/url_limit.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace spider {
namespace {

const std::string kSite = "https://bakery.example";

PageResult page(const std::string& path) {
  PageResult r;
  r.InputURL = kSite + path;
  r.FinalURL = r.InputURL;
  r.StatusCode = 200;
  return r;
}

TEST(URLLimitReached, OnlyWhenTheLimitKeptURLsOut) {
  auto pages = [](std::initializer_list<const char*> paths, std::vector<std::string> links) {
    std::vector<PageResult> out;
    for (const char* p : paths) {
      PageResult r = page(p);
      r.InternalURLs = URLList::From(links);
      out.push_back(r);
    }
    return out;
  };
  auto settings = [](const char* mode, int64_t maxURLs) {
    Settings s;
    s.Mode = mode;
    s.MaxURLs = maxURLs;
    return s;
  };
  struct Row {
    const char* what;
    std::vector<PageResult> results;
    std::vector<std::string> seeds;
    Settings settings;
    bool want;
  };
  const Row rows[] = {
      {"below the limit",
       pages({"/", "/a"}, {kSite + "/b"}),
       {kSite + "/"},
       settings("site", 3),
       false},
      {"no limit", pages({"/", "/a"}, {kSite + "/b"}), {kSite + "/"}, settings("site", 0), false},
      {"limit reached, a link left out",
       pages({"/", "/a"}, {kSite + "/b"}),
       {kSite + "/"},
       settings("site", 2),
       true},
      {"limit reached, every link audited",
       pages({"/", "/a"}, {kSite + "/a"}),
       {kSite + "/"},
       settings("site", 2),
       false},
      {"list cut at the limit",
       pages({"/", "/a"}, {}),
       {kSite + "/", kSite + "/a", kSite + "/b"},
       settings("list", 2),
       true},
      {"list exactly at the limit",
       pages({"/", "/a"}, {kSite + "/b"}),
       {kSite + "/", kSite + "/a"},
       settings("list", 2),
       false},
      {"sitemap at the limit",
       pages({"/", "/a"}, {}),
       {kSite + "/sitemap.xml"},
       settings("sitemap", 2),
       true},
  };
  for (const Row& row : rows)
    EXPECT_EQ(URLLimitReached(row.results, row.seeds, row.settings), row.want) << row.what;
}

}  // namespace
}  // namespace spider
