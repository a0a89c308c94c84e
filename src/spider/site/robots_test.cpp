#include "spider/site/robots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "spider/base/context.h"
#include "spider/net/http.h"
#include "support/routed_server.h"
#include "support/test_client.h"

namespace spider {
namespace {

struct MatchCase {
  const char* pattern;
  const char* path;
  bool match;
};

TEST(MatchRobotPattern, Table) {
  const MatchCase cases[] = {
      {"/", "/", true},
      {"/a", "/abc", true},
      {"/abc", "/a", false},
      {"/A", "/a", false},  // case-sensitive
      {"/page$", "/page", true},
      {"/page$", "/page?x=1", false},
      {"/page$", "/page/", false},
      {"/*.pdf$", "/docs/file.pdf", true},
      {"/*.pdf$", "/docs/file.pdf.pdf", false},  // first occurrence, no backtracking
      {"/*.pdf", "/docs/file.pdf.pdf", true},
      {"/search", "/search?q=x", true},
      {"*", "/anything", true},
      {"**", "", true},
      {"$", "", true},
      {"$", "/", false},
      {"*$", "/x", false},  // ends where the last non-empty piece ended: at 0
      {"/a*$", "/abc", false},
      {"/a$b", "/a$b", true},  // "$" inside is literal
      {"/a$b", "/ab", false},
      {"/a**b", "/a-b", true},
      {"*b*c", "/xbyc", true},
      {"*c*b", "/xbyc", false},
      {"/%41", "/A", false},  // no percent-decoding
      {"/%41", "/%41", true},
      {"/a*xxxxxxxxxxxxxxxxxxxxy", "/axxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxy", true},  // long piece
      {"/a*xxxxxxxxxxxxxxxxxxxxy", "/axxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxz", false},
      {"/a*abaabaabaabaabaabab$", "/a-abaabaabaabaabaabaabaabaabab", true},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(matchRobotPattern(c.pattern, c.path), c.match)
        << "pattern=" << c.pattern << " path=" << c.path;
  }
}

TEST(MatchRobotPattern, LongInputsStayFast) {
  // Quadratic matchers take minutes here; a linear one takes microseconds.
  const std::string path = "/" + std::string(400000, 'a') + "b";
  const std::string run(200000, 'a');
  EXPECT_FALSE(matchRobotPattern("/*" + run + "c", path));
  EXPECT_TRUE(matchRobotPattern("/*" + run + "b$", path));
  EXPECT_FALSE(matchRobotPattern("/*" + run + "$", path));
}

struct AllowCase {
  const char* robots;
  const char* agent;
  const char* path;
  bool allowed;
};

TEST(RobotsAllowed, Table) {
  const AllowCase cases[] = {
      // An empty Disallow allows all unless a longer Disallow matches.
      {"User-agent: *\nDisallow:\nDisallow: /private\n", "Bot", "/private/a", false},
      {"User-agent: *\nDisallow:\nDisallow: /private\n", "Bot", "/public", true},
      // Equal length Allow and Disallow: Allow wins, in either order.
      {"User-agent: *\nDisallow: /a\nAllow: /a\n", "Bot", "/a", true},
      {"User-agent: *\nAllow: /a\nDisallow: /a\n", "Bot", "/a", true},
      {"User-agent: *\nAllow: /a*\nDisallow: /ab\n", "Bot", "/ab", true},
      {"User-agent: *\nDisallow: /\nAllow: /x\n", "Bot", "/x/y", true},
      {"User-agent: *\nAllow: /x\nDisallow: /x/\n", "Bot", "/x/y", false},
      // Two User-agent lines then a rule form one group.
      {"User-agent: a\nUser-agent: b\nDisallow: /\n", "a", "/x", false},
      {"User-agent: a\nUser-agent: b\nDisallow: /\n", "b", "/x", false},
      // A rule between them splits them into two groups.
      {"User-agent: a\nDisallow: /a\nUser-agent: b\nDisallow: /b\n", "b", "/a", true},
      {"User-agent: a\nDisallow: /a\nUser-agent: b\nDisallow: /b\n", "b", "/b", false},
      // Unknown lines do not end a run of User-agent lines.
      {"User-agent: a\nCrawl-delay: 5\nUser-agent: b\nDisallow: /\n", "a", "/x", false},
      // An Allow with an empty value takes no rule and does not split the run.
      {"User-agent: a\nAllow:\nUser-agent: b\nDisallow: /\n", "a", "/x", false},
      // Rules before the first User-agent line are ignored.
      {"Disallow: /\nAllow: /x\nUser-agent: *\nDisallow: /y\n", "Bot", "/z", true},
      {"Disallow: /\n", "Bot", "/z", true},
      // A matching group without rules leaves the "*" rules in force.
      {"User-agent: bot\nUser-agent: *\nDisallow: /\n", "bot", "/x", false},
      {"User-agent: *\nDisallow: /\n\nUser-agent: bot\n", "bot", "/x", false},
      // Matching groups are merged.
      {"User-agent: bot\nDisallow: /a\nUser-agent: mybot\nDisallow: /b\n", "MyBot/2.0", "/a",
       false},
      {"User-agent: bot\nDisallow: /a\nUser-agent: mybot\nDisallow: /b\n", "MyBot/2.0", "/b",
       false},
      {"User-agent: bot\nDisallow: /a\nUser-agent: mybot\nDisallow: /b\n", "MyBot/2.0", "/c", true},
      // Substring selection; the specific list replaces the "*" list entirely.
      {"User-agent: *\nDisallow: /\nUser-agent: linkloom\nDisallow: /x\n",
       "Mozilla/5.0 (compatible; Linkloom/1.0)", "/y", true},
      {"User-agent: *\nDisallow: /\nUser-agent: other\nDisallow: /x\n", "Linkloom", "/y", false},
      // An empty User-agent value matches every non-empty agent, but not an empty one.
      {"User-agent:\nDisallow: /\n", "Bot", "/x", false},
      {"User-agent:\nDisallow: /\n", "", "/x", true},
      {"User-agent: *\nDisallow: /\n", "", "/x", false},
      // Agent values and keys are compared case-insensitively, patterns are not.
      {"USER-AGENT: BOT\nDISALLOW: /Private\n", " bot ", "/Private", false},
      {"USER-AGENT: BOT\nDISALLOW: /Private\n", "bot", "/private", true},
      // Comments are cut off; CR LF line ends work.
      {"User-agent: *\r\nDisallow: /a # not /b\r\n", "Bot", "/a", false},
      {"User-agent: *\r\nDisallow: /a # not /b\r\n", "Bot", "/b", true},
      {"User-agent: * # all\nDisallow: /a#b\n", "Bot", "/a#b", false},
      {"User-agent: * # all\nDisallow: /a#b\n", "Bot", "/c", true},
      // Lines without a colon are skipped.
      {"User-agent: *\nDisallow /\n", "Bot", "/x", true},
      // The empty path is checked as "/".
      {"User-agent: *\nDisallow: /$\n", "Bot", "", false},
      // The query is part of the matched text.
      {"User-agent: *\nDisallow: /search\n", "Bot", "/search?q=x", false},
      {"User-agent: *\nDisallow: /*?\n", "Bot", "/page?x=1", false},
      {"User-agent: *\nDisallow: /*?\n", "Bot", "/page", true},
      // A leading byte-order mark does not hide the first line.
      {"\xEF\xBB\xBFUser-agent: *\nDisallow: /\n", "Bot", "/x", false},
      // No file, no rules.
      {"", "Bot", "/x", true},
  };
  for (const AllowCase& c : cases) {
    const RobotsTxt r = ParseRobots(c.robots, c.agent);
    EXPECT_EQ(r.Allowed(c.path), c.allowed)
        << "robots=[" << c.robots << "] agent=[" << c.agent << "] path=" << c.path;
  }
}

TEST(ParseRobots, GroupRulesTakenOncePerList) {
  const RobotsTxt r = ParseRobots("User-agent: bot\nUser-agent: mybot\nDisallow: /a\n", "mybot");
  EXPECT_EQ(r.rules, (std::vector<robotRule>{{false, "/a"}}));
  // Many agent lines over many rules stay one copy of the rules.
  std::string body;
  for (int i = 0; i < 20000; ++i)
    body += "User-agent: *\n";
  for (int i = 0; i < 20000; ++i)
    body += "Disallow: /" + std::to_string(i) + "\n";
  EXPECT_EQ(ParseRobots(body, "bot").rules.size(), 20000u);
}

TEST(ParseRobots, RulesKeepFileOrderAndEmptyDisallowBecomesAllowRoot) {
  const RobotsTxt r = ParseRobots("User-agent: *\nDisallow: /b\nDisallow:\nAllow: /a*$\n", "bot");
  const std::vector<robotRule> want = {{false, "/b"}, {true, "/"}, {true, "/a*$"}};
  EXPECT_EQ(r.rules, want);
}

TEST(ParseRobots, Sitemaps) {
  const RobotsTxt r = ParseRobots(
      "Sitemap: https://Example.com/s1.xml\n"
      "Disallow: /\n"
      "User-agent: *\n"
      "SITEMAP: example.com/s2.xml # second\n"
      "Disallow: /x\n"
      "Sitemap: https://example.com:443/s1.xml\n"
      "Sitemap: mailto:a@example.com\n"
      "Sitemap:\n"
      "Sitemap: intranet\n"
      "Sitemap: http://example.com/s3.xml\n",
      "bot");
  const std::vector<std::string> want = {"https://example.com/s1.xml", "https://example.com/s2.xml",
                                         "http://example.com/s3.xml"};
  EXPECT_EQ(r.Sitemaps, want);
  // Sitemap lines do not set the rule-taken mark: one group here.
  const RobotsTxt g = ParseRobots(
      "User-agent: a\nSitemap: https://example.com/s.xml\nUser-agent: b\nDisallow: /\n", "a");
  EXPECT_FALSE(g.Allowed("/x"));
}

TEST(ParseRobots, NoUserAgentLineKeepsSitemapsOnly) {
  const RobotsTxt r = ParseRobots("Disallow: /\nSitemap: https://example.com/s.xml\n", "bot");
  EXPECT_TRUE(r.rules.empty());
  EXPECT_EQ(r.Sitemaps, std::vector<std::string>{"https://example.com/s.xml"});
}

struct PathCase {
  const char* url;
  const char* path;
};

TEST(RobotsRequestPath, Table) {
  const PathCase cases[] = {
      {"https://example.com", "/"},
      {"https://example.com/a/b?x=1&y=%20#frag", "/a/b?x=1&y=%20"},
      {"https://example.com/a%2Fb", "/a%2Fb"},
      {"https://example.com/sp ace", "/sp%20ace"},
      {"https://example.com?", "/?"},
  };
  for (const PathCase& c : cases) {
    const std::optional<URL> u = ParseURL(c.url);
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(RobotsRequestPath(*u), c.path) << c.url;
  }
}

// The shared table of robots.txt cases: robots text with \n, \r and \xHH escapes,
// the agent, the request path and the expected verdict of the case's source, plus
// whether our rules agree with that source.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    if (c == 'n') {
      out += '\n';
    } else if (c == 'r') {
      out += '\r';
    } else if (c == 'x' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += '\\';
      out += c;
    }
  }
  return out;
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> f;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    f.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return f;
    start = tab + 1;
  }
}

