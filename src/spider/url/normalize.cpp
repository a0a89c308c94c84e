#include "spider/url/normalize.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <unordered_set>

#include "spider/base/ascii.h"
#include "spider/base/utf8.h"

namespace spider {
namespace {

bool startsWithAny(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view p : prefixes) {
    if (StartsWithIgnoreCaseASCII(s, p)) return true;
  }
  return false;
}

bool startsWithSchemeSlashes(std::string_view s) {
  if (s.empty() || !((s[0] | 0x20) >= 'a' && (s[0] | 0x20) <= 'z')) return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') return s.substr(i, 3) == "://";
    const bool schemeChar = ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') ||
                            c == '+' || c == '-' || c == '.';
    if (!schemeChar) return false;
  }
  return false;
}

// The authority parts of a URL, whichever type holds them.
struct Authority {
  bool hasUserinfo = false;
  std::string_view userinfo;
  std::string_view host;
  bool hasPort = false;
  std::string_view port;
};

Authority authorityOf(const URLView& v) {
  return {v.hasUserinfo, v.userinfo, v.host, v.hasPort, v.port};
}

Authority authorityOf(const URL& u) {
  return {u.hasUserinfo, u.userinfo, u.host, u.hasPort, u.port};
}

// Appends the normal form of scheme "://" authority: scheme and host lower-cased, an
// empty or default port dropped. Returns false when the scheme is not http or https or
// the host is empty or lacks a dot (other than "localhost" and IP literals). White
// space and control characters in the host were already refused by the parser.
bool appendSchemeAndAuthority(std::string_view scheme, const Authority& a, std::string& out) {
  std::string_view normalScheme;
  if (EqualsIgnoreCaseASCII(scheme, "https")) {
    normalScheme = "https";
  } else if (EqualsIgnoreCaseASCII(scheme, "http")) {
    normalScheme = "http";
  } else {
    return false;
  }
  const std::string_view host = a.host;
  if (host.empty()) return false;
  if (host.find('.') == std::string_view::npos && !EqualsIgnoreCaseASCII(host, "localhost") &&
      host.front() != '[') {
    return false;
  }
  out.append(normalScheme);
  out.append("://");
  if (a.hasUserinfo) {
    AppendEncoded(Component::kUserinfo, a.userinfo, out);
    out.push_back('@');
  }
  appendLowerUnicode(host, out);
  const bool defaultPort =
      (normalScheme == "http" && a.port == "80") || (normalScheme == "https" && a.port == "443");
  if (a.hasPort && !a.port.empty() && !defaultPort) {
    out.push_back(':');
    out.append(a.port);
  }
  return true;
}

// Appends "/" when the path written from pathStart on is empty, then the query.
void finishPathAndQuery(std::size_t pathStart, bool hasQuery, std::string_view query,
                        std::string& out) {
  if (out.size() == pathStart) out.push_back('/');
  if (hasQuery) {
    out.push_back('?');
    AppendEncoded(Component::kQuery, query, out);
  }
}

bool isWrapping(char c) {
  return c == '"' || c == '\'' || c == '<' || c == '>' || c == '(' || c == ')';
}

// Removes quotes, angle brackets and parentheses that wrap a pasted URL. A closing
// parenthesis that matches an opening one inside the URL belongs to it
// (".../wiki/Foo_(bar)") and ends the stripping at the back.
std::string_view stripWrapping(std::string_view s) {
  while (!s.empty() && isWrapping(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && isWrapping(s.back())) {
    if (s.back() == ')' &&
        std::count(s.begin(), s.end(), '(') >= std::count(s.begin(), s.end(), ')')) {
      break;
    }
    s.remove_suffix(1);
  }
  return s;
}

bool isFieldSeparator(char c) {
  return c == '\n' || c == '\r' || c == ',' || c == ';' || c == '\t';
}

}  // namespace

std::vector<std::string> ParseInputURLs(std::string_view text) {
  std::vector<std::string> urls;
  std::unordered_set<std::string> seen;
  // A UTF-8 byte-order mark, as editors write at the start of a saved list.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && !isFieldSeparator(text[end]))
      ++end;
    std::string_view field = trimUnicodeSpace(text.substr(pos, end - pos));
    pos = end + 1;
    field = stripWrapping(field);
    if (field.empty() || field.front() == '#' || field.substr(0, 2) == "//") continue;
    std::optional<std::string> url = NormalizeURL(field);
    if (url && seen.insert(*url).second) urls.push_back(std::move(*url));
  }
  return urls;
}

