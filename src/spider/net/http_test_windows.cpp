// The HTTP client on Windows (Schannel), against the peers that linkloom_wine_peers
// runs on the Linux side of Wine. Skips itself when started without them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "spider/net/http.h"
#include "support/test_client.h"
#include "support/wine_peers.h"

namespace spider {
namespace {

using namespace std::chrono_literals;
using testsupport::Peer;

class WineHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Peer(testsupport::kPeerHTTPS)) GTEST_SKIP() << "run under linkloom_wine_peers";
    // Static, so the CA is set up once per process, by the first test that is not skipped; later
    // tests see the same stored text, and a non-empty one fails them before their body runs.
    static const std::string trust = testsupport::TrustPeerCA();
    ASSERT_EQ(trust, "");
    notAfter_ = std::chrono::system_clock::from_time_t(
        std::atoll(Peer(testsupport::kPeerNotAfter)->c_str()));
  }

  std::unique_ptr<HTTPClient> Client(std::string proxy = "") {
    Settings s;
    s.TimeoutSec = 10;
    s.ProxyURL = std::move(proxy);
    return testsupport::MakeTestClient(s);
  }

  void ExpectTLSPage(HTTPClient& client, const std::string& url) {
    auto r = client.Fetch(Context(), {"GET", url, {}}, 10000);
    ASSERT_TRUE(r.has_value()) << r.error().Text;
    EXPECT_EQ(r->StatusCode, 200);
    EXPECT_NE(r->Body.find("<title>secure</title>"), std::string::npos);
    EXPECT_TRUE(r->TLS);
    ASSERT_TRUE(r->CertNotAfter);
    EXPECT_LT(std::chrono::abs(*r->CertNotAfter - notAfter_), 5s);
  }

  std::chrono::system_clock::time_point notAfter_;
};

TEST_F(WineHttp, ReadsLeafExpiryOnFreshAndReusedConnections) {
  auto client = Client();
  // One client serves all three rounds: the first has to connect, later ones can reuse that
  // connection, and the expiry must be there each time.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ExpectTLSPage(*client, *Peer(testsupport::kPeerHTTPS) + "/ok");
  }
}

TEST_F(WineHttp, ConfiguredProxiesCarryHttpsTargets) {
  for (const char* name : {testsupport::kPeerHTTPProxy, testsupport::kPeerSOCKS}) {
    SCOPED_TRACE(name);
    std::optional<std::string> proxy = Peer(name);
    if (!proxy) continue;
    auto client = Client(*proxy);
    ExpectTLSPage(*client, *Peer(testsupport::kPeerHTTPS) + "/ok");
  }
}

TEST_F(WineHttp, EnvironmentProxyInUpperCase) {
  std::optional<std::string> proxy = Peer(testsupport::kPeerHTTPProxy);
  if (!proxy) GTEST_SKIP() << "no HTTP proxy peer";
  _putenv_s("HTTPS_PROXY", proxy->c_str());
  auto client = Client();
  // Cleared before the fetch, so the proxy counts only if the client takes the variable while it
  // is being made; the dead proxy below relies on the same order.
  _putenv_s("HTTPS_PROXY", "");
  ExpectTLSPage(*client, *Peer(testsupport::kPeerHTTPS) + "/ok");
  // A dead proxy in the environment makes the same request fail: it was used.
  _putenv_s("HTTPS_PROXY", Peer(testsupport::kPeerClosed)->c_str());
  auto deadProxy = Client();
  _putenv_s("HTTPS_PROXY", "");
  EXPECT_FALSE(
      deadProxy->Fetch(Context(), {"GET", *Peer(testsupport::kPeerHTTPS) + "/ok", {}}, 100));
}

TEST_F(WineHttp, RefusedPortAndCancel) {
  auto client = Client();
  auto r = client->Fetch(Context(), {"GET", *Peer(testsupport::kPeerClosed), {}}, 100);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Text.find("connection refused"), std::string::npos) << r.error().Text;

  auto [ctx, cancel] = WithCancel(Context());
  cancel();
  auto c = client->Fetch(ctx, {"GET", *Peer(testsupport::kPeerHTTPS) + "/ok", {}}, 100);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().Kind, HTTPErrorKind::kCanceled);
}

}  // namespace
}  // namespace spider