// Whether our rules reach the verdict of a row's source. "compatible" rows agree and
// "differs" rows disagree by construction. "compatible-if" rows either need a rule we
// do not have ("needs ...": a missing colon accepted, a truncated byte-order mark
// stripped, long lines truncated, "/robots.txt" always allowed, the agent cut to its
// leading letters) or hold unless a listed rule is absent. The only listed rule we lack
// is a lone carriage return ending a line: lines end at line feeds only.
bool agreesWithSource(const std::string& status, const std::string& reason) {
  if (status == "compatible") return true;
  if (status == "differs" || reason.starts_with("needs ")) return false;
  return reason.starts_with("passes with collector defaults") &&
         reason.find("lone CR") == std::string::npos;
}

TEST(RobotsAllowed, SharedCaseTable) {
  std::ifstream in(LINKLOOM_FIXTURE_DIR "/robots/google_cases.tsv", std::ios::binary);
  ASSERT_TRUE(in) << "missing fixture";
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    const std::vector<std::string> f = splitTabs(line);
    ASSERT_EQ(f.size(), 13u) << line;
    const std::string robots = unescape(f[5]);
    const std::string agent = unescape(f[6]);
    const std::string path = unescape(f[8]);
    const bool sourceVerdict = f[9] == "true";
    const bool want = agreesWithSource(f[10], f[11]) ? sourceVerdict : !sourceVerdict;
    EXPECT_EQ(ParseRobots(robots, agent).Allowed(path), want)
        << f[0] << ":" << f[2] << " " << f[1] << " agent=[" << agent << "] path=[" << path
        << "] status=" << f[10] << " reason=" << f[11] << "\nrobots=[" << f[5] << "]";
  }
}

