#include "spider/audit/fetcher.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <regex>

#include "spider/base/cpugate.h"
#include "support/test_client.h"
#include "support/test_servers.h"

namespace spider {
namespace {

using namespace std::chrono_literals;
using testsupport::HTTPServer;
using testsupport::MakeTestClient;
using testsupport::RawServer;

// The defaults keep a test to a single attempt per URL, so a failure shows at once and request
// counts are exact; tests of retrying or time limits pass their own values. Mode is set because
// the audit copies it into the record, which RedirectWalk checks.
Settings TestSettings(int64_t retries = 0, int64_t maxRedirects = 10, int64_t timeoutSec = 10) {
  Settings s;
  s.Retries = retries;
  s.MaxRedirects = maxRedirects;
  s.TimeoutSec = timeoutSec;
  s.Mode = "list";
  return s;
}

class FetcherTest : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the first test of the suite, so it comes before the tests
  // make their clients. Tests that audit an https server or start any other server therefore use
  // the fixture, while the pure helper tests do without it.
  static void SetUpTestSuite() { testsupport::UseTestRoots(); }
};

TEST(ClassifyNetError, FirstMatchingRowDecides) {
  struct Row {
    std::optional<HTTPError> err;
    const char* code;
    const char* msg;
  } rows[] = {
      {std::nullopt, "", ""},
      {HTTPError{HTTPErrorKind::kCanceled, "context canceled"}, "CANCELED", "Canceled"},
      {HTTPError{HTTPErrorKind::kDeadlineExceeded, "context deadline exceeded"}, "TIMEOUT",
       "Request timed out"},
      {HTTPError{HTTPErrorKind::kTimeout, "tls handshake: i/o timeout"}, "TIMEOUT",
       "Connection timed out"},
      {HTTPError{HTTPErrorKind::kNetwork, "dial tcp: lookup x: no such host"}, "DNS",
       "Domain not found (DNS)"},
      {HTTPError{HTTPErrorKind::kNetwork, "rcode NXDOMAIN, connection refused"}, "DNS",
       "Domain not found (DNS)"},
      {HTTPError{HTTPErrorKind::kNetwork, "dial tcp: Connection Refused, tls"}, "REFUSED",
       "Connection refused"},
      {HTTPError{HTTPErrorKind::kNetwork, "x509: certificate signed by unknown authority"}, "TLS",
       "SSL/TLS certificate error"},
      {HTTPError{HTTPErrorKind::kNetwork, "remote error: TLS: eof"}, "TLS",
       "SSL/TLS certificate error"},
      {HTTPError{HTTPErrorKind::kNetwork, "read: unexpected EOF"}, "RESET",
       "Connection reset by host"},
      {HTTPError{HTTPErrorKind::kNetwork, "read: connection reset by peer"}, "RESET",
       "Connection reset by host"},
      {HTTPError{HTTPErrorKind::kNetwork, "no route to host"}, "NET", "Unreachable host"},
      {HTTPError{HTTPErrorKind::kInvalidRequest, "invalid URL"}, "NET", "Unreachable host"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.err ? row.err->Text : "no error");
    auto [code, msg] = classifyNetError(row.err);
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(msg, row.msg);
  }
}

TEST(EvaluateCanonical, Rules) {
  struct Row {
    const char* finalURL;
    const char* canonical;
    const char* want;
  } rows[] = {
      {"https://a.example/p", "", "missing"},
      {"https://a.example/p", "https://A.EXAMPLE/P", "self"},
      {"https://a.example", "https://a.example/", "self"},
      {"https://a.example:443/p?q=1", "HTTPS://a.example:443/p?q=1", "self"},
      {"https://a.example/p?", "https://a.example/p", "different-url"},
      {"https://a.example/p", "https://a.example/p/", "different-url"},
      {"https://a.example/p", "https://www.a.example/p", "different-url"},
      {"https://a.example/p", "https://b.example/p", "cross-domain"},
      {"https://a.example/p", "http://a.example/p", "different-url"},
      {"https://a.example/p", "/p", "different-url"},
      {"not a url", "https://a.example/", "different-url"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.finalURL) + " | " + row.canonical);
    EXPECT_EQ(evaluateCanonical(row.finalURL, row.canonical), row.want);
  }
}

TEST(StatusText, StandardPhrases) {
  EXPECT_EQ(statusText(200), "OK");
  EXPECT_EQ(statusText(404), "Not Found");
  EXPECT_EQ(statusText(418), "I'm a teapot");
  EXPECT_EQ(statusText(599), "");
  EXPECT_TRUE(isFollowedRedirectStatus(308));
  EXPECT_FALSE(isFollowedRedirectStatus(300));
  EXPECT_FALSE(isFollowedRedirectStatus(304));
}

// Records when each request arrived.
struct Arrivals {
  // Guards the vector because the server's handler appends from its own thread while the test
  // thread asks for the count.
  std::mutex mu;
  std::vector<std::chrono::steady_clock::time_point> at;
  void Note() {
    std::lock_guard lock(mu);
    at.push_back(std::chrono::steady_clock::now());
  }
  std::size_t Count() {
    std::lock_guard lock(mu);
    return at.size();
  }
};

TEST_F(FetcherTest, RetriesOnlyTransientStatusesWithGrowingWaits) {
  struct Row {
    int status;
    int64_t retries;
    std::size_t requests;
  } rows[] = {{429, 3, 4}, {503, 2, 3}, {502, 1, 2}, {504, 1, 2},
              {503, 0, 1}, {500, 3, 1}, {501, 3, 1}, {404, 3, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.status) + " retries " + std::to_string(row.retries));
    Arrivals arrivals;
    auto srv = HTTPServer::HTTP();
    srv->server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
      arrivals.Note();
      res.status = row.status;
      res.set_content(std::string(10000, 'x'), "text/html");
    });
    srv->Start();
    Settings s = TestSettings(row.retries);
    auto client = MakeTestClient(s);
    PageResult r = FetchAndAudit(Context(), *client, srv->URL("/"), 0, s);
    EXPECT_EQ(r.StatusCode, row.status);
    EXPECT_FALSE(r.IsDead);
    ASSERT_EQ(arrivals.Count(), row.requests);
    for (std::size_t i = 1; i < arrivals.at.size(); ++i) {
      EXPECT_GE(arrivals.at[i] - arrivals.at[i - 1], 300ms * i) << "wait before attempt " << i;
    }
    if (row.requests == 4) {
      EXPECT_GE(r.ResponseMS, 1800);
    }
  }
}