std::optional<std::string> NormalizeURL(std::string_view text) {
  std::string_view t = trimUnicodeSpace(text);
  if (t.empty()) return std::nullopt;
  if (startsWithAny(t, {"mailto:", "tel:", "javascript:", "data:", "ftp:", "file:"})) {
    return std::nullopt;
  }
  // A text that does not start with a scheme and "://" is an address without scheme,
  // even when "://" appears later (in a query, say).
  std::string withScheme;
  if (!startsWithSchemeSlashes(t)) {
    withScheme.reserve(t.size() + 8);
    withScheme.append(t.substr(0, 2) == "//" ? "https:" : "https://");
    withScheme.append(t);
    t = withScheme;
  }
  const std::optional<URLView> v = SplitReference(t);
  if (!v) return std::nullopt;
  std::string out;
  out.reserve(t.size() + 1);
  if (!appendSchemeAndAuthority(v->scheme, authorityOf(*v), out)) return std::nullopt;
  const std::size_t pathStart = out.size();
  AppendEncoded(Component::kPath, v->path, out);
  finishPathAndQuery(pathStart, v->hasQuery, v->query, out);
  return out;
}

namespace {

bool isTabOrLineBreak(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// True when s holds an ASCII tab, line feed or carriage return. Eight bytes at a time:
// only a block with a byte below 0x0E can hold one.
bool hasTabOrLineBreak(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = kOnes << 7;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (((w - kOnes * 0x0E) & ~w & kHighs) == 0) continue;
    if (std::any_of(s.begin() + i, s.begin() + i + 8, isTabOrLineBreak)) return true;
  }
  return std::any_of(s.begin() + i, s.end(), isTabOrLineBreak);
}

// A byte that is neither white space, a control character nor part of a multi-byte
// character.
bool isVisibleASCII(char c) {
  return c > ' ' && static_cast<unsigned char>(c) < 0x80;
}

// The first steps of ResolveLink: tabs and line breaks dropped, white space trimmed,
// rejected links refused, the rest split. `unwrapped` holds the text the views point
// into when a tab or line break had to be dropped.
std::optional<URLView> splitLink(std::string_view href, std::string& unwrapped) {
  // Browsers drop ASCII tabs and line breaks anywhere in a link (an href wrapped over
  // two source lines still works), so they must not become %09/%0A/%0D here.
  if (hasTabOrLineBreak(href)) {
    unwrapped.reserve(href.size());
    for (char c : href) {
      if (!isTabOrLineBreak(c)) unwrapped.push_back(c);
    }
    href = unwrapped;
  }
  // Most links start and end with a visible ASCII character: nothing to trim.
  const std::string_view h =
      !href.empty() && isVisibleASCII(href.front()) && isVisibleASCII(href.back())
          ? href
          : trimUnicodeSpace(href);
  if (h.empty() || h.front() == '#') return std::nullopt;
  // Every rejected scheme starts with a letter; most links start with "/" or ".".
  if ((LowerASCIIChar(h.front()) >= 'a' && LowerASCIIChar(h.front()) <= 'z') &&
      startsWithAny(h, {"mailto:", "tel:", "javascript:", "data:", "blob:", "about:"})) {
    return std::nullopt;
  }
  return SplitReference(h);
}

// Reference resolution of a split link, writing straight into the output: the scheme
// and authority of the reference or of the base, then the merged path with its dot
// segments removed. A reference with a scheme but no authority ("http:x") has an empty
// host and is rejected with it.
std::optional<std::string> resolveSplit(const URL& base, const URLView& ref) {
  const bool ownAuthority = !ref.scheme.empty() || ref.hasAuthority;
  std::string out;
  out.reserve(base.host.size() + base.path.size() + base.query.size() + ref.host.size() +
              ref.path.size() + ref.query.size() + 24);
  const std::string_view scheme = ref.scheme.empty() ? std::string_view(base.scheme) : ref.scheme;
  const Authority authority = ownAuthority ? authorityOf(ref) : authorityOf(base);
  if (!appendSchemeAndAuthority(scheme, authority, out)) return std::nullopt;
  const std::size_t pathStart = out.size();
  bool hasQuery = ref.hasQuery;
  std::string_view query = ref.query;
  if (!ownAuthority && ref.path.empty()) {
    AppendEncoded(Component::kPath, base.path, out);
    if (!hasQuery) {
      hasQuery = base.hasQuery;
      query = base.query;
    }
  } else {
    if (!ownAuthority && ref.path.front() != '/') {
      const std::size_t slash = base.path.rfind('/');
      if (slash == std::string::npos) {
        out.push_back('/');
      } else {
        AppendEncoded(Component::kPath, std::string_view(base.path).substr(0, slash + 1), out);
      }
    }
    AppendEncoded(Component::kPath, ref.path, out);
    RemoveDotSegmentsInPlace(out, pathStart);
  }
  finishPathAndQuery(pathStart, hasQuery, query, out);
  return out;
}

// Bytes a plain relative path may hold: letters, digits, "-", ".", "_", "~" and "/".
// Each stays as it is in a normalised path, and none of them can start a scheme, an
// authority, a query or a fragment, or be trimmed or dropped from a link.
constexpr std::array<bool, 256> makePlainPathBytes() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
  }
  return t;
}
constexpr std::array<bool, 256> kPlainPathByte = makePlainPathBytes();

