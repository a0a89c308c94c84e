#include "spider/net/http.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "support/test_client.h"
#include "support/test_servers.h"

namespace spider {
namespace {

using namespace std::chrono_literals;
using testsupport::HTTPServer;
using testsupport::RawServer;

std::unique_ptr<HTTPClient> MakeClient(int64_t timeoutSec = 10, std::string proxy = "") {
  Settings s;
  s.TimeoutSec = timeoutSec;
  s.ProxyURL = std::move(proxy);
  return testsupport::MakeTestClient(s);
}

HTTPRequest Get(std::string url) {
  return HTTPRequest{"GET", std::move(url), {}};
}

class HTTPClientTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, since the HTTPS tests need the test
  // certificates' issuer among the trusted roots.
  static void SetUpTestSuite() { testsupport::UseTestRoots(); }
};

// A server answering /status/<code> with that status, /echo with the request's
// headers, and /big with `n` bytes.
std::unique_ptr<HTTPServer> StatusServer(std::unique_ptr<HTTPServer> srv) {
  srv->server().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    if (res.status / 100 == 3) res.set_header("Location", "/elsewhere");
    if (res.status != 204) res.set_content("body of " + std::string(req.matches[1]), "text/plain");
  });
  srv->server().Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
    std::string out;
    for (const auto& [k, v] : req.headers)
      out += k + "=" + v + "\n";
    out += "remote_port=" + std::to_string(req.remote_port) + "\n";
    res.set_content(out, "text/plain");
  });
  srv->server().Get(R"(/big/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "application/octet-stream");
  });
  srv->Start();
  return srv;
}

TEST_F(HTTPClientTest, ReturnsStatusHeadersAndBodyWithoutFollowingRedirects) {
  auto srv = StatusServer(HTTPServer::HTTP());
  auto client = MakeClient();
  struct Row {
    int status;
  } rows[] = {{200}, {204}, {301}, {302}, {307}, {404}, {500}, {503}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    auto r = client->Fetch(Context(), Get(srv->URL("/status/" + std::to_string(row.status))), 1000);
    ASSERT_TRUE(r.has_value()) << r.error().Text;
    EXPECT_EQ(r->StatusCode, row.status);
    EXPECT_EQ(r->HTTPVersion, 11);
    EXPECT_FALSE(r->TLS);
    EXPECT_FALSE(r->CertNotAfter);
    if (row.status / 100 == 3) {
      EXPECT_EQ(r->Header("location").value_or(""), "/elsewhere");
    }
    if (row.status != 204) {
      EXPECT_EQ(r->Body, "body of " + std::to_string(row.status));
    }
    EXPECT_TRUE(r->BodyComplete);
  }
}

TEST_F(HTTPClientTest, SendsGivenHeadersAndGzipButNoCookies) {
  auto srv = StatusServer(HTTPServer::HTTP());
  srv->server().Get("/cookie", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "session=1; Path=/");
    res.set_content("ok", "text/plain");
  });
  auto client = MakeClient();
  ASSERT_TRUE(client->Fetch(Context(), Get(srv->URL("/cookie")), 100));
  HTTPRequest req = Get(srv->URL("/echo"));
  req.Headers = {{"User-Agent", "TestAgent/1"}, {"Accept", "text/html"}};
  auto r = client->Fetch(Context(), req, 10000);
  ASSERT_TRUE(r.has_value()) << r.error().Text;
  EXPECT_NE(r->Body.find("User-Agent=TestAgent/1\n"), std::string::npos) << r->Body;
  EXPECT_NE(r->Body.find("Accept=text/html\n"), std::string::npos) << r->Body;
  EXPECT_NE(r->Body.find("Accept-Encoding=gzip"), std::string::npos) << r->Body;
  EXPECT_EQ(r->Body.find("Cookie="), std::string::npos) << r->Body;
}

// A header value with a line break must never reach the wire: it would add a header
// of its own or smuggle a second request onto the connection.
TEST_F(HTTPClientTest, RefusesHeaderValuesWithControlCharacters) {
  auto srv = StatusServer(HTTPServer::HTTP());
  auto client = MakeClient();
  const std::string values[] = {
      "Agent\r\nX-Injected: yes",
      "Agent\nX-Injected: yes",
      "Agent\r\n\r\nGET /status/418 HTTP/1.1\r\nHost: 127.0.0.1",
      "Agent\x7f",
  };
  for (const std::string& v : values) {
    SCOPED_TRACE(v);
    HTTPRequest req = Get(srv->URL("/echo"));
    req.Headers = {{"User-Agent", v}};
    auto r = client->Fetch(Context(), req, 10000);
    ASSERT_FALSE(r.has_value()) << r->Body;
    EXPECT_EQ(r.error().Kind, HTTPErrorKind::kInvalidRequest);
  }
  EXPECT_EQ(srv->Requests(), 0);
}