TEST_F(FetcherTest, RetryEndsOnSuccessAndWaitsEndOnCancel) {
  Arrivals arrivals;
  auto srv = HTTPServer::HTTP();
  srv->server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    arrivals.Note();
    res.status = arrivals.Count() == 1 ? 503 : 200;
    res.set_content("<title>t</title>", "text/html");
  });
  srv->server().Get("/busy",
                    [&](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  srv->Start();
  Settings s = TestSettings(3);
  auto client = MakeTestClient(s);
  PageResult r = FetchAndAudit(Context(), *client, srv->URL("/"), 0, s);
  EXPECT_EQ(r.StatusCode, 200);
  EXPECT_EQ(arrivals.Count(), 2u);

  auto [ctx, cancel] = WithCancel(Context());
  std::thread stopper([cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto resp = doWithRetry(ctx, *client, srv->URL("/busy"), s);
  stopper.join();
  ASSERT_FALSE(resp.has_value());
  EXPECT_EQ(resp.error().Kind, HTTPErrorKind::kCanceled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1800ms);  // not all three waits
}

// A server that takes the request and never answers: the record says that the request
// timed out, not the connection.
TEST_F(FetcherTest, AnAnswerThatNeverComesIsARequestTimeout) {
  RawServer silent([](int fd) {
    RawServer::ReadRequestHead(fd);
    char c;
    recv(fd, &c, 1, 0);  // until the client gives up
  });
  Settings s = TestSettings(0, 10, 3);
  auto client = MakeTestClient(s);
  PageResult r = FetchAndAudit(Context(), *client, silent.URL("/"), 0, s);
  EXPECT_TRUE(r.IsDead);
  EXPECT_EQ(r.ErrorCode, "TIMEOUT");
  EXPECT_EQ(r.ErrorMsg, "Request timed out");
}

TEST_F(FetcherTest, FailedSendsAreRetriedAfterWaitsThenClassified) {
  // The port is asked for but no server is started on it, so connecting is refused and each of the
  // three attempts fails at the send.
  int port = testsupport::FreePort();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  Settings s = TestSettings(2);
  auto client = MakeTestClient(s);
  auto start = std::chrono::steady_clock::now();
  PageResult r = FetchAndAudit(Context(), *client, url, 0, s);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 750ms);  // 250 + 500
  EXPECT_TRUE(r.IsDead);
  EXPECT_EQ(r.StatusCode, 0);
  EXPECT_EQ(r.ErrorCode, "REFUSED");
  EXPECT_EQ(r.ErrorMsg, "Connection refused");
  // A dead page carries its network message as the sole issue, with score 0 and no canonical
  // status, since there was no page to judge.
  EXPECT_EQ(r.Issues, std::vector<std::string>{"Connection refused"});
  EXPECT_EQ(r.HealthScore, 0);
  EXPECT_EQ(r.Severity, "Critical");
  EXPECT_EQ(r.Category, "Dead/Parked");
  EXPECT_EQ(r.CanonicalStatus, "");
  EXPECT_FALSE(r.SSLValid);
  // -9999 is what the record holds when no certificate expiry was read; it is not a count of days.
  // The certificate tests below rely on the same value.
  EXPECT_EQ(r.SSLExpiryDays, -9999);

  // The space in the host makes the URL impossible to turn into a request. Such an error is
  // classed NET like other unspecific failures, and Host stays empty because nothing could be
  // parsed from the URL.
  PageResult bad = FetchAndAudit(Context(), *client, "http://exa mple/", 0, s);
  EXPECT_TRUE(bad.IsDead);
  EXPECT_EQ(bad.ErrorCode, "NET");
  EXPECT_EQ(bad.Host, "");
}

// A server whose routes redirect as the table says.
std::unique_ptr<HTTPServer> RedirectServer() {
  auto srv = HTTPServer::HTTP();
  auto& s = srv->server();
  auto redirect = [&s](const std::string& path, int status, std::string location) {
    s.Get(path, [status, location](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      if (!location.empty()) res.set_header("Location", location);
      res.set_content("<title>redirect body</title>", "text/html");
    });
  };
  redirect("/a", 301, "/b");
  redirect("/b", 302, "  c  ");  // relative to /b, white space around
  redirect("/self", 301, "/self");
  redirect("/ping", 301, "/pong");
  redirect("/pong", 302, "/ping");
  redirect("/two", 301, "/two-b");
  redirect("/two-b", 301, "/c");
  redirect("/nolocation", 302, "");
  redirect("/mail", 301, "mailto:someone@example.com");
  redirect("/badport", 307, "http://127.0.0.1:99999999/");
  s.Get("/c", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<title>Landing</title><h1>Hi</h1>", "text/html");
  });
  srv->Start();
  return srv;
}

TEST_F(FetcherTest, RedirectWalk) {
  auto srv = RedirectServer();
  auto u = [&](const std::string& p) { return srv->URL(p); };
  // RedirectChain holds each redirect answer received, including one that was not followed. With a
  // limit of 1, /two is followed and /two-b is fetched, but the second redirect stops the walk:
  // two hops, FinalURL /two-b. The summary lists the hop statuses and then the last status, or
  // LOOP, hence "301 -> 301 -> 301" for two hops. In a loop FinalURL stays at the last URL
  // fetched, so /ping to /pong and back ends at /pong. Location is stored trimmed but unresolved,
  // as "c" shows.
  struct Row {
    const char* name;
    std::string input;
    int64_t maxRedirects;
    int64_t status;
    std::string statusText;
    std::string finalURL;
    std::vector<Hop> chain;
    bool loop;
    std::string summary;
    std::string title;
  } rows[] = {
      {"chain to a page",
       u("/a"),
       10,
       200,
       "OK",
       u("/c"),
       {{u("/a"), 301, "/b"}, {u("/b"), 302, "c"}},
       false,
       "301 -> 302 -> 200",
       "Landing"},
      {"no redirect", u("/c"), 10, 200, "OK", u("/c"), {}, false, "", "Landing"},
      {"to itself",
       u("/self"),
       10,
       301,
       "Redirect Loop",
       u("/self"),
       {{u("/self"), 301, "/self"}},
       true,
       "301 -> LOOP",
       ""},
      {"back to the start",
       u("/ping"),
       10,
       302,
       "Redirect Loop",
       u("/pong"),
       {{u("/ping"), 301, "/pong"}, {u("/pong"), 302, "/ping"}},
       true,
       "301 -> 302 -> LOOP",
       ""},
      {"limit",
       u("/two"),
       1,
       301,
       "Max Redirects Exceeded",
       u("/two-b"),
       {{u("/two"), 301, "/two-b"}, {u("/two-b"), 301, "/c"}},
       false,
       "301 -> 301 -> 301",
       ""},
      {"limit not reached",
       u("/two"),
       2,
       200,
       "OK",
       u("/c"),
       {{u("/two"), 301, "/two-b"}, {u("/two-b"), 301, "/c"}},
       false,
       "301 -> 301 -> 200",
       "Landing"},
      {"no Location",
       u("/nolocation"),
       10,
       302,
       "Found",
       u("/nolocation"),
       {{u("/nolocation"), 302, ""}},
       false,
       "302 -> 302",
       ""},
      {"mailto Location",
       u("/mail"),
       10,
       301,
       "",
       u("/mail"),
       {{u("/mail"), 301, "mailto:someone@example.com"}},
       false,
       "301 -> 301",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Settings s = TestSettings(0, row.maxRedirects);
    auto client = MakeTestClient(s);
    PageResult r = FetchAndAudit(Context(), *client, row.input, 2, s);
    EXPECT_EQ(r.InputURL, row.input);
    EXPECT_EQ(r.Depth, 2);
    EXPECT_EQ(r.Mode, "list");
    EXPECT_EQ(r.StatusCode, row.status);
    EXPECT_EQ(r.StatusText, row.statusText);
    EXPECT_EQ(r.FinalURL, row.finalURL);
    EXPECT_EQ(r.RedirectChain, row.chain);
    EXPECT_EQ(r.RedirectHops, static_cast<int64_t>(row.chain.size()));
    EXPECT_EQ(r.RedirectLoop, row.loop);
    EXPECT_EQ(r.RedirectSummary, row.summary);
    EXPECT_EQ(r.Title, row.title);  // redirect bodies are never scanned
    EXPECT_FALSE(r.IsDead);
    EXPECT_EQ(r.Host, "127.0.0.1");
    // An empty expected title marks the rows whose walk ended on a redirect. There the body is not
    // measured and the canonical link is not judged, so the size stays 0 and the status empty, not
    // "missing".
    if (row.title.empty()) {
      EXPECT_EQ(r.SizeBytes, 0);
      EXPECT_EQ(r.CanonicalStatus, "");
    }
    EXPECT_FALSE(r.Severity.empty());
  }
}

// A redirect from the https seed down to plain http on the same host carries neither
// the log-in nor the custom header, which the https hop did carry.
TEST_F(FetcherTest, RedirectDownToHttpCarriesNoSiteAccess) {
  std::mutex mu;
  std::vector<std::string> seen;  // "scheme path Authorization|X-Token"
  auto note = [&](const char* scheme, const httplib::Request& req) {
    std::lock_guard lock(mu);
    seen.push_back(std::string(scheme) + " " + req.path + " " +
                   req.get_header_value("Authorization") + "|" + req.get_header_value("X-Token"));
  };
  auto plain = HTTPServer::HTTP();
  plain->server().Get("/landing", [&](const httplib::Request& req, httplib::Response& res) {
    note("http", req);
    res.set_content("<title>plain</title>", "text/html");
  });
  plain->Start();
  auto tls = HTTPServer::HTTPS(testsupport::TestPKI::Get().Leaf(30 * 24h));
  const std::string target = plain->URL("/landing");
  tls->server().Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    note("https", req);
    res.status = 302;
    res.set_header("Location", target);
  });
  tls->Start();

  Settings s = TestSettings();
  s.RequestHeaders = {"X-Token: tok-42"};
  s.AuthUser = "stager";
  s.AuthPassword = "pw";
  const std::string seed = tls->URL("/");
  auto client = NewHTTPClient(s, [](std::string_view) { return true; }, {seed});
  ASSERT_TRUE(client) << client.error().Text();
  PageResult r = FetchAndAudit(Context(), **client, seed, 0, s);
  EXPECT_EQ(r.RedirectSummary, "302 -> 200");
  EXPECT_EQ(seen,
            (std::vector<std::string>{"https / Basic c3RhZ2VyOnB3|tok-42", "http /landing |"}));
}