using testsupport::Route;
using testsupport::RoutedServer;

using testsupport::kTestAgent;
using testsupport::MakeNoRetryClient;

// A port on loopback that nothing listens on.
int closedPort() {
  RoutedServer gone;
  return gone.Port();
}

TEST(RobotsCache, FetchedOncePerOrigin) {
  RoutedServer srv;
  srv.Set("/robots.txt",
          {200, "User-agent: *\nDisallow: /private\nSitemap: " + srv.Base() + "/sitemap.xml\n",
           "text/plain"});
  auto client = MakeNoRetryClient();
  robotsCache cache;
  const Context ctx;
  auto a = cache.GetOrFetch(ctx, *client, srv.Base() + "/page?x=1", kTestAgent);
  auto b = cache.GetOrFetch(ctx, *client, srv.Base() + "/other/page", kTestAgent);
  EXPECT_EQ(a, b);
  EXPECT_EQ(srv.Hits("/robots.txt"), 1);
  EXPECT_EQ(srv.LastHeader("/robots.txt", "User-Agent"), kTestAgent);
  EXPECT_EQ(srv.LastHeader("/robots.txt", "Accept"), "text/plain,*/*;q=0.5");
  EXPECT_FALSE(a->Allowed("/private/x"));
  EXPECT_TRUE(a->Allowed("/public"));
  EXPECT_EQ(a->Sitemaps, std::vector<std::string>{srv.Base() + "/sitemap.xml"});

  // Another spelling of the host is another origin.
  const std::string other = "http://localhost:" + std::to_string(srv.Port());
  auto c = cache.GetOrFetch(ctx, *client, other + "/", kTestAgent);
  EXPECT_NE(c, a);
  EXPECT_EQ(srv.Hits("/robots.txt"), 2);
}