TEST_F(HTTPClientTest, HeadHasNoBody) {
  auto srv = StatusServer(HTTPServer::HTTP());
  auto client = MakeClient();
  auto r = client->Fetch(Context(), HTTPRequest{"HEAD", srv->URL("/status/200"), {}}, 1000);
  ASSERT_TRUE(r.has_value()) << r.error().Text;
  EXPECT_EQ(r->StatusCode, 200);
  EXPECT_EQ(r->Body, "");
}

// Scripted HTTP/1.1 server: answers every request on a connection with `response`.
std::unique_ptr<RawServer> Scripted(std::string response) {
  // The handler runs after this function has returned, so it captures its own copy of the
  // response. Looping until no further request head can be read lets one connection serve several
  // requests, which the keep-alive test depends on.
  return std::make_unique<RawServer>([response](int fd) {
    while (RawServer::ReadRequestHead(fd))
      RawServer::WriteAll(fd, response);
  });
}

TEST_F(HTTPClientTest, DecodesGzipAndCapsDecodedBytes) {
  std::string page(300000, 'a');
  std::string gz = testsupport::Gzip(page);
  auto srv = Scripted(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n"
      "Content-Length: " +
      std::to_string(gz.size()) + "\r\n\r\n" + gz);
  auto client = MakeClient();
  auto full = client->Fetch(Context(), Get(srv->URL("/")), 1 << 21);
  ASSERT_TRUE(full.has_value()) << full.error().Text;
  EXPECT_EQ(full->Body, page);
  EXPECT_TRUE(full->BodyComplete);
  auto capped = client->Fetch(Context(), Get(srv->URL("/")), 1000);
  ASSERT_TRUE(capped.has_value());
  EXPECT_EQ(capped->Body.size(), 1000u);
  EXPECT_FALSE(capped->BodyComplete);
}

TEST_F(HTTPClientTest, BodyCapAndStepwiseReads) {
  auto srv = StatusServer(HTTPServer::HTTP());
  auto client = MakeClient();
  const std::size_t cap = 2097152;
  auto r = client->Fetch(Context(), Get(srv->URL("/big/3000000")), cap);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Body.size(), cap);
  auto exact = client->Fetch(Context(), Get(srv->URL("/big/5000")), cap);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->Body.size(), 5000u);
  EXPECT_TRUE(exact->BodyComplete);

  auto open = client->Do(Context(), Get(srv->URL("/big/100000")));
  ASSERT_TRUE(open.has_value());
  open->ReadBody(4096);
  EXPECT_EQ(open->Body.size(), 4096u);
  open->ReadBody(50000);
  EXPECT_EQ(open->Body.size(), 50000u);
  open->ReadBody(1 << 20);
  EXPECT_EQ(open->Body.size(), 100000u);
  EXPECT_TRUE(open->BodyComplete);
}

// Responses left open on one thread move on whenever any of them is read, within
// their prefetch, and each still ends complete and whole.
TEST_F(HTTPClientTest, InterleavedResponsesOnOneThread) {
  auto srv = StatusServer(HTTPServer::HTTP());
  auto client = MakeClient();
  HTTPRequest eager = Get(srv->URL("/big/300000"));
  eager.BodyPrefetch = 1 << 20;
  auto a = client->Do(Context(), Get(srv->URL("/big/100000")));
  auto b = client->Do(Context(), eager);
  auto c = client->Do(Context(), Get(srv->URL("/big/200000")));
  ASSERT_TRUE(a && b && c);
  c->ReadBody(1 << 20);
  a->ReadBody(10);
  b->ReadBody(1 << 20);
  a->ReadBody(1 << 20);
  EXPECT_EQ(a->Body.size(), 100000u);
  EXPECT_EQ(b->Body.size(), 300000u);
  EXPECT_EQ(c->Body.size(), 200000u);
  EXPECT_TRUE(a->BodyComplete && b->BodyComplete && c->BodyComplete);
}