// A CA file is trusted beside the roots the client already has: a staging site whose
// certificate only the file vouches for verifies with it and fails without it, while a
// site signed by the other roots verifies either way.
TEST_F(FetcherTest, CAFileIsTrustedBesideTheOtherRoots) {
  const testsupport::CertFiles own = testsupport::TestPKI::Get().Untrusted();
  auto staging = HTTPServer::HTTPS(own);
  auto elsewhere = HTTPServer::HTTPS(testsupport::TestPKI::Get().Leaf(30 * 24h));
  for (auto* srv : {staging.get(), elsewhere.get()}) {
    srv->server().Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<title>tls</title>", "text/html");
    });
    srv->Start();
  }
  struct row {
    const char* name;
    std::string caFile;
    std::string stagingError;
  };
  const row rows[] = {{"without the file", "", "TLS"}, {"with the file", own.certPath, ""}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    Settings s = TestSettings();
    s.CAFile = r.caFile;
    const std::string seed = staging->URL("/", "localhost");
    auto client = NewHTTPClient(s, [](std::string_view) { return true; }, {seed});
    ASSERT_TRUE(client) << client.error().Text();
    PageResult a = FetchAndAudit(Context(), **client, seed, 0, s);
    EXPECT_EQ(a.ErrorCode, r.stagingError);
    EXPECT_EQ(a.StatusCode, r.stagingError.empty() ? 200 : 0);
    PageResult b = FetchAndAudit(Context(), **client, elsewhere->URL("/"), 0, s);
    EXPECT_EQ(b.StatusCode, 200) << b.ErrorMsg;
  }
}

