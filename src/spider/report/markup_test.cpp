/*
 * Feeds tables of input and expected output through both escapers and compares exact bytes,
 * covering markup, quotes, control characters and broken UTF-8.
 */
#include "spider/report/markup.h"

#include <gtest/gtest.h>

namespace spider {
namespace {

// ED A0 80 is an encoded surrogate, so each of its three bytes becomes its own U+FFFD. The NUL
// case passes length 9 because a plain literal would end at the NUL, and splits its expected
// literal so that "be" is not read as hex digits.
TEST(EscapeHTML, HostileTextStaysText) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"</title><script>alert(1)</script>", "&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a \"b\" 'c' & d", "a &quot;b&quot; &#39;c&#39; &amp; d"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8D\x9E", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8D\x9E"},
      {"bad\xC3(\xFF\xED\xA0\x80",
       "bad\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("nul\0bell\x07", 9),
       "nul\xEF\xBF\xBD"
       "bell\xEF\xBF\xBD"},
      {"tab\tline\n", "tab\tline\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EscapeHTML(c.in), c.want) << c.in;
}

// Raw literals keep the expected backslashes as written; empty input still gives the two quotes.
TEST(AppendJSONString, NothingEndsTheScriptBlock) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"</script><!--", R"("\u003c/script\u003e\u003c!--")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"x\ny\r\t\x01", R"("x\ny\r\t\u0001")"},
      {"&amp;", R"("\u0026amp;")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xC3\xA9\xFF", "\"\xC3\xA9\xEF\xBF\xBD\""},
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendJSONString(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

}  // namespace
}  // namespace spider