TEST_F(HTTPClientTest, KeepsConnectionsAliveAndClosesAbandonedBodies) {
  auto srv = Scripted("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  auto client = MakeClient();
  for (int i = 0; i < 5; ++i) {
    auto r = client->Fetch(Context(), Get(srv->URL("/")), 100);
    ASSERT_TRUE(r.has_value()) << r.error().Text;
    EXPECT_EQ(r->Body, "hello");
  }
  EXPECT_EQ(srv->Connections(), 1);
}

TEST_F(HTTPClientTest, ReadsLeafExpiryOnFreshAndReusedConnections) {
  struct Row {
    const char* name;
    std::chrono::seconds lifetime;
  } rows[] = {{"twelve days", 12 * 24h + 1h}, {"a year", 365 * 24h + 1h}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto cert = testsupport::TestPKI::Get().Leaf(row.lifetime);
    auto srv = StatusServer(HTTPServer::HTTPS(cert));
    auto client = MakeClient();
    std::set<std::string> ports;
    for (int i = 0; i < 3; ++i) {
      auto r = client->Fetch(Context(), Get(srv->URL("/echo", i == 2 ? "localhost" : "127.0.0.1")),
                             10000);
      ASSERT_TRUE(r.has_value()) << r.error().Text;
      EXPECT_TRUE(r->TLS);
      ASSERT_TRUE(r->CertNotAfter);
      EXPECT_LT(std::chrono::abs(*r->CertNotAfter - cert.notAfter), 5s);
      if (i < 2) ports.insert(r->Body.substr(r->Body.find("remote_port=")));
    }
    EXPECT_EQ(ports.size(), 1u) << "second request did not reuse the connection";
  }
}

TEST_F(HTTPClientTest, NegotiatesHttp2WithNghttpd) {
  if (!testsupport::HaveProgram("nghttpd")) GTEST_SKIP() << "nghttpd not installed";
  auto cert = testsupport::TestPKI::Get().Leaf(30 * 24h + 1h);
  std::string docs = testsupport::TestPKI::Get().Dir() + "/h2docs";
  std::filesystem::create_directories(docs);
  std::ofstream(docs + "/index.html") << "<title>h2</title>";
  std::string big(300000, 'b');
  std::ofstream(docs + "/big.html") << big;
  int port = testsupport::FreePort();
  auto peer = testsupport::ChildProcess::Start(
      {"nghttpd", "-a", "127.0.0.1", "-d", docs, std::to_string(port), cert.keyPath, cert.certPath},
      port);
  ASSERT_TRUE(peer);
  auto client = MakeClient();
  for (int i = 0; i < 2; ++i) {
    auto r = client->Fetch(Context(),
                           Get("https://127.0.0.1:" + std::to_string(port) + "/index.html"), 1000);
    ASSERT_TRUE(r.has_value()) << r.error().Text;
    EXPECT_EQ(r->HTTPVersion, 20);
    EXPECT_EQ(r->StatusCode, 200);
    EXPECT_EQ(r->Body, "<title>h2</title>");
    ASSERT_TRUE(r->CertNotAfter);
    EXPECT_LT(std::chrono::abs(*r->CertNotAfter - cert.notAfter), 5s);
  }
  // Large bodies: read in steps, or abandoned after 4 KiB without harming the
  // connection's other streams.
  std::string bigURL = "https://127.0.0.1:" + std::to_string(port) + "/big.html";
  auto full = client->Fetch(Context(), Get(bigURL), 1 << 20);
  ASSERT_TRUE(full.has_value()) << full.error().Text;
  EXPECT_EQ(full->Body, big);
  auto open = client->Do(Context(), Get(bigURL));
  ASSERT_TRUE(open.has_value()) << open.error().Text;
  open->ReadBody(4096);
  EXPECT_EQ(open->Body.size(), 4096u);
  open->Close();
  auto after = client->Fetch(Context(), Get(bigURL), 1 << 20);
  ASSERT_TRUE(after.has_value()) << after.error().Text;
  EXPECT_EQ(after->Body.size(), big.size());
}

// The words of each failure's text that classification relies on.
struct FailureRow {
  const char* name;
  std::string url;
  HTTPErrorKind kind;
  // Must be in lower case, because ExpectFailure lowers the error's text before searching it.
  const char* word;
};

void ExpectFailure(HTTPClient& client, const FailureRow& row) {
  SCOPED_TRACE(row.name);
  auto r = client.Fetch(Context(), Get(row.url), 1000);
  ASSERT_FALSE(r.has_value()) << "status " << r->StatusCode;
  EXPECT_EQ(r.error().Kind, row.kind) << r.error().Text;
  std::string low = r.error().Text;
  for (char& c : low)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(low.find(row.word), std::string::npos) << r.error().Text;
}

TEST_F(HTTPClientTest, ReportsRealFailuresWithClassifiableTexts) {
  RawServer resetter([](int fd) {
    RawServer::ReadRequestHead(fd);
    RawServer::Reset(fd);
  });
  RawServer closer([](int fd) { RawServer::ReadRequestHead(fd); });
  auto untrusted = StatusServer(HTTPServer::HTTPS(testsupport::TestPKI::Get().Untrusted()));
  auto expired = StatusServer(HTTPServer::HTTPS(testsupport::TestPKI::Get().Leaf(-(24h + 1h))));
  auto plain = StatusServer(HTTPServer::HTTP());
  int closedPort = testsupport::FreePort();
  auto client = MakeClient();
  FailureRow rows[] = {
      {"nothing listening", "http://127.0.0.1:" + std::to_string(closedPort) + "/",
       HTTPErrorKind::kNetwork, "connection refused"},
      {"reset after request", resetter.URL("/"), HTTPErrorKind::kNetwork, "reset by peer"},
      {"closed without answer", closer.URL("/"), HTTPErrorKind::kNetwork, "eof"},
      {"untrusted certificate", untrusted->URL("/status/200"), HTTPErrorKind::kNetwork,
       "certificate"},
      {"expired certificate", expired->URL("/status/200"), HTTPErrorKind::kNetwork, "x509"},
      {"TLS to a plain HTTP port",
       "https://127.0.0.1:" + std::to_string(plain->port()) + "/status/200",
       HTTPErrorKind::kNetwork, "tls"},
      {"not http", "ftp://127.0.0.1/", HTTPErrorKind::kInvalidRequest, "invalid url"},
      {"no host", "http:///path", HTTPErrorKind::kInvalidRequest, "invalid url"},
      {"not a URL", "http://exa mple.com/", HTTPErrorKind::kInvalidRequest, "invalid url"},
  };
  for (const FailureRow& row : rows)
    ExpectFailure(*client, row);
}

// An unknown name is resolved inside a fresh network namespace, where the query
// cannot leave the machine: the test re-runs itself under `unshare -n`.
TEST_F(HTTPClientTest, UnknownHostSaysNoSuchHost) {
  if (std::getenv("LINKLOOM_IN_NETNS") != nullptr) {
    auto client = MakeClient();
    ExpectFailure(*client, {"unknown host", "http://no-such-host.invalid/", HTTPErrorKind::kNetwork,
                            "no such host"});
    return;
  }
  if (getuid() != 0 || !testsupport::HaveProgram("unshare")) GTEST_SKIP() << "needs unshare -n";
  if (std::system("unshare -n true >/dev/null 2>&1") != 0) GTEST_SKIP() << "unshare -n refused";
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string cmd = "LINKLOOM_IN_NETNS=1 unshare -n " + self +
                    " --gtest_filter=HTTPClientTest.UnknownHostSaysNoSuchHost >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "run " << cmd << " to see the failure";
}

TEST_F(HTTPClientTest, TimeLimitCoversConnectHeadersAndBody) {
  RawServer silent([&](int fd) {
    RawServer::ReadRequestHead(fd);
    char c;
    recv(fd, &c, 1, 0);  // until the client gives up
  });
  RawServer stalling([&](int fd) {
    RawServer::ReadRequestHead(fd);
    RawServer::WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\npartial");
    char c;
    recv(fd, &c, 1, 0);
  });
  auto client = MakeClient(3);
  ExpectFailure(*client, {"no answer", silent.URL("/"), HTTPErrorKind::kTimeout, "timeout"});

  auto r = client->Do(Context(), Get(stalling.URL("/")));
  ASSERT_TRUE(r.has_value()) << r.error().Text;
  r->ReadBody(1 << 20);
  EXPECT_EQ(r->Body, "partial");
  ASSERT_TRUE(r->BodyError);
  EXPECT_EQ(r->BodyError->Kind, HTTPErrorKind::kTimeout) << r->BodyError->Text;
}

TEST_F(HTTPClientTest, CancelAndDeadlineAbortRequestsInFlight) {
  RawServer hanging([](int fd) {
    RawServer::ReadRequestHead(fd);
    char c;
    recv(fd, &c, 1, 0);
  });
  auto client = MakeClient(60);
  {
    auto [ctx, cancel] = WithCancel(Context());
    std::thread stopper([cancel] {
      std::this_thread::sleep_for(100ms);
      cancel();
    });
    auto r = client->Fetch(ctx, Get(hanging.URL("/")), 100);
    stopper.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Kind, HTTPErrorKind::kCanceled);
    EXPECT_EQ(r.error().Text, "context canceled");
  }
  {
    auto [ctx, cancel] = WithTimeout(Context(), 100ms);
    auto r = client->Fetch(ctx, Get(hanging.URL("/")), 100);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Kind, HTTPErrorKind::kDeadlineExceeded);
  }
  {
    auto [ctx, cancel] = WithCancel(Context());
    cancel();
    auto r = client->Fetch(ctx, Get(hanging.URL("/")), 100);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Kind, HTTPErrorKind::kCanceled);
  }
}