TEST_F(FetcherTest, RedirectToHttpsMeasuresCertificateAndTakesItsHost) {
  auto cert = testsupport::TestPKI::Get().Leaf(12 * 24h + 1h);
  auto tls = HTTPServer::HTTPS(cert);
  tls->server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<title>secure</title>", "text/html");
  });
  tls->Start();
  auto plain = HTTPServer::HTTP();
  std::string target = tls->URL("/", "localhost");
  plain->server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    res.set_header("Location", target);
  });
  plain->Start();
  Settings s = TestSettings();
  auto client = MakeTestClient(s);
  PageResult r = FetchAndAudit(Context(), *client, plain->URL("/"), 0, s);
  EXPECT_EQ(r.StatusCode, 200);
  EXPECT_EQ(r.FinalURL, target);
  EXPECT_EQ(r.Host, "localhost");
  EXPECT_TRUE(r.SSLValid);
  EXPECT_EQ(r.SSLExpiryDays, 12);
  EXPECT_EQ(r.RedirectSummary, "301 -> 200");
  // Again over the pooled connection: the expiry is still read.
  PageResult again = FetchAndAudit(Context(), *client, target, 0, s);
  EXPECT_EQ(again.SSLExpiryDays, 12);

  PageResult direct = FetchAndAudit(Context(), *client, plain->URL("/"), 0, TestSettings(0, 1));
  EXPECT_EQ(direct.SSLExpiryDays, 12);

  auto expiredCert = testsupport::TestPKI::Get().Leaf(-(24h + 1h));
  auto expired = HTTPServer::HTTPS(expiredCert);
  expired->Start();
  PageResult bad = FetchAndAudit(Context(), *client, expired->URL("/"), 0, s);
  EXPECT_TRUE(bad.IsDead);
  EXPECT_EQ(bad.ErrorCode, "TLS");
  EXPECT_TRUE(bad.ErrorMsg.starts_with("SSL/TLS certificate error")) << bad.ErrorMsg;
}

// "YYYY-MM-DD" of `t` in UTC.
std::string DateText(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  // The text takes 10 characters and a terminating zero, which fits in 16 bytes.
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// A certificate that fails verification leaves the page dead with class TLS, and the
// message says why; an expired one also shows how many days ago it expired.
TEST_F(FetcherTest, CertificateFailuresSayWhy) {
  auto& pki = testsupport::TestPKI::Get();
  const std::string names = "DNS:localhost,IP:127.0.0.1,IP:::1";
  auto expired = pki.Issue(names, -60 * 24h, -(3 * 24h + 1h));
  auto future = pki.Issue(names, 2 * 24h + 1h, 300 * 24h);
  auto otherName = pki.Issue("DNS:other.example", -24h, 300 * 24h);
  auto plain = HTTPServer::HTTP();
  plain->Start();
  struct Row {
    const char* name;
    testsupport::CertFiles cert;
    std::string message;
    int64_t expiryDays;
  } rows[] = {
      {"expired", expired,
       "SSL/TLS certificate error: certificate expired on " + DateText(expired.notAfter), -3},
      {"not yet valid", future,
       "SSL/TLS certificate error: certificate not valid yet (valid from " +
           DateText(std::chrono::system_clock::now() + 2 * 24h + 1h) + ")",
       -9999},
      {"untrusted issuer", pki.Untrusted(),
       "SSL/TLS certificate error: certificate issuer not trusted", -9999},
      {"name mismatch", otherName,
       "SSL/TLS certificate error: certificate does not match the host name", -9999},
  };
  Settings s = TestSettings();
  auto client = MakeTestClient(s);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto srv = HTTPServer::HTTPS(row.cert);
    srv->Start();
    PageResult r = FetchAndAudit(Context(), *client, srv->URL("/", "localhost"), 0, s);
    EXPECT_TRUE(r.IsDead);
    EXPECT_EQ(r.ErrorCode, "TLS");
    EXPECT_EQ(r.ErrorMsg, row.message);
    EXPECT_EQ(r.SSLExpiryDays, row.expiryDays);
    EXPECT_FALSE(r.SSLValid);
    EXPECT_EQ(r.Issues, std::vector<std::string>{r.ErrorMsg});
  }

  PageResult http = FetchAndAudit(Context(), *client,
                                  "https://127.0.0.1:" + std::to_string(plain->port()) + "/", 0, s);
  EXPECT_TRUE(http.IsDead);
  EXPECT_EQ(http.ErrorCode, "TLS");
  EXPECT_EQ(http.ErrorMsg,
            "SSL/TLS handshake failed: the server answered in plain HTTP (try http://)");
}

