// The peers of the Windows fetch tests. Wine's programs cannot start Linux servers,
// so the native program linkloom_wine_peers starts them (HTTPS with a test-CA leaf
// that expires in 12 days; plain HTTP with redirects, /big (3 MiB) and /gzip; a
// resetting, a silent and a misbehaving TCP server; tinyproxy, microsocks), exports
// their addresses in these variables and runs the Windows test under Wine:
//
//   build/<native>/tests/support/linkloom_wine_peers scripts/wine-run
//       build/<win>/wineprefix build/<win>/src/spider/net/spider_http_test.exe
//
// Without the variables the Windows tests skip themselves.
#pragma once

#include <optional>
#include <string>

namespace testsupport {

inline constexpr const char* kPeerHTTPS = "LINKLOOM_PEER_HTTPS";           // https://localhost:<p>
inline constexpr const char* kPeerHTTP = "LINKLOOM_PEER_HTTP";             // http://127.0.0.1:<p>
inline constexpr const char* kPeerCA = "LINKLOOM_PEER_CA";                 // Z:\...\ca.pem
inline constexpr const char* kPeerNotAfter = "LINKLOOM_PEER_NOT_AFTER";    // leaf expiry, Unix s
inline constexpr const char* kPeerHTTPProxy = "LINKLOOM_PEER_HTTP_PROXY";  // http://127.0.0.1:<p>
inline constexpr const char* kPeerSOCKS = "LINKLOOM_PEER_SOCKS";           // socks5://127.0.0.1:<p>
inline constexpr const char* kPeerClosed = "LINKLOOM_PEER_CLOSED";         // nothing listens here
inline constexpr const char* kPeerReset = "LINKLOOM_PEER_RESET";    // resets after the request
inline constexpr const char* kPeerSilent = "LINKLOOM_PEER_SILENT";  // accepts, never answers
// http://127.0.0.1:<p>: /nul-header, /http09, /bad-status (broken HTTP), /bad-gzip,
// /unknown-coding, /bad-chunk (undecodable bodies); as a proxy it resets every request.
inline constexpr const char* kPeerScripted = "LINKLOOM_PEER_SCRIPTED";
// https://localhost:<p>/ where a plain HTTP server answers the TLS hello with a 400.
inline constexpr const char* kPeerPlainTLS = "LINKLOOM_PEER_PLAIN_TLS";

// The variable's value, or nullopt when unset or empty.
std::optional<std::string> Peer(const char* name);

// Adds the CA named by LINKLOOM_PEER_CA to the LocalMachine Root store of the running
// Windows (the Wine prefix under test), the way a user trusts a private CA. Returns
// an error text, or "" on success.
std::string TrustPeerCA();

}  // namespace testsupport
