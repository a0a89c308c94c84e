#include "spider/url/url.h"

#include <cstdint>
#include <cstring>

namespace spider {
namespace {

// Setting bit 0x20 folds capitals onto small letters: "A" (0x41) becomes 0x61. The neighbours stay
// outside the range, "@" giving 0x60 and "[" giving 0x7B, and bytes from 0x80 up keep their high
// bit and fail.
constexpr bool isAlpha(unsigned char c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
constexpr bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
constexpr bool isHex(unsigned char c) {
  return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

constexpr bool isUnreserved(unsigned char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

constexpr bool isSubDelim(unsigned char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

constexpr bool isSchemeChar(unsigned char c) {
  return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
}

// A valid %XX escape starts at s[i].
bool isEscape(std::string_view s, std::size_t i) {
  // The bound needs two characters after the "%", so a cut-off "%4" at the end is not an escape.
  return i + 2 < s.size() && s[i] == '%' && isHex(s[i + 1]) && isHex(s[i + 2]);
}

// One bit per ASCII character: may it appear raw in the component? Besides the RFC 3986
// sets, "[" and "]" stay raw in path, query and fragment because links use them there
// (query keys such as "a[]") and servers read them the same either way.
struct RawSets {
  std::uint8_t bits[128] = {};
  constexpr RawSets() {
    for (int c = 0; c < 128; ++c) {
      const auto u = static_cast<unsigned char>(c);
      // 0xF sets all four component bits.
      if (isUnreserved(u) || isSubDelim(u)) bits[c] = 0xF;
    }
    bits[static_cast<unsigned char>(':')] = 0xF;
    // These are not raw in user information: "a@b@host" splits at the last "@", and the inner one
    // must become "%40" to keep the text unambiguous.
    for (unsigned char c : {'@', '/', '[', ']'})
      bits[c] |= kPathBit | kQueryBit | kFragmentBit;
    // In a path a raw "?" would start the query.
    bits[static_cast<unsigned char>('?')] |= kQueryBit | kFragmentBit;
  }
  static constexpr std::uint8_t kUserinfoBit = 1, kPathBit = 2, kQueryBit = 4, kFragmentBit = 8;
};
constexpr RawSets kRaw;

std::uint8_t bitFor(Component c) {
  switch (c) {
    case Component::kUserinfo:
      return RawSets::kUserinfoBit;
    case Component::kPath:
      return RawSets::kPathBit;
    case Component::kQuery:
      return RawSets::kQueryBit;
    case Component::kFragment:
      return RawSets::kFragmentBit;
  }
  // With no bit set, every byte that is not part of an escape would be encoded.
  return 0;
}

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  // Bounds for the second byte only; later ones range over 0x80 to 0xBF. The narrower limits
  // refuse overlong forms (after 0xE0 and 0xF0), surrogates (after 0xED) and values above U+10FFFF
  // (after 0xF4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
  }
  return len;
}

bool isDecOctet(std::string_view s) {
  if (s.empty() || s.size() > 3) return false;
  // "0" is valid but "01" is not.
  if (s.size() > 1 && s[0] == '0') return false;
  int v = 0;
  for (unsigned char c : s) {
    if (!isDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  return v <= 255;
}

bool isIPv4(std::string_view s) {
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = s.find('.');
    // The first three parts must be followed by a dot and the fourth must not: "1.2.3" fails at
    // its third part and "1.2.3.4.5" at its fourth.
    if ((part < 3) != (dot != std::string_view::npos)) return false;
    if (!isDecOctet(s.substr(0, dot))) return false;
    s = part < 3 ? s.substr(dot + 1) : std::string_view{};
  }
  return true;
}

// IPv6address of RFC 3986, optionally followed by a zone identifier "%25..." (RFC 6874).
bool isIPv6(std::string_view s) {
  if (const std::size_t pct = s.find('%'); pct != std::string_view::npos) {
    const std::string_view zone = s.substr(pct);
    // At least one character must follow "%25".
    if (zone.size() <= 3 || zone.substr(0, 3) != "%25") return false;
    for (std::size_t i = 3; i < zone.size(); ++i) {
      if (isEscape(zone, i)) {
        i += 2;
      } else if (!isUnreserved(zone[i])) {
        return false;
      }
    }
    // The zone has been checked and is cut off, so that only the address is counted below.
    s = s.substr(0, pct);
  }
  const std::size_t n = s.size();
  std::size_t i = 0;
  int groups = 0;
  bool compressed = false;
  if (s.substr(0, 2) == "::") {
    compressed = true;
    i = 2;
  } else if (n > 0 && s[0] == ':') {
    return false;
  }
  while (i < n) {
    // Each round reads one group of up to four hex digits and the colon behind it. A second colon
    // marks the "::", which may occur once; a single colon at the end is refused.
    std::size_t j = i;
    while (j < n && isHex(s[j]))
      ++j;
    if (j < n && s[j] == '.') {
      if (!isIPv4(s.substr(i))) return false;
      groups += 2;
      break;
    }
    if (j == i || j - i > 4) return false;
    ++groups;
    i = j;
    if (i == n) break;
    if (s[i] != ':') return false;
    ++i;
    if (i < n && s[i] == ':') {
      if (compressed) return false;
      compressed = true;
      ++i;
    } else if (i == n) {
      return false;
    }
  }
  // "::" stands for at least one zero group, so at most seven may be written out; without it there
  // must be exactly eight.
  return compressed ? groups <= 7 : groups == 8;
}

// IPvFuture of RFC 3986: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" ).
bool isIPvFuture(std::string_view s) {
  if (s.size() < 4 || (s[0] | 0x20) != 'v') return false;
  std::size_t i = 1;
  while (i < s.size() && isHex(s[i]))
    ++i;
  // Refuses a missing version digit and a dot with nothing after it.
  if (i == 1 || i >= s.size() - 1 || s[i] != '.') return false;
  for (++i; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
  }
  return true;
}

// A registered name: unreserved, sub-delims and %XX escapes, plus raw UTF-8 for
// internationalised names (resolved by the HTTP client's IDN support).
bool isRegName(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t len = utf8SequenceLength(s, i);
      if (len == 0) return false;
      i += len;
    } else if (c == '%') {
      if (!isEscape(s, i)) return false;
      i += 3;
    } else if (isUnreserved(c) || isSubDelim(c)) {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

bool isHost(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    if (host.size() < 2 || host.back() != ']') return false;
    const std::string_view inner = host.substr(1, host.size() - 2);
    return isIPv6(inner) || isIPvFuture(inner);
  }
  return isRegName(host);
}

// Splits authority into userinfo, host and port and checks host and port.
bool splitAuthority(std::string_view authority, URLView& v) {
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    v.hasUserinfo = true;
    v.userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
  }
  std::size_t hostEnd;
  if (!authority.empty() && authority.front() == '[') {
    hostEnd = authority.find(']');
    if (hostEnd == std::string_view::npos) return false;
    ++hostEnd;
    if (hostEnd < authority.size() && authority[hostEnd] != ':') return false;
  } else {
    hostEnd = authority.find(':');
    if (hostEnd == std::string_view::npos) hostEnd = authority.size();
  }
  v.host = authority.substr(0, hostEnd);
  if (hostEnd < authority.size()) {
    v.hasPort = true;
    v.port = authority.substr(hostEnd + 1);
    for (unsigned char c : v.port) {
      if (!isDigit(c)) return false;
    }
  }
  return isHost(v.host);
}

void assign(Component c, std::string_view raw, std::string& out) {
  out.clear();
  AppendEncoded(c, raw, out);
}

void appendAuthority(const URL& u, std::string& out) {
  out.append(u.host);
  if (u.hasPort) {
    out.push_back(':');
    out.append(u.port);
  }
}

}  // namespace

std::optional<URLView> SplitReference(std::string_view text) {
  std::optional<URLView> result(std::in_place);
  URLView& v = *result;
  std::string_view rest = text;
  if (!rest.empty() && isAlpha(rest[0])) {
    std::size_t i = 1;
    while (i < rest.size() && isSchemeChar(rest[i]))
      ++i;
    if (i < rest.size() && rest[i] == ':') {
      v.scheme = rest.substr(0, i);
      rest.remove_prefix(i + 1);
    }
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    std::size_t end = 0;
    while (end < rest.size() && rest[end] != '/' && rest[end] != '?' && rest[end] != '#')
      ++end;
    v.hasAuthority = true;
    if (!splitAuthority(rest.substr(0, end), v)) {
      result.reset();
      return result;
    }
    rest.remove_prefix(end);
  }
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    v.hasFragment = true;
    v.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    v.hasQuery = true;
    v.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  v.path = rest;
  return result;
}

// Copies stretches of unchanged bytes in one append and breaks them only at a byte that needs
// encoding. Valid escapes stay in the stretch, so encoding a second time changes nothing. "a
// b%20%" becomes "a%20b%20%25": the blank is encoded, "%20" is kept, and the last "%" starts no
// escape.
void AppendEncoded(Component c, std::string_view raw, std::string& out) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  const std::uint8_t bit = bitFor(c);
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto ch = static_cast<unsigned char>(raw[i]);
    if (ch < 0x80 && (kRaw.bits[ch] & bit)) continue;
    if (isEscape(raw, i)) {
      i += 2;
      continue;
    }
    out.append(raw, runStart, i - runStart);
    const char esc[3] = {'%', kHexDigits[ch >> 4], kHexDigits[ch & 0xF]};
    out.append(esc, 3);
    runStart = i + 1;
  }
  out.append(raw, runStart, raw.size() - runStart);
}

std::optional<URL> ParseReference(std::string_view text) {
  const std::optional<URLView> v = SplitReference(text);
  if (!v) return std::nullopt;
  URL u;
  u.scheme = v->scheme;
  u.hasAuthority = v->hasAuthority;
  u.hasUserinfo = v->hasUserinfo;
  assign(Component::kUserinfo, v->userinfo, u.userinfo);
  u.host = v->host;
  u.hasPort = v->hasPort;
  u.port = v->port;
  assign(Component::kPath, v->path, u.path);
  u.hasQuery = v->hasQuery;
  assign(Component::kQuery, v->query, u.query);
  u.hasFragment = v->hasFragment;
  assign(Component::kFragment, v->fragment, u.fragment);
  return u;
}

std::optional<URL> ParseURL(std::string_view text) {
  std::optional<URL> u = ParseReference(text);
  if (u && u->scheme.empty()) return std::nullopt;
  return u;
}

namespace {

// True when s[from, end) starts with "." or holds a "." or ".." step: the only texts
// that RemoveDotSegmentsInPlace changes.
bool mayHoldDotSegment(const std::string& s, std::size_t from) {
  const std::size_t n = s.size();
  for (std::size_t i = from; i < n; ++i) {
    const void* dot = std::memchr(s.data() + i, '.', n - i);
    if (dot == nullptr) return false;
    i = static_cast<std::size_t>(static_cast<const char*>(dot) - s.data());
    // A leading dot is reported even for a name such as ".hidden"; that costs only a run of the
    // loop, which then copies the name.
    if (i == from) return true;
    if (s[i - 1] != '/') continue;
    // Skips an optional second dot, after which the step must end: "/..a" and "/..." are ordinary
    // names.
    std::size_t after = i + 1;
    if (after < n && s[after] == '.') ++after;
    if (after >= n || s[after] == '/') return true;
  }
  return false;
}

// The loop of RemoveDotSegmentsInPlace, starting with input and output at `at`, with
// s[from, at) already written. It follows remove_dot_segments of RFC 3986 section 5.2.4
// with one buffer: the input is s[r, n), the output s[from, w), and w never passes r.
// Replacing a prefix with "/" moves r onto the prefix's last character and makes it "/".
void removeDotSegmentsFrom(std::string& s, std::size_t from, std::size_t at) {
  const std::size_t n = s.size();
  // r reads and w writes in the same string. w never passes r, since a step copies at most what it
  // reads, so unread input is not overwritten.
  std::size_t r = at, w = at;
  auto rest = [&](std::size_t k) { return std::string_view(s).substr(r, k); };
  // Takes back the last written segment with its "/", but never goes below from, so a scheme and
  // authority in front of the path survive surplus ".." steps. For "/a/./b/../d" the output grows
  // to "/a/b", falls back to "/a" and ends as "/a/d".
  auto popSegment = [&] {
    while (w > from && s[w - 1] != '/')
      --w;
    if (w > from) --w;
  };
  // 1. The input buffer is the path, the output buffer starts empty (here: holding the
  //    clean part s[from, at) already).
  // 2. While the input buffer is not empty, loop:
  while (r < n) {
    const std::size_t left = n - r;
    if (rest(3) == "../") {
      // A. If the input buffer begins with a prefix of "../" or "./", then remove that
      //    prefix from the input buffer;
      r += 3;
    } else if (rest(2) == "./") {
      r += 2;
    } else if (rest(3) == "/./") {
      // B. if the input buffer begins with a prefix of "/./" or "/.", where "." is a
      //    complete path segment, then replace that prefix with "/" in the input buffer;
      r += 2;
    } else if (left == 2 && rest(2) == "/.") {
      r += 1;
      // Turns the final dot into "/", which the next round copies, so "/a/." ends as "/a/".
      s[r] = '/';
    } else if (rest(4) == "/../") {
      // C. if the input buffer begins with a prefix of "/../" or "/..", where ".." is a
      //    complete path segment, then replace that prefix with "/" in the input buffer
      //    and remove the last segment and its preceding "/" (if any) from the output
      //    buffer;
      r += 3;
      popSegment();
    } else if (left == 3 && rest(3) == "/..") {
      r += 2;
      s[r] = '/';
      popSegment();
    } else if ((left == 1 && s[r] == '.') || (left == 2 && rest(2) == "..")) {
      // D. if the input buffer consists only of "." or "..", then remove that from the
      //    input buffer;
      r = n;
    } else {
      // E. move the first path segment in the input buffer to the end of the output
      //    buffer, including the initial "/" character (if any) and any subsequent
      //    characters up to, but not including, the next "/" character or the end of
      //    the input buffer.
      s[w++] = s[r++];
      while (r < n && s[r] != '/')
        s[w++] = s[r++];
    }
  }
  // 3. Finally, the output buffer is returned as the result.
  s.resize(w);
}

}  // namespace

void RemoveDotSegmentsInPlace(std::string& s, std::size_t from) {
  if (mayHoldDotSegment(s, from)) removeDotSegmentsFrom(s, from, from);
}

// s[slash] must be a "/" and s[from, slash) must hold no dot steps, since that part is not
// scanned. A ".." after it can still take back segments down to from.
void RemoveDotSegmentsAfterCleanPrefix(std::string& s, std::size_t from, std::size_t slash) {
  // Over a prefix without dot steps the loop copies segment after segment and stands
  // at the "/" that starts the next one: it can start there.
  if (mayHoldDotSegment(s, slash)) removeDotSegmentsFrom(s, from, slash);
}

std::string RemoveDotSegments(std::string_view path) {
  std::string out(path);
  RemoveDotSegmentsInPlace(out, 0);
  return out;
}

// The transformation of references of RFC 3986 section 5.2.2 (R the reference, T the
// target), in its strict form, with merge from section 5.2.3.
URL Resolve(const URL& base, const URL& ref) {
  URL t;
  // if defined(R.scheme): T.scheme, T.authority, T.query and T.fragment are R's, and
  // T.path = remove_dot_segments(R.path).
  if (!ref.scheme.empty()) {
    t = ref;
    RemoveDotSegmentsInPlace(t.path, 0);
    return t;
  }
  if (ref.hasAuthority) {
    // else if defined(R.authority): T.authority, T.query and T.fragment are R's, and
    // T.path = remove_dot_segments(R.path).
    t = ref;
    RemoveDotSegmentsInPlace(t.path, 0);
  } else {
    // else: T.authority = Base.authority, and
    t.hasAuthority = base.hasAuthority;
    t.hasUserinfo = base.hasUserinfo;
    t.userinfo = base.userinfo;
    t.host = base.host;
    t.hasPort = base.hasPort;
    t.port = base.port;
    if (ref.path.empty()) {
      // if (R.path == ""): T.path = Base.path, and T.query = R.query if defined, else
      // Base.query;
      t.path = base.path;
      t.hasQuery = ref.hasQuery || base.hasQuery;
      t.query = ref.hasQuery ? ref.query : base.query;
    } else {
      if (ref.path.front() == '/') {
        // if (R.path starts-with "/"): T.path = remove_dot_segments(R.path);
        t.path = ref.path;
      } else if (base.hasAuthority && base.path.empty()) {
        // else T.path = remove_dot_segments(merge(Base.path, R.path)), where merge gives
        // "/" and R.path when the base has an authority and an empty path,
        t.path = "/" + ref.path;
      } else {
        // and otherwise R.path appended to all but the last segment of Base.path (all
        // up to its right-most "/", or nothing when it has none);
        const std::size_t slash = base.path.rfind('/');
        t.path.assign(base.path, 0, slash == std::string::npos ? 0 : slash + 1);
        t.path += ref.path;
      }
      RemoveDotSegmentsInPlace(t.path, 0);
      // T.query = R.query.
      t.hasQuery = ref.hasQuery;
      t.query = ref.query;
    }
    // T.fragment = R.fragment.
    t.hasFragment = ref.hasFragment;
    t.fragment = ref.fragment;
  }
  // T.scheme = Base.scheme.
  t.scheme = base.scheme;
  return t;
}

void AppendSerialized(const URL& url, std::string& out) {
  if (!url.scheme.empty()) {
    out.append(url.scheme);
    out.push_back(':');
  }
  if (url.hasAuthority) {
    out.append("//");
    if (url.hasUserinfo) {
      out.append(url.userinfo);
      out.push_back('@');
    }
    appendAuthority(url, out);
  }
  out.append(url.path);
  if (url.hasQuery) {
    out.push_back('?');
    out.append(url.query);
  }
  if (url.hasFragment) {
    out.push_back('#');
    out.append(url.fragment);
  }
}

std::string Serialize(const URL& url) {
  std::string out;
  out.reserve(url.scheme.size() + url.userinfo.size() + url.host.size() + url.port.size() +
              url.path.size() + url.query.size() + url.fragment.size() + 8);
  AppendSerialized(url, out);
  return out;
}

std::string_view Hostname(const URL& url) {
  std::string_view h = url.host;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return h;
}

std::string Origin(const URL& url) {
  if (!url.hasAuthority) return {};
  std::string out = url.scheme;
  out.append("://");
  out.append(url.host);
  if (!url.port.empty()) {
    out.push_back(':');
    out.append(url.port);
  }
  return out;
}

}  // namespace spider