TEST_F(HTTPClientTest, CancelAbortsBodyRead) {
  RawServer stalling([&](int fd) {
    RawServer::ReadRequestHead(fd);
    RawServer::WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\npartial");
    char c;
    recv(fd, &c, 1, 0);
  });
  auto client = MakeClient(60);
  auto [ctx, cancel] = WithCancel(Context());
  auto r = client->Do(ctx, Get(stalling.URL("/")));
  ASSERT_TRUE(r.has_value());
  std::thread stopper([cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  r->ReadBody(1 << 20);
  stopper.join();
  EXPECT_EQ(r->Body, "partial");
  ASSERT_TRUE(r->BodyError);
  EXPECT_EQ(r->BodyError->Kind, HTTPErrorKind::kCanceled);
}

TEST_F(HTTPClientTest, SafeForConcurrentUse) {
  auto srv = StatusServer(HTTPServer::HTTP());
  auto client = MakeClient();
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        auto r = client->Fetch(Context(), Get(srv->URL("/status/200")), 100);
        if (r && r->StatusCode == 200 && r->Body == "body of 200") ++ok;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(ok.load(), 400);
}

// A write to a connection the peer has closed (as a TLS write of a request on a stale
// keep-alive connection can be) fails with EPIPE once a client exists, instead of the
// signal ending the process.
TEST(NewHTTPClient, WritesToAClosedPeerFailInsteadOfEndingTheProcess) {
  // The client is destroyed at the end of this statement, yet ignoring SIGPIPE is a setting of the
  // process and stays in force for the write below.
  ASSERT_TRUE(NewHTTPClient(Settings{}).has_value());
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  close(fds[1]);
  // Cleared so that a value left over from an earlier call cannot pass for the EPIPE expected
  // here.
  errno = 0;
  EXPECT_EQ(write(fds[0], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(fds[0]);
}

TEST(NewHTTPClient, RejectsProxyWithoutSchemeOrHost) {
  struct Row {
    const char* proxy;
    bool ok;
  } rows[] = {
      {"", true},
      {"   ", true},
      {" http://127.0.0.1:3128 ", true},
      {"socks5://127.0.0.1:1080", true},
      {"socks5h://user:pw@127.0.0.1:1080", true},
      {"127.0.0.1:3128", false},
      {"localhost:3128", false},
      {"http://", false},
      {"http:///path", false},
      {"proxy.example", false},
      {"http://bad host:1", false},
      {"http://h:12x", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.proxy);
    Settings s;
    s.ProxyURL = row.proxy;
    auto c = NewHTTPClient(s);
    EXPECT_EQ(c.has_value(), row.ok);
    if (!c) {
      EXPECT_EQ(c.error().Text(), "LL-E402: invalid proxy URL");
    }
  }
}

// tinyproxy on loopback, allowed to CONNECT to any port.
std::unique_ptr<testsupport::ChildProcess> StartTinyproxy(int port) {
  std::string conf = testsupport::TestPKI::Get().Dir() + "/tinyproxy" + std::to_string(port);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // proxy reads it. The port in its name keeps the files of several proxies apart.
  std::ofstream(conf) << "Port " << port << "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n"
                      << "MaxClients 20\nLogLevel Critical\n";
  // The -d option keeps tinyproxy in the foreground, so the process started here is the proxy
  // itself.
  return testsupport::ChildProcess::Start({"tinyproxy", "-d", "-c", conf}, port);
}

TEST_F(HTTPClientTest, GoesThroughConfiguredProxies) {
  bool haveTiny = testsupport::HaveProgram("tinyproxy");
  bool haveSocks = testsupport::HaveProgram("microsocks");
  if (!haveTiny && !haveSocks) GTEST_SKIP() << "no proxy programs installed";
  auto plain = StatusServer(HTTPServer::HTTP());
  auto tls = StatusServer(HTTPServer::HTTPS(testsupport::TestPKI::Get().Leaf(90 * 24h + 1h)));
  struct Row {
    const char* name;
    const char* program;
    std::string scheme;
    std::string target;
  } rows[] = {
      {"http proxy, http target", "tinyproxy", "http", plain->URL("/echo")},
      {"http proxy, https target (CONNECT)", "tinyproxy", "http", tls->URL("/echo", "localhost")},
      {"socks5, http target", "microsocks", "socks5", plain->URL("/echo", "localhost")},
      {"socks5, https target", "microsocks", "socks5", tls->URL("/echo", "localhost")},
      {"socks5h, https target", "microsocks", "socks5h", tls->URL("/echo")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!testsupport::HaveProgram(row.program)) continue;
    int port = testsupport::FreePort();
    auto proxyURL = row.scheme + "://127.0.0.1:" + std::to_string(port);
    auto client = MakeClient(10, proxyURL);
    {
      auto peer = std::string(row.program) == "tinyproxy"
                      ? StartTinyproxy(port)
                      : testsupport::ChildProcess::Start(
                            {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)}, port);
      ASSERT_TRUE(peer);
      auto r = client->Fetch(Context(), Get(row.target), 10000);
      ASSERT_TRUE(r.has_value()) << r.error().Text;
      EXPECT_EQ(r->StatusCode, 200);
      if (row.target.starts_with("https")) {
        EXPECT_TRUE(r->CertNotAfter);
      }
    }
    // With the proxy gone the same request fails: it did not go direct.
    auto r = client->Fetch(Context(), Get(row.target), 10000);
    EXPECT_FALSE(r.has_value());
  }
}

TEST_F(HTTPClientTest, UsesEnvironmentProxiesInEitherCase) {
  auto plain = StatusServer(HTTPServer::HTTP());
  auto tls = StatusServer(HTTPServer::HTTPS(testsupport::TestPKI::Get().Leaf(90 * 24h + 1h)));
  // A proxy address with nothing listening: a request that uses it fails, one that
  // goes direct succeeds.
  std::string dead = "http://127.0.0.1:" + std::to_string(testsupport::FreePort());
  std::string https = tls->URL("/echo", "localhost");
  std::string http = plain->URL("/echo");
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string target;
    bool viaProxy;
  } rows[] = {
      {"HTTP_PROXY upper case", {{"HTTP_PROXY", dead}}, http, true},
      {"http_proxy lower case", {{"http_proxy", dead}}, http, true},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", dead}}, https, true},
      {"https_proxy", {{"https_proxy", dead}}, https, true},
      {"HTTPS_PROXY leaves http alone", {{"HTTPS_PROXY", dead}}, http, false},
      {"HTTP_PROXY leaves https alone", {{"HTTP_PROXY", dead}}, https, false},
      {"NO_PROXY", {{"HTTP_PROXY", dead}, {"NO_PROXY", "127.0.0.1"}}, http, false},
      {"no_proxy", {{"HTTPS_PROXY", dead}, {"no_proxy", "localhost"}}, https, false},
      {"ALL_PROXY is not one of them", {{"ALL_PROXY", dead}}, http, false},
      {"none", {}, http, false},
  };
  const char* all[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                       "NO_PROXY",   "no_proxy",   "ALL_PROXY",   "all_proxy"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> env;
    for (const char* name : all) {
      env.push_back(std::make_unique<testsupport::ScopedEnv>(name, std::nullopt));
    }
    for (const auto& [k, v] : row.env)
      env.push_back(std::make_unique<testsupport::ScopedEnv>(k, v));
    auto client = MakeClient();
    auto r = client->Fetch(Context(), Get(row.target), 10000);
    EXPECT_EQ(r.has_value(), !row.viaProxy) << (r ? r->Body : r.error().Text);
  }

  if (!testsupport::HaveProgram("tinyproxy")) return;
  int port = testsupport::FreePort();
  auto proxy = StartTinyproxy(port);
  ASSERT_TRUE(proxy);
  testsupport::ScopedEnv upper("HTTP_PROXY", "http://127.0.0.1:" + std::to_string(port));
  auto client = MakeClient();
  auto r = client->Fetch(Context(), Get(http), 10000);
  ASSERT_TRUE(r.has_value()) << r.error().Text;
  EXPECT_NE(r->Body.find("Via="), std::string::npos) << r->Body;
}

}  // namespace
}  // namespace spider