// Scripted server: every request gets `response`.
std::unique_ptr<RawServer> Scripted(std::string response) {
  // The handler takes its own copy of the response, since it outlives this call. The loop answers
  // further requests on the same connection and ends when no more request head can be read.
  return std::make_unique<RawServer>([response](int fd) {
    while (RawServer::ReadRequestHead(fd))
      RawServer::WriteAll(fd, response);
  });
}

// Each line in headers must bring its own CRLF, because Content-Length is appended straight after
// it. The length comes from the string size, so binary bodies such as gzip data are described
// correctly.
std::string Response(const std::string& headers, const std::string& body) {
  return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// A redirect or retried answer whose body trickles in (1,000 bytes every 100 ms) is
// dropped once its 4,096 discarded bytes arrived: the server sees the connection
// close long before its body ends, and the walk goes on to the page.
TEST_F(FetcherTest, DiscardedBodiesStopAfterTheirOwnBytes) {
  struct Row {
    const char* name;
    std::string head;
    int64_t retries;
  } rows[] = {
      {"redirect", "HTTP/1.1 301 Moved Permanently\r\nLocation: /end\r\n", 0},
      {"retried 503", "HTTP/1.1 503 Service Unavailable\r\n", 1},
  };
  constexpr int kChunks = 60;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::atomic<int> attempts{0};
    std::atomic<bool> bodyCut{false};
    std::atomic<bool> trickleEnded{false};
    RawServer srv([&](int fd) {
      std::string head;
      while (RawServer::ReadRequestHead(fd, &head)) {
        // /end is answered at once and, through the short circuit, does not touch the counter.
        // Otherwise the first request sees 0 and gets the trickling body, and a later one sees 1
        // or more and gets the page, which is what lets the retried 503 row succeed.
        if (head.starts_with("GET /end ") || attempts.fetch_add(1) > 0) {
          RawServer::WriteAll(fd, Response("Content-Type: text/html\r\n", "<title>End</title>"));
          continue;
        }
        RawServer::WriteAll(
            fd, row.head + "Content-Length: " + std::to_string(kChunks * 1000) + "\r\n\r\n");
        const std::string chunk(1000, 'x');
        for (int i = 0; i < kChunks; ++i) {
          // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
          // SIGPIPE would end the whole test process. That error is the sign that the client
          // closed early.
          if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) {
            bodyCut = true;
            break;
          }
          std::this_thread::sleep_for(100ms);
        }
        trickleEnded = true;
        return;
      }
    });
    // Sixty chunks at 100 ms each take about 6 s, far below the 30 s limit, so a cut body can only
    // come from the discard rule and not from a time-out. At 1,000 bytes per chunk the 4,096 bytes
    // are reached with the fifth chunk.
    Settings s = TestSettings(row.retries, 10, 30);
    auto client = MakeTestClient(s);
    PageResult r = FetchAndAudit(Context(), *client, srv.URL("/start"), 0, s);
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_EQ(r.Title, "End");
    // The audit can finish while the handler is still between two sends. bodyCut is set before
    // trickleEnded, so waiting for the latter makes the check below see the final value.
    while (!trickleEnded)
      std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(bodyCut) << "the discarded body was read to its end";
  }
}