TEST(RobotsCache, EveryFailureAllowsAllAndIsCached) {
  struct Case {
    const char* name;
    Route route;
  };
  const std::string disallowAll = "User-agent: *\nDisallow: /\n";
  const Case cases[] = {
      {"301", {301, disallowAll, "text/plain", "/real-robots.txt"}},
      {"302", {302, disallowAll, "text/plain", "/real-robots.txt"}},
      {"403", {403, disallowAll, "text/plain"}},
      {"404", {404, disallowAll, "text/plain"}},
      {"503", {503, disallowAll, "text/plain"}},
      {"timeout", {200, disallowAll, "text/plain"}},
  };
  for (const Case& c : cases) {
    RoutedServer srv;
    Route route = c.route;
    route.hang = std::string_view(c.name) == "timeout";
    srv.Set("/robots.txt", route);
    srv.Set("/real-robots.txt", {200, disallowAll, "text/plain"});
    auto client = MakeNoRetryClient(1);
    robotsCache cache;
    auto r = cache.GetOrFetch(Context(), *client, srv.Base() + "/x", kTestAgent);
    EXPECT_TRUE(r->rules.empty()) << c.name;
    EXPECT_TRUE(r->Sitemaps.empty()) << c.name;
    EXPECT_TRUE(r->Allowed("/x")) << c.name;
    srv.Release();
    // The failure stands for the rest of the run: no second download.
    EXPECT_EQ(cache.GetOrFetch(Context(), *client, srv.Base() + "/y", kTestAgent), r) << c.name;
    EXPECT_EQ(srv.Hits("/robots.txt"), 1) << c.name;
    EXPECT_EQ(srv.Hits("/real-robots.txt"), 0) << c.name;
  }
}

TEST(RobotsCache, UnreachableOriginAllowsAll) {
  auto client = MakeNoRetryClient();
  robotsCache cache;
  const std::string base = "http://127.0.0.1:" + std::to_string(closedPort());
  auto r = cache.GetOrFetch(Context(), *client, base + "/x", kTestAgent);
  EXPECT_TRUE(r->rules.empty());
  EXPECT_TRUE(r->Allowed("/x"));
  EXPECT_EQ(cache.GetOrFetch(Context(), *client, base + "/y", kTestAgent), r);
}

TEST(RobotsCache, CancelledContextAllowsAll) {
  RoutedServer srv;
  srv.Set("/robots.txt", {200, "User-agent: *\nDisallow: /\n", "text/plain"});
  auto client = MakeNoRetryClient();
  robotsCache cache;
  auto [ctx, cancel] = WithCancel(Context());
  cancel();
  auto r = cache.GetOrFetch(ctx, *client, srv.Base() + "/x", kTestAgent);
  EXPECT_TRUE(r->Allowed("/x"));
}

