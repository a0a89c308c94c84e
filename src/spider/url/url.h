// RFC 3986 URL references: parsing, serialisation and resolution.
//
// The parser is lenient in one way only: characters that browsers accept in links but
// RFC 3986 does not allow raw (a blank, control characters, non-ASCII bytes, and the
// ASCII characters " < > \ ^ ` { | } and a "%" that does not start a %XX escape) are
// percent-encoded in the user information, path, query and fragment instead of failing
// the parse. Existing %XX escapes are kept exactly as written. The host is never
// re-encoded: it may hold raw UTF-8 (an internationalised name), but white space,
// control characters and other characters outside the host grammar fail the parse.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace spider {

// One parsed URL or relative reference, split into its components. Components keep
// their letter case and percent-encoding as parsed (after the encoding described
// above); "has" flags tell an absent component from an empty one, so that
// "http://h/?" keeps its lone "?" and "http://h:/" its empty port.
struct URL {
  std::string scheme;  // empty for a relative reference
  bool hasAuthority = false;
  bool hasUserinfo = false;
  std::string userinfo;  // without the trailing "@"
  std::string host;      // an IP literal keeps its square brackets
  bool hasPort = false;
  std::string port;  // digits only, possibly empty
  std::string path;
  bool hasQuery = false;
  std::string query;  // without the leading "?"
  bool hasFragment = false;
  std::string fragment;  // without the leading "#"

  friend bool operator==(const URL&, const URL&) = default;
};

// A reference split into views of the text it was split from (which must outlive it),
// with the same "has" flags as URL. The views are raw: user information, path, query
// and fragment still need AppendEncoded. Lets hot paths build a result without
// copying each component first.
struct URLView {
  std::string_view scheme;
  bool hasAuthority = false;
  bool hasUserinfo = false;
  std::string_view userinfo;
  std::string_view host;
  bool hasPort = false;
  std::string_view port;
  std::string_view path;
  bool hasQuery = false;
  std::string_view query;
  bool hasFragment = false;
  std::string_view fragment;
};

// Splits and checks a URI reference without copying; fails exactly when
// ParseReference fails.
std::optional<URLView> SplitReference(std::string_view text);

// The components that AppendEncoded knows how to encode.
enum class Component { kUserinfo, kPath, kQuery, kFragment };

// Appends raw to out with every character that component c may not hold raw
// percent-encoded (UTF-8 bytes as upper-case %XX, a blank as %20); %XX escapes are
// copied as written. Encoding already encoded text changes nothing.
void AppendEncoded(Component c, std::string_view raw, std::string& out);

// Parses a URI reference (absolute URL or relative reference). Returns nullopt when the
// text cannot be a reference: a malformed scheme-like prefix is read as a path, so
// failures come from the authority (a port that is not all digits, a host with
// characters outside the host grammar, a malformed IP literal).
std::optional<URL> ParseReference(std::string_view text);

// Parses an absolute URL: a reference that has a scheme. Returns nullopt otherwise.
std::optional<URL> ParseURL(std::string_view text);

// Resolves ref against base by the RFC 3986 reference resolution algorithm (strict:
// a reference with a scheme is used as it is, apart from removing its dot segments).
// base should be absolute; the result then is too.
URL Resolve(const URL& base, const URL& ref);

// Removes "." and ".." path steps the way RFC 3986 reference resolution does.
std::string RemoveDotSegments(std::string_view path);

// RemoveDotSegments applied in place to s[from, end), leaving s[0, from) alone: lets a
// caller append a merged path to its output and clean it there.
void RemoveDotSegmentsInPlace(std::string& s, std::size_t from);

// RemoveDotSegmentsInPlace(s, from) for a text whose part s[from, slash) holds no "."
// or ".." step (RemoveDotSegmentsInPlace would leave it as it is) and has s[slash] ==
// '/': only s[slash, end) is examined, so a caller that appends relative paths to one
// clean directory does not scan the directory for each.
void RemoveDotSegmentsAfterCleanPrefix(std::string& s, std::size_t from, std::size_t slash);

// Writes url back as text in RFC 3986 component order. For any parsed value,
// ParseReference(Serialize(u)) gives u again.
std::string Serialize(const URL& url);

// Appends the text of Serialize(url) to out, for callers building text in place.
void AppendSerialized(const URL& url, std::string& out);

// The host without port and without the square brackets of an IP literal, as parsed
// (letter case kept): "[::1]" gives "::1".
std::string_view Hostname(const URL& url);

// scheme "://" host [":" port] of url, without user information: the key of the
// per-site robots.txt file. Empty when url has no authority.
std::string Origin(const URL& url);

}  // namespace spider