TEST_F(FetcherTest, ContentTypesDecideWhatIsScanned) {
  std::string page =
      "<html><head><title>Hello</title><link rel=canonical href=\"/other\">"
      "<meta name=robots content=\"noindex, follow\"></head><body><h1>x</h1>"
      "<a href=\"/in\">in</a><a href=\"https://elsewhere.example/\">out</a></body></html>";
  // A page is scanned when its type is HTML or XHTML, whatever the letter case or parameters, or
  // when no type is given and there is a body. The pdf row sends the same HTML and must stay
  // unscanned, so its noindex can only come from the header. That row also shows that just the
  // first X-Robots-Tag is used: the second says nofollow, yet IsNofollow is false. "none" sets
  // both flags, and an empty HTML body gets no canonical status at all.
  struct Row {
    const char* name;
    std::string headers;
    std::string body;
    std::string contentType;
    bool scanned;
    std::string xrobots;
    bool noindex;
    bool nofollow;
  } rows[] = {
      {"text/html with charset", "Content-Type: Text/HTML; charset=UTF-8\r\n", page, "text/html",
       true, "", true, false},
      {"xhtml", "Content-Type: application/xhtml+xml\r\n", page, "application/xhtml+xml", true, "",
       true, false},
      {"no content type", "", page, "", true, "", true, false},
      {"pdf with X-Robots-Tag",
       "Content-Type: application/pdf\r\nX-Robots-Tag:  noindex \r\nX-Robots-Tag: nofollow\r\n",
       page, "application/pdf", false, "noindex", true, false},
      {"X-Robots-Tag none", "Content-Type: image/png\r\nX-Robots-Tag: none\r\n", "PNG", "image/png",
       false, "none", true, true},
      {"empty html", "Content-Type: text/html\r\n", "", "text/html", false, "", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto srv = Scripted(Response(row.headers, row.body));
    Settings s = TestSettings();
    auto client = MakeTestClient(s);
    PageResult r = FetchAndAudit(Context(), *client, srv->URL("/page"), 0, s);
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_EQ(r.ContentType, row.contentType);
    EXPECT_EQ(r.SizeBytes, static_cast<int64_t>(row.body.size()));
    EXPECT_EQ(r.XRobotsTag, row.xrobots);
    EXPECT_EQ(r.IsNoindex, row.noindex);
    EXPECT_EQ(r.IsNofollow, row.nofollow);
    if (row.scanned) {
      EXPECT_EQ(r.Title, "Hello");
      EXPECT_EQ(r.TitleLen, 5);
      EXPECT_EQ(r.H1Count, 1);
      EXPECT_EQ(r.Canonical, srv->URL("/other"));
      EXPECT_EQ(r.CanonicalStatus, "different-url");
      EXPECT_EQ(r.InternalLinks, 1);
      EXPECT_EQ(r.ExternalLinks, 1);
    } else {
      EXPECT_EQ(r.Title, "");
      EXPECT_EQ(r.CanonicalStatus, "");
      EXPECT_EQ(r.InternalLinks, 0);
    }
  }
}

// A base element moves the links and the canonical link after it: the canonical "guide"
// of /docs/guide names /v2/guide, another URL, and the link "intro" is /v2/intro.
TEST_F(FetcherTest, BaseElementMovesLinksAndCanonical) {
  auto srv =
      Scripted(Response("Content-Type: text/html\r\n",
                        "<head><base href=\"/v2/\"><link rel=canonical href=\"guide\"></head>"
                        "<body><title>Guide</title><a href=\"intro\">intro</a></body>"));
  Settings s = TestSettings();
  auto client = MakeTestClient(s);
  PageResult r = FetchAndAudit(Context(), *client, srv->URL("/docs/guide"), 0, s);
  EXPECT_EQ(r.Canonical, srv->URL("/v2/guide"));
  // Without the base element "guide" would resolve to /docs/guide, the page itself, and the status
  // would be self. The page is compared by its fetched URL, which the base does not change.
  EXPECT_EQ(r.CanonicalStatus, "different-url");
  ASSERT_EQ(r.InternalURLs.size(), 1u);
  EXPECT_EQ(std::string_view(r.InternalURLs[0]), srv->URL("/v2/intro"));
}

TEST_F(FetcherTest, ParkedOnlyOn2xxAndBodiesCappedAndDecoded) {
  std::string parked = "<title>Welcome</title><p>buy this domain today</p>";
  auto ok = Scripted(Response("Content-Type: text/html\r\n", parked));
  auto missing = std::make_unique<RawServer>([parked](int fd) {
    while (RawServer::ReadRequestHead(fd)) {
      RawServer::WriteAll(fd,
                          "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " +
                              std::to_string(parked.size()) + "\r\n\r\n" + parked);
    }
  });
  // 3 MiB of filler after the title exceeds the 2,097,152-byte limit by more than 1 MiB, and the
  // title sits at the front so that it survives the cut.
  std::string big = "<title>Big</title>" + std::string(3 * 1024 * 1024, 'a');
  auto huge = Scripted(Response("Content-Type: text/html\r\n", big));
  std::string gz = testsupport::Gzip(big);
  auto zipped = Scripted(Response("Content-Type: text/html\r\nContent-Encoding: gzip\r\n", gz));
  Settings s = TestSettings();
  auto client = MakeTestClient(s);

  PageResult p = FetchAndAudit(Context(), *client, ok->URL("/"), 0, s);
  EXPECT_TRUE(p.IsParked);
  EXPECT_EQ(p.ParkedReason, "Parked/for-sale page: buy this domain");
  PageResult nf = FetchAndAudit(Context(), *client, missing->URL("/"), 0, s);
  EXPECT_EQ(nf.StatusCode, 404);
  EXPECT_EQ(nf.StatusText, "Not Found");
  // The 404 page has the same body and is still scanned for its title; only the parking test is
  // withheld from it.
  EXPECT_EQ(nf.Title, "Welcome");
  EXPECT_FALSE(nf.IsParked);

  // Both servers must give the same size. For the gzip one this proves that the limit counts
  // decoded bytes, since the compressed body is far smaller than 2 MiB.
  for (auto* srv : {huge.get(), zipped.get()}) {
    PageResult r = FetchAndAudit(Context(), *client, srv->URL("/"), 0, s);
    EXPECT_EQ(r.SizeBytes, 2097152);
    EXPECT_EQ(r.Title, "Big");
  }
}

TEST_F(FetcherTest, BodyStallingPastTheTimeLimitIsALiveShortPage) {
  RawServer stalling([](int fd) {
    RawServer::ReadRequestHead(fd);
    RawServer::WriteAll(fd,
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n"
                        "\r\n<title>Partial</title>");
    char c;
    // Blocks until the client closes its side, so the connection stays open with 22 of the
    // promised 100,000 bytes sent and the client's own time limit has to end the read.
    recv(fd, &c, 1, 0);
  });
  Settings s = TestSettings(0, 10, 3);
  auto client = MakeTestClient(s);
  PageResult r = FetchAndAudit(Context(), *client, stalling.URL("/"), 0, s);
  EXPECT_FALSE(r.IsDead);
  EXPECT_EQ(r.StatusCode, 200);
  EXPECT_EQ(r.Title, "Partial");
  // "<title>Partial</title>" is 7 + 7 + 8 = 22 bytes: what arrived before the limit is kept and
  // scanned. The read stalls until the 3 s limit, so a ResponseMS under 2500 shows that timing
  // stops at the headers.
  EXPECT_EQ(r.SizeBytes, 22);
  EXPECT_LT(r.ResponseMS, 2500);  // the headers came at once; the body read is not counted
}

// A body that cannot be decoded is a live page that says so, with none of the
// on-page findings an empty page would get.
TEST_F(FetcherTest, UndecodableBodyIsReportedNotScanned) {
  const std::string page = "<title>Never seen</title><h1>x</h1>";
  // The four bodies fail at different layers: data that does not match its declared coding, a
  // coding that is unknown, and chunk framing where "zz" is not a hexadecimal size. In the last
  // two the HTML itself is readable, so an empty title proves that the raw bytes are not scanned
  // as a fallback.
  struct Row {
    const char* name;
    std::string response;
    std::string why;
  } rows[] = {
      {"invalid gzip",
       Response("Content-Type: text/html\r\nContent-Encoding: gzip\r\n", "not gzip at all"),
       "invalid gzip data"},
      {"br over other bytes",
       Response("Content-Type: text/html\r\nContent-Encoding: br\r\n", "not brotli at all"),
       "invalid br data"},
      {"unknown coding",
       Response("Content-Type: text/html\r\nContent-Encoding: x-squash\r\n", page),
       "unsupported content encoding \"x-squash\""},
      {"non-hex chunk size",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n"
       "zz\r\n" +
           page + "\r\n0\r\n\r\n",
       "malformed chunked transfer coding"},
  };
  Settings s = TestSettings();
  auto client = MakeTestClient(s);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto srv = Scripted(row.response);
    PageResult r = FetchAndAudit(Context(), *client, srv->URL("/"), 0, s);
    EXPECT_FALSE(r.IsDead);
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_EQ(r.BodyError, row.why);
    EXPECT_EQ(r.Title, "");
    EXPECT_EQ(r.CanonicalStatus, "");
    EXPECT_EQ(r.Issues, std::vector<std::string>{"Body could not be read: " + r.BodyError});
  }
}