// Length of the leading run of plain path bytes of href.
std::size_t plainPathLength(std::string_view href) {
  std::size_t i = 0;
  while (i < href.size() && kPlainPathByte[static_cast<unsigned char>(href[i])])
    ++i;
  return i;
}

}  // namespace

std::optional<std::string> ResolveLink(const URL& base, std::string_view href) {
  std::string unwrapped;
  const std::optional<URLView> ref = splitLink(href, unwrapped);
  if (!ref) return std::nullopt;
  return resolveSplit(base, *ref);
}

LinkResolver::LinkResolver(const URL& base) : base_(base) {
  std::string dir;
  if (!appendSchemeAndAuthority(base.scheme, authorityOf(base), dir)) return;
  origin_ = dir.size();
  const std::size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) {
    dir.push_back('/');
  } else {
    AppendEncoded(Component::kPath, std::string_view(base.path).substr(0, slash + 1), dir);
  }
  // A directory with dot steps is left to the general path.
  std::string cleaned = dir;
  RemoveDotSegmentsInPlace(cleaned, origin_);
  if (cleaned == dir) dir_ = std::move(dir);
}

std::optional<std::string> LinkResolver::Resolve(std::string_view href) const {
  // The usual link is a plain relative path, maybe with a fragment, which the
  // normaliser drops: it needs neither the general split nor any encoding.
  if (!dir_.empty()) {
    const std::size_t plain = plainPathLength(href);
    if (plain > 0 && href[0] != '/' && (plain == href.size() || href[plain] == '#')) {
      return relative(href.substr(0, plain), false, false, {});
    }
  }
  std::string unwrapped;
  const std::optional<URLView> ref = splitLink(href, unwrapped);
  if (!ref) return std::nullopt;
  if (dir_.empty() || !ref->scheme.empty() || ref->hasAuthority || ref->path.empty() ||
      ref->path.front() == '/') {
    return resolveSplit(base_, *ref);
  }
  return relative(ref->path, true, ref->hasQuery, ref->query);
}

// A path relative to the base directory: the prefix is copied, and only the
// reference's part is encoded (when `encode`) and searched for dot steps.
std::string LinkResolver::relative(std::string_view path, bool encode, bool hasQuery,
                                   std::string_view query) const {
  // Leading "../" and "./" steps climb the directory before anything is copied, as
  // dot-segment removal of the merged path would; "../" at the root stays there.
  std::size_t dirEnd = dir_.size();  // just past the directory's last "/"
  for (;;) {
    if (path.starts_with("../")) {
      path.remove_prefix(3);
      if (dirEnd - 1 > origin_) dirEnd = dir_.rfind('/', dirEnd - 2) + 1;
    } else if (path.starts_with("./")) {
      path.remove_prefix(2);
    } else {
      break;
    }
  }
  std::string out;
  out.reserve(dirEnd + path.size() + query.size() + 8);
  out.append(dir_, 0, dirEnd);
  if (encode) {
    AppendEncoded(Component::kPath, path, out);
  } else {
    out.append(path);
  }
  RemoveDotSegmentsAfterCleanPrefix(out, origin_, dirEnd - 1);
  finishPathAndQuery(origin_, hasQuery, query, out);
  return out;
}

}  // namespace spider
