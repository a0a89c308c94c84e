// The page audit on Windows (Schannel), against the peers that linkloom_wine_peers
// runs on the Linux side of Wine. Skips itself when started without them.
#include <gtest/gtest.h>

#include <thread>

#include "spider/audit/fetcher.h"
#include "support/wine_peers.h"

namespace spider {
namespace {

using testsupport::Peer;

class WineAudit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Peer(testsupport::kPeerHTTPS)) GTEST_SKIP() << "run under linkloom_wine_peers";
    static const std::string trust = testsupport::TrustPeerCA();
    ASSERT_EQ(trust, "");
    settings_.TimeoutSec = 10;
    settings_.Retries = 0;
    auto c = NewHTTPClient(settings_);
    ASSERT_TRUE(c.has_value());
    client_ = std::move(*c);
  }
  Settings settings_;
  std::unique_ptr<HTTPClient> client_;
};

TEST_F(WineAudit, RedirectToHttpsMeasuresTheCertificate) {
  // A reused connection has no new handshake to read the certificate from, yet the second pass
  // must report the same 12 days.
  for (int i = 0; i < 2; ++i) {  // fresh, then pooled connections
    SCOPED_TRACE(i);
    PageResult r = FetchAndAudit(Context(), *client_, *Peer(testsupport::kPeerHTTP) + "/to-https",
                                 0, settings_);
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_EQ(r.Title, "secure");
    EXPECT_EQ(r.Host, "localhost");
    EXPECT_EQ(r.RedirectSummary, "301 -> 200");
    EXPECT_TRUE(r.SSLValid);
    EXPECT_EQ(r.SSLExpiryDays, 12);
  }
}

TEST_F(WineAudit, RedirectChainOnPlainHttp) {
  PageResult r =
      FetchAndAudit(Context(), *client_, *Peer(testsupport::kPeerHTTP) + "/a", 0, settings_);
  EXPECT_EQ(r.StatusCode, 200);
  EXPECT_EQ(r.Title, "plain");
  // Hops count the redirect answers, here 301 and 302. The final 200 appears in the summary but is
  // not a hop.
  EXPECT_EQ(r.RedirectHops, 2);
  EXPECT_EQ(r.RedirectSummary, "301 -> 302 -> 200");
  EXPECT_FALSE(r.SSLValid);
  // Marks that no certificate was measured, which keeps it apart from real counts such as 0
  // (expires today) or -1 (expired).
  EXPECT_EQ(r.SSLExpiryDays, -9999);
}

TEST_F(WineAudit, RefusedIsADeadPage) {
  PageResult r = FetchAndAudit(Context(), *client_, *Peer(testsupport::kPeerClosed), 0, settings_);
  EXPECT_TRUE(r.IsDead);
  EXPECT_EQ(r.ErrorCode, "REFUSED");
  // The test never calls ScorePage itself, so this also shows that FetchAndAudit returns a record
  // already scored.
  EXPECT_EQ(r.Category, "Dead/Parked");
}

TEST_F(WineAudit, BodiesAreCappedAndDecoded) {
  PageResult big =
      FetchAndAudit(Context(), *client_, *Peer(testsupport::kPeerHTTP) + "/big", 0, settings_);
  // The cap is 2 MiB, 2 * 1024 * 1024 bytes. The title is still found, so a cut body is parsed
  // rather than dropped.
  EXPECT_EQ(big.SizeBytes, 2097152);
  EXPECT_EQ(big.Title, "big");
  PageResult gz =
      FetchAndAudit(Context(), *client_, *Peer(testsupport::kPeerHTTP) + "/gzip", 0, settings_);
  EXPECT_EQ(gz.SizeBytes, 100000 + 21);
}

TEST_F(WineAudit, WinsockFailuresAreClassified) {
  Settings quick = settings_;
  // The silent peer uses up the whole timeout, so a shorter one keeps this test quick. Client and
  // fetch get the same settings.
  quick.TimeoutSec = 3;
  auto c = NewHTTPClient(quick);
  ASSERT_TRUE(c.has_value());
  struct Row {
    const char* peer;
    const char* code;
  } rows[] = {{testsupport::kPeerReset, "RESET"}, {testsupport::kPeerSilent, "TIMEOUT"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.peer);
    PageResult r = FetchAndAudit(Context(), **c, *Peer(row.peer), 0, quick);
    EXPECT_TRUE(r.IsDead);
    EXPECT_EQ(r.ErrorCode, row.code) << r.ErrorMsg;
  }
  auto [ctx, cancel] = WithCancel(Context());
  std::thread stopper([cancel] {
    // 100 ms is far below the 3 s timeout, so the fetch ends by cancellation and cannot be
    // mistaken for TIMEOUT.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel();
  });
  PageResult stopped = FetchAndAudit(ctx, **c, *Peer(testsupport::kPeerSilent), 0, quick);
  // Must come before the thread object goes out of scope, since destroying a joinable std::thread
  // terminates the process.
  stopper.join();
  EXPECT_EQ(stopped.ErrorCode, "CANCELED");
}

TEST_F(WineAudit, BrokenAnswersSayWhatCameBack) {
  const std::string base = *Peer(testsupport::kPeerScripted);
  for (const char* path : {"/nul-header", "/http09", "/bad-status"}) {
    SCOPED_TRACE(path);
    PageResult r = FetchAndAudit(Context(), *client_, base + path, 0, settings_);
    EXPECT_TRUE(r.IsDead);
    EXPECT_EQ(r.ErrorCode, "NET");
    EXPECT_TRUE(r.ErrorMsg.starts_with("Invalid HTTP response: ")) << r.ErrorMsg;
  }
  // Here the status line and headers were good and only the body failed, so the page stays alive
  // with its 200 and the reason goes to BodyError.
  struct Row {
    const char* path;
    const char* why;
  } rows[] = {{"/bad-gzip", "invalid gzip data"},
              {"/unknown-coding", "unsupported content encoding \"x-squash\""},
              {"/bad-chunk", "malformed chunked transfer coding"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    PageResult r = FetchAndAudit(Context(), *client_, base + row.path, 0, settings_);
    EXPECT_FALSE(r.IsDead);
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_EQ(r.BodyError, row.why);
    // Comparing the whole vector also proves that no "Missing <title>" or similar finding is added
    // for a body nobody could read.
    EXPECT_EQ(r.Issues, std::vector<std::string>{"Body could not be read: " + r.BodyError});
  }
}

TEST_F(WineAudit, FailureClassDoesNotDependOnTheHostName) {
  Settings viaProxy = settings_;
  viaProxy.ProxyURL = *Peer(testsupport::kPeerScripted);
  auto c = NewHTTPClient(viaProxy);
  ASSERT_TRUE(c.has_value());
  // "geoff" contains "eof" and "mytls" contains "tls", so a classifier that searched error text
  // including the host would give these rows different codes.
  for (const char* host : {"plain.example", "geoff.example", "mytls.example"}) {
    SCOPED_TRACE(host);
    PageResult r = FetchAndAudit(Context(), **c, "http://" + std::string(host) + "/", 0, viaProxy);
    EXPECT_TRUE(r.IsDead);
    EXPECT_EQ(r.ErrorCode, "RESET") << r.ErrorMsg;
  }
}

TEST_F(WineAudit, TlsToAPlainHttpPortIsTLS) {
  PageResult r =
      FetchAndAudit(Context(), *client_, *Peer(testsupport::kPeerPlainTLS), 0, settings_);
  EXPECT_TRUE(r.IsDead);
  EXPECT_EQ(r.ErrorCode, "TLS") << r.ErrorMsg;
}

}  // namespace
}  // namespace spider