// A stop that lands while the body is read discards the fetch like any other the stop
// aborted, instead of recording an empty live page.
TEST_F(FetcherTest, StopDuringTheBodyReadIsCanceled) {
  RawServer stalling([](int fd) {
    RawServer::ReadRequestHead(fd);
    RawServer::WriteAll(fd,
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n"
                        "\r\n<title>Partial</title>");
    char c;
    recv(fd, &c, 1, 0);
  });
  // The 30 s limit is far beyond the cancel at 300 ms, so the stalled read ends through the
  // context and not as a time-out, which would leave a live short page instead.
  Settings s = TestSettings(0, 10, 30);
  auto client = MakeTestClient(s);
  auto [ctx, cancel] = WithCancel(Context());
  std::thread stopper([cancel] {
    std::this_thread::sleep_for(300ms);
    cancel();
  });
  PageResult r = FetchAndAudit(ctx, *client, stalling.URL("/"), 0, s);
  stopper.join();
  EXPECT_TRUE(r.IsDead);
  // A 200 had already arrived, but the cancelled record must go back to status 0. A dead page that
  // kept its status or title would be half of each kind, and InvariantViolation checks that the
  // record as a whole is consistent.
  EXPECT_EQ(r.StatusCode, 0);
  EXPECT_EQ(r.ErrorCode, "CANCELED");
  EXPECT_EQ(r.Title, "");
  EXPECT_EQ(InvariantViolation(r), "");
}

TEST_F(FetcherTest, RealFailuresAreDeadPagesWithTheirClass) {
  RawServer resetter([](int fd) {
    RawServer::ReadRequestHead(fd);
    RawServer::Reset(fd);
  });
  RawServer closer([](int fd) { RawServer::ReadRequestHead(fd); });
  RawServer silent([](int fd) {
    RawServer::ReadRequestHead(fd);
    char c;
    recv(fd, &c, 1, 0);
  });
  auto untrusted = HTTPServer::HTTPS(testsupport::TestPKI::Get().Untrusted());
  untrusted->Start();
  struct Row {
    const char* name;
    std::string url;
    const char* code;
  } rows[] = {
      {"reset", resetter.URL("/"), "RESET"},
      {"closed", closer.URL("/"), "RESET"},
      {"untrusted", untrusted->URL("/", "localhost"), "TLS"},
      {"time-out", silent.URL("/"), "TIMEOUT"},
  };
  Settings s = TestSettings(0, 10, 3);
  auto client = MakeTestClient(s);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PageResult r = FetchAndAudit(Context(), *client, row.url, 0, s);
    EXPECT_TRUE(r.IsDead);
    EXPECT_EQ(r.StatusCode, 0);
    EXPECT_EQ(r.ErrorCode, row.code);
    EXPECT_EQ(r.Issues, std::vector<std::string>{r.ErrorMsg});
  }

  auto [ctx, cancel] = WithCancel(Context());
  std::thread stopper([cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  PageResult c = FetchAndAudit(ctx, *client, silent.URL("/"), 0, s);
  stopper.join();
  EXPECT_EQ(c.ErrorCode, "CANCELED");
  EXPECT_EQ(c.ErrorMsg, "Canceled");
}

// The same failure gets the same class whatever letters the host name has: the names
// below hold "tls" and "eof". The target is reached through a loopback HTTP proxy that
// misbehaves, so no name is ever looked up.
TEST_F(FetcherTest, FailureClassDoesNotDependOnTheHostName) {
  struct Row {
    const char* name;
    std::function<void(int)> proxy;
    const char* code;
  } rows[] = {
      {"reset",
       [](int fd) {
         RawServer::ReadRequestHead(fd);
         RawServer::Reset(fd);
       },
       "RESET"},
      {"closed without answer", [](int fd) { RawServer::ReadRequestHead(fd); }, "RESET"},
      {"garbage answer",
       [](int fd) {
         RawServer::ReadRequestHead(fd);
         RawServer::WriteAll(fd, "HTTP/1.1 abc\r\n\r\n");
       },
       "NET"},
  };
  for (const Row& row : rows) {
    RawServer proxy(row.proxy);
    Settings s = TestSettings(0, 10, 5);
    // With a proxy set, the client connects to this loopback port and passes the target name in
    // the request. "geoff" contains "eof" and "mytls" contains "tls", so an error text that quoted
    // the host would be caught by the substring tests and change the class.
    s.ProxyURL = "http://127.0.0.1:" + std::to_string(proxy.port());
    auto client = MakeTestClient(s);
    for (const char* host : {"plain.example", "geoff.example", "mytls.example"}) {
      SCOPED_TRACE(std::string(row.name) + " " + host);
      PageResult r = FetchAndAudit(Context(), *client, "http://" + std::string(host) + "/", 0, s);
      EXPECT_TRUE(r.IsDead);
      EXPECT_EQ(r.ErrorCode, row.code) << r.ErrorMsg;
    }
  }
}

// A host that answers, but not in HTTP, is NET with a message that says what came back.
TEST_F(FetcherTest, ProtocolViolationsSayWhatCameBack) {
  // Builds a handler that reads one request, writes the given bytes and returns. The NUL case
  // needs the explicit length of 48, because a plain C string would end at the NUL and cut the
  // header short.
  auto once = [](std::string bytes) {
    return [bytes](int fd) {
      RawServer::ReadRequestHead(fd);
      RawServer::WriteAll(fd, bytes);
    };
  };
  struct Row {
    const char* name;
    std::function<void(int)> peer;
  } rows[] = {
      {"no status line", once("Content-Type: text/html\r\n\r\n<title>x</title>")},
      {"garbage status line", once("HTTP/1.1 abc OK\r\nContent-Length: 0\r\n\r\n")},
      {"HTTP/0.9 answer", once("<html><title>nine</title></html>")},
      {"1 MB header line",
       once("HTTP/1.1 200 OK\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n")},
      {"NUL in a header",
       once(std::string("HTTP/1.1 200 OK\r\nX-A: a\0b\r\nContent-Length: 0\r\n\r\n", 48))},
      {"endless 1xx",
       [](int fd) {
         RawServer::ReadRequestHead(fd);
         const std::string interim = "HTTP/1.1 102 Processing\r\n\r\n";
         // Sends interim answers until the client gives up and closes, at which point send fails
         // and the handler ends. The expected class is NET, so the client has to stop by itself
         // before the 10 s limit would make it a TIMEOUT.
         while (send(fd, interim.data(), interim.size(), MSG_NOSIGNAL) > 0) {
         }
       }},
  };
  Settings s = TestSettings(0, 10, 10);
  auto client = MakeTestClient(s);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RawServer peer(row.peer);
    PageResult r = FetchAndAudit(Context(), *client, peer.URL("/"), 0, s);
    EXPECT_TRUE(r.IsDead);
    EXPECT_EQ(r.ErrorCode, "NET");
    EXPECT_TRUE(r.ErrorMsg.starts_with("Invalid HTTP response: ")) << r.ErrorMsg;
    // The message must go on after the prefix, since the part that describes the answer is what
    // this test is about.
    EXPECT_GT(r.ErrorMsg.size(), std::string_view("Invalid HTTP response: ").size());
    EXPECT_EQ(r.Issues, std::vector<std::string>{r.ErrorMsg});
  }
}

