#include "spider/html/entities.h"

#include <gtest/gtest.h>

#include <string>

#include "spider/html/html_entities.h"

namespace spider {
namespace {

struct row {
  std::string in;
  refContext where;
  std::string out;
};

void checkRows(const std::vector<row>& rows) {
  for (const row& r : rows) {
    EXPECT_EQ(decodeEntities(r.in, r.where), r.out)
        << testing::PrintToString(r.in)
        << (r.where == refContext::attribute ? " (attribute)" : " (text)");
  }
}

constexpr refContext T = refContext::text;
constexpr refContext A = refContext::attribute;

TEST(Entities, NamedReferences) {
  checkRows({
      {"Tom &amp; Jerry", T, "Tom & Jerry"},
      {"&lt;p&gt;", T, "<p>"},
      {"&eacute;&Eacute;", T, "\xC3\xA9\xC3\x89"},
      {"&mdash;", T, "\xE2\x80\x94"},
      {"&CounterClockwiseContourIntegral;", T, "\xE2\x88\xB3"},
      {"&NotNestedGreaterGreater;", T, "\xE2\xAA\xA2\xCC\xB8"},  // two code points
      {"&notin;", T, "\xE2\x88\x89"},                            // longest name wins
      {"&nosuch;", T, "&nosuch;"},
      {"&", T, "&"},
      {"a & b", T, "a & b"},
      {"&;", T, "&;"},
      {"&AMP;", T, "&"},
      {"&Amp;", T, "&Amp;"},  // names are case-sensitive
  });
}

TEST(Entities, LegacyNamesWithoutSemicolon) {
  checkRows({
      {"&amp", T, "&"},
      {"&copy 2024", T, "\xC2\xA9 2024"},
      {"&notit;", T, "\xC2\xACit;"},  // "not" is a legacy name, "notit;" is none
      {"&ampfoo", T, "&foo"},
      {"&hellip", T, "&hellip"},  // not a legacy name: needs its ";"
      {"?a=1&copy=2", T, "?a=1\xC2\xA9=2"},
      {"?a=1&copy=2", A, "?a=1&copy=2"},  // attribute: followed by "="
      {"?a=1&copyx", A, "?a=1&copyx"},    // attribute: followed by a letter
      {"?a=1&copy;x", A, "?a=1\xC2\xA9x"},
      {"&copy.", A, "\xC2\xA9."},
      {"x&amp;y", A, "x&y"},
  });
}

TEST(Entities, NumericReferences) {
  checkRows({
      {"&#65;&#x42;&#X43;", T, "ABC"},
      {"&#65", T, "A"},
      {"&#x263a;", T, "\xE2\x98\xBA"},
      {"&#128512;", T, "\xF0\x9F\x98\x80"},
      {"&#;", T, "&#;"},
      {"&#x;", T, "&#x;"},
      {"&#xZ", T, "&#xZ"},
      {"&#0;", T, "\xEF\xBF\xBD"},
      {"&#xD800;", T, "\xEF\xBF\xBD"},
      {"&#x110000;", T, "\xEF\xBF\xBD"},
      {"&#99999999999999999999;", T, "\xEF\xBF\xBD"},
      {"&#x80;", T, "\xE2\x82\xAC"},  // Windows-1252 euro sign
      {"&#150;", T, "\xE2\x80\x93"},  // en dash
      {"&#x81;", T, "\xC2\x81"},      // no Windows-1252 character: kept
      {"&#x9F;", T, "\xC5\xB8"},
      {"&#xFFFE;", T, "\xEF\xBF\xBE"},  // noncharacter: kept
      {"&#65x", A, "Ax"},               // numeric references decode in attributes too
  });
}

TEST(Entities, TableIsCompleteAndSorted) {
  ASSERT_EQ(htmlEntityCount, 2231u);
  for (std::size_t i = 1; i < htmlEntityCount; ++i)
    ASSERT_LT(htmlEntityTable[i - 1].name, htmlEntityTable[i].name) << i;
}

}  // namespace
}  // namespace spider