TEST(RobotsCache, URLWithoutHostIsNotFetchedOrCached) {
  auto client = MakeNoRetryClient();
  robotsCache cache;
  for (const char* url : {"not a url", "http:///path", "mailto:a@example.com", ""}) {
    auto a = cache.GetOrFetch(Context(), *client, url, kTestAgent);
    auto b = cache.GetOrFetch(Context(), *client, url, kTestAgent);
    ASSERT_NE(a, nullptr) << url;
    EXPECT_TRUE(a->rules.empty() && a->Sitemaps.empty()) << url;
    EXPECT_NE(a, b) << url;  // a fresh value each time: nothing cached
  }
}

TEST(RobotsCache, BodyCappedAt512KiB) {
  std::string body = "User-agent: *\nDisallow: /early\n";
  while (body.size() < kMaxRobotsBytes - 10)
    body += "# filler line to pass the limit\n";
  body.resize(kMaxRobotsBytes - 14, '#');
  // "Disallow: /late" straddles the limit; "Disallow: /after" lies beyond it.
  body += "\nDisallow: /late\nDisallow: /after\n";
  RoutedServer srv;
  srv.Set("/robots.txt", {200, body, "text/plain"});
  auto client = MakeNoRetryClient();
  robotsCache cache;
  auto r = cache.GetOrFetch(Context(), *client, srv.Base() + "/", kTestAgent);
  EXPECT_FALSE(r->Allowed("/early"));
  EXPECT_TRUE(r->Allowed("/after"));
  // The cut line reads "Disallow: /la", which still parses.
  EXPECT_FALSE(r->Allowed("/la"));
  EXPECT_TRUE(r->Allowed("/l"));
}

TEST(RobotsCache, BodyCutShortIsParsedAsFarAsRead) {
  RoutedServer srv;
  Route r{200, "User-agent: *\nDisallow: /a\n", "text/plain"};
  r.cutAfterBody = true;
  srv.Set("/robots.txt", r);
  auto client = MakeNoRetryClient();
  robotsCache cache;
  auto got = cache.GetOrFetch(Context(), *client, srv.Base() + "/", kTestAgent);
  EXPECT_FALSE(got->Allowed("/a"));
  EXPECT_TRUE(got->Allowed("/b"));
}

TEST(RobotsCache, LockNotHeldDuringDownload) {
  RoutedServer slow;
  RoutedServer fast;
  Route hang{200, "User-agent: *\nDisallow: /slow\n", "text/plain"};
  hang.hang = true;
  slow.Set("/robots.txt", hang);
  fast.Set("/robots.txt", {200, "User-agent: *\nDisallow: /fast\n", "text/plain"});
  auto client = MakeNoRetryClient(10);
  robotsCache cache;

  auto pending = std::async(std::launch::async, [&] {
    return cache.GetOrFetch(Context(), *client, slow.Base() + "/", kTestAgent);
  });
  while (slow.Hits("/robots.txt") == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The slow download is in flight; another origin is served meanwhile.
  auto f = cache.GetOrFetch(Context(), *client, fast.Base() + "/", kTestAgent);
  EXPECT_FALSE(f->Allowed("/fast"));
  EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  slow.Release();
  EXPECT_FALSE(pending.get()->Allowed("/slow"));
}

TEST(RobotsCache, SimultaneousMissesBothDownload) {
  // Two workers that miss the same origin at once each download the file; the server
  // answers only once both requests have arrived.
  RoutedServer srv;
  Route both{200, "User-agent: *\nDisallow: /x\n", "text/plain"};
  both.waitForHits = 2;
  srv.Set("/robots.txt", both);
  auto client = MakeNoRetryClient(10);
  robotsCache cache;
  auto fetch = [&] { return cache.GetOrFetch(Context(), *client, srv.Base() + "/", kTestAgent); };
  auto a = std::async(std::launch::async, fetch);
  auto b = std::async(std::launch::async, fetch);
  auto ra = a.get();
  auto rb = b.get();
  EXPECT_EQ(srv.Hits("/robots.txt"), 2);
  EXPECT_FALSE(ra->Allowed("/x"));
  EXPECT_FALSE(rb->Allowed("/x"));
  // The later store stays; later callers get it without downloading.
  auto later = fetch();
  EXPECT_TRUE(later == ra || later == rb);
  EXPECT_EQ(srv.Hits("/robots.txt"), 2);
}

}  // namespace
}  // namespace spider