TEST_F(FetcherTest, UnknownHostIsDNS) {
  // This branch runs in the child process started below, inside an empty network namespace, where
  // the lookup fails without any real DNS server being asked.
  if (std::getenv("LINKLOOM_IN_NETNS") != nullptr) {
    Settings s = TestSettings(0);
    auto client = MakeTestClient(s);
    PageResult r = FetchAndAudit(Context(), *client, "http://no-such-host.invalid/", 0, s);
    EXPECT_TRUE(r.IsDead);
    EXPECT_EQ(r.ErrorCode, "DNS");
    EXPECT_EQ(r.ErrorMsg, "Domain not found (DNS)");
    EXPECT_EQ(r.Host, "no-such-host.invalid");
    EXPECT_GE(r.ResponseMS, 0);
    return;
  }
  // Creating a network namespace needs root and the unshare program, and may be refused even then,
  // for instance in a container. In those cases the test is skipped, not failed.
  if (getuid() != 0 || !testsupport::HaveProgram("unshare")) GTEST_SKIP() << "needs unshare -n";
  if (std::system("unshare -n true >/dev/null 2>&1") != 0) GTEST_SKIP() << "unshare -n refused";
  // The test binary runs itself again, limited to this one test. The environment variable selects
  // the branch above and so prevents endless recursion. GoogleTest exits with 0 on success, so the
  // status of the command carries the child's verdict.
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string cmd = "LINKLOOM_IN_NETNS=1 unshare -n " + self +
                    " --gtest_filter=FetcherTest.UnknownHostIsDNS >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "run " << cmd << " to see the failure";
}

std::string UTCText(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

TEST_F(FetcherTest, CheckedAtIsTheStartInUTC) {
  RawServer slow([](int fd) {
    RawServer::ReadRequestHead(fd);
    std::this_thread::sleep_for(2500ms);
    RawServer::WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  });
  Settings s = TestSettings();
  auto client = MakeTestClient(s);
  auto before = std::chrono::system_clock::now();
  PageResult r = FetchAndAudit(Context(), *client, slow.URL("/"), 0, s);
  EXPECT_EQ(r.CheckedAt.size(), 20u);
  EXPECT_TRUE(std::regex_match(r.CheckedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << r.CheckedAt;
  // Timestamps in this fixed-width UTC form sort as text in time order, so plain string comparison
  // works. The server holds its answer for 2.5 s; a time taken at the end would be past the
  // one-second upper bound.
  EXPECT_GE(r.CheckedAt, UTCText(before));
  EXPECT_LE(r.CheckedAt, UTCText(before + 1s));  // the audit itself took 2.5 s
}

TEST_F(FetcherTest, ScanningWaitsForAProcessorPermitWhileFetchingDoesNot) {
  std::atomic<int> served{0};
  auto srv = HTTPServer::HTTP();
  srv->server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    served.fetch_add(1);
    res.set_content("<title>Held back by the processor cap</title>", "text/html");
  });
  srv->Start();
  Settings s = TestSettings();
  auto client = MakeTestClient(s);
  CpuGate& gate = CpuGate::Process();
  const int limit = gate.Limit();
  gate.Resize(1);
  std::optional<CpuPermit> held(std::in_place);
  auto audit = std::async(std::launch::async,
                          [&] { return FetchAndAudit(Context(), *client, srv->URL("/"), 0, s); });
  while (served.load() == 0)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(audit.wait_for(300ms), std::future_status::timeout);
  held.reset();
  PageResult r = audit.get();
  gate.Resize(limit);
  EXPECT_EQ(r.Title, "Held back by the processor cap");
}

}  // namespace
}  // namespace spider
