#include "spider/html/htmlparse.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <utility>

#include "spider/html/entities.h"
#include "spider/html/simd.h"
#include "spider/url/normalize.h"

namespace spider {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The packed compares below read bytes into words lowest address first.
static_assert(std::endian::native == std::endian::little);

// Byte classes of tag text: tag space, "/" and "=".
enum : unsigned char { kTagSpace = 1, kSlash = 2, kEquals = 4 };

constexpr std::array<unsigned char, 256> makeTagClasses() {
  std::array<unsigned char, 256> t{};
  for (char c : {' ', '\t', '\n', '\f', '\r'})
    t[static_cast<unsigned char>(c)] = kTagSpace;
  t['/'] = kSlash;
  t['='] = kEquals;
  return t;
}
constexpr std::array<unsigned char, 256> kTagClass = makeTagClasses();

bool hasClass(char c, unsigned char classes) {
  return (kTagClass[static_cast<unsigned char>(c)] & classes) != 0;
}

enum class tagKind { other, a, base, h1, img, link, meta, title, script, style, noscript, svg };

bool asciiIEquals(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(a[i]);
    if (c >= 'A' && c <= 'Z') c += 32;
    if (c != static_cast<unsigned char>(lower[i])) return false;
  }
  return true;
}

bool hasHighByte(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// For an ASCII name as long as want (lower-case letters only, at most 8): whether
// they are equal in any letter case. Only bit 5 tells a letter's cases apart, so one
// OR against the packed bytes compares them all.
inline bool lettersIEqual(std::string_view name, std::string_view want) {
  std::uint64_t a = 0, b = 0;
  std::memcpy(&a, name.data(), want.size());
  std::memcpy(&b, want.data(), want.size());
  const std::uint64_t caseBits = 0x2020202020202020ull >> (8 * (8 - want.size()));
  return (a | caseBits) == b;
}

// The kind of a tag from its name, in any letter case, for an all-ASCII name.
inline tagKind classifyASCIITag(std::string_view name) {
  if (name.empty()) return tagKind::other;
  auto is = [&](std::string_view want, tagKind k) {
    return lettersIEqual(name, want) ? k : tagKind::other;
  };
  const char first = static_cast<char>(name[0] | 0x20);
  switch (name.size()) {
    case 1:
      return first == 'a' ? tagKind::a : tagKind::other;
    case 2:
      return first == 'h' && name[1] == '1' ? tagKind::h1 : tagKind::other;
    case 3:
      return first == 'i' ? is("img", tagKind::img) : is("svg", tagKind::svg);
    case 4:
      if (first == 'b') return is("base", tagKind::base);
      return first == 'l' ? is("link", tagKind::link) : is("meta", tagKind::meta);
    case 5:
      return first == 't' ? is("title", tagKind::title) : is("style", tagKind::style);
    case 6:
      return is("script", tagKind::script);
    case 8:
      return is("noscript", tagKind::noscript);
    default:
      return tagKind::other;
  }
}

// The key of an ASCII name of k <= 8 bytes whose first eight bytes (from the text,
// possibly past the name) are packed little-end first in w: the name's bytes with bit 5
// set, its length in the top byte when shorter than eight. Names of one length have
// equal keys exactly when they are equal with bit 5 ignored, which for letters means
// equal in any case; names of different lengths never share a key (the top byte is 1..7
// for short names and has bit 5 set for eight-byte ones).
constexpr std::uint64_t nameKey(std::uint64_t w, std::size_t k) {
  const std::uint64_t keep = k >= 8 ? ~0ull : (1ull << (8 * k)) - 1;
  const std::uint64_t lowered = (w | 0x2020202020202020ull) & keep;
  return k >= 8 ? lowered : lowered | (static_cast<std::uint64_t>(k) << 56);
}

constexpr std::uint64_t keyOf(std::string_view name) {
  std::uint64_t w = 0;
  for (std::size_t i = name.size(); i-- > 0;)
    w = (w << 8) | static_cast<unsigned char>(name[i]);
  return nameKey(w, name.size());
}

struct kindSlot {
  std::uint64_t key = 0;
  tagKind kind = tagKind::other;
};

constexpr std::pair<std::string_view, tagKind> kKnownTags[] = {
    {"a", tagKind::a},         {"base", tagKind::base},
    {"h1", tagKind::h1},       {"img", tagKind::img},
    {"link", tagKind::link},   {"meta", tagKind::meta},
    {"title", tagKind::title}, {"script", tagKind::script},
    {"style", tagKind::style}, {"noscript", tagKind::noscript},
    {"svg", tagKind::svg}};

constexpr int kKindTableBits = 5;

// A multiplier that sends the keys of the known tags to distinct slots of the table.
constexpr std::uint64_t findKindMultiplier() {
  for (std::uint64_t m = 0x9E3779B97F4A7C15ull;; m += 0x2545F4914F6CDD1Eull) {
    bool used[1 << kKindTableBits] = {};
    bool ok = true;
    for (const auto& t : kKnownTags) {
      const std::size_t slot = (keyOf(t.first) * m) >> (64 - kKindTableBits);
      ok = ok && !used[slot];
      used[slot] = true;
    }
    if (ok) return m;
  }
}
constexpr std::uint64_t kKindMultiplier = findKindMultiplier();

constexpr std::array<kindSlot, 1 << kKindTableBits> makeKindTable() {
  std::array<kindSlot, 1 << kKindTableBits> t{};
  for (const auto& k : kKnownTags)
    t[(keyOf(k.first) * kKindMultiplier) >> (64 - kKindTableBits)] = {keyOf(k.first), k.second};
  return t;
}
constexpr std::array<kindSlot, 1 << kKindTableBits> kKindTable = makeKindTable();

// The kind of the tag whose name has the given key; name is the tag text, for the one
// known name that holds a digit, which bit 5 alone does not tell from a control byte.
inline tagKind kindOfKey(std::uint64_t key, std::string_view name) {
  const kindSlot& slot = kKindTable[(key * kKindMultiplier) >> (64 - kKindTableBits)];
  if (slot.key != key) return tagKind::other;
  if (slot.kind == tagKind::h1 && name[1] != '1') return tagKind::other;
  return slot.kind;
}

// The kind of a tag from its name, in any letter case.
tagKind classifyTag(std::string_view name) {
  if (!hasHighByte(name)) return classifyASCIITag(name);
  // Only a few code points lower-case to ASCII (the Kelvin sign to "k", for one).
  const std::string lowered = lowerText(name);
  return hasHighByte(lowered) ? tagKind::other : classifyASCIITag(lowered);
}

// ASCII classes for text runs: 1 for white space, 2 for letters and digits.
constexpr unsigned char asciiClass(unsigned char c) {
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return 2;
  return 0;
}

// One text run from s[pos] up to the next "<" (or n). A plain run (ASCII without "&",
// the usual case) gets its word count and blank flag here, in the same pass that
// finds its end; other runs are left to the general path.
struct textRun {
  std::size_t end;
  bool plain = true;
  bool blank = true;       // only white space (plain runs)
  std::int64_t words = 0;  // plain runs
};

textRun scanTextRun(const char* s, std::size_t pos, std::size_t n) {
  textRun r{n};
  const char* p = s + pos;
  const char* const end = s + n;
  bool inWord = false;
#if defined(LINKLOOM_HTML_SSE2)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned lt =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('<'))));
    const unsigned inRun = lt ? (1u << std::countr_zero(lt)) - 1 : 0xFFFFu;
    const unsigned special = static_cast<unsigned>(
        _mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('&'))));
    if (special & inRun) {
      r.plain = false;
      break;
    }
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i alpha = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                       _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('\t' - 1)),
                                                     _mm_cmplt_epi8(v, _mm_set1_epi8('\r' + 1))));
    const unsigned word =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(alpha, digit))) & inRun;
    const unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(space));
    r.words += std::popcount(word & ~((word << 1) | (inWord ? 1u : 0u)) & 0xFFFFu);
    if (~spaces & inRun) r.blank = false;
    if (lt) {
      r.end = static_cast<std::size_t>(p - s) + std::countr_zero(lt);
      return r;
    }
    inWord = (word >> 15) & 1u;
    p += 16;
  }
#endif
  for (; r.plain && p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '<') {
      r.end = static_cast<std::size_t>(p - s);
      return r;
    }
    if (c >= 0x80 || c == '&') {
      r.plain = false;
      break;
    }
    const unsigned char k = asciiClass(c);
    r.words += k == 2 && !inWord;
    inWord = k == 2;
    r.blank = r.blank && k == 1;
  }
  const void* lt = p < end ? std::memchr(p, '<', static_cast<std::size_t>(end - p)) : nullptr;
  r.end = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - s) : n;
  return r;
}

// trimSpace with a fast answer for the usual tag text, which starts and ends with a
// visible ASCII character.
std::string_view trimTag(std::string_view t) {
  if (!t.empty()) {
    const unsigned char a = static_cast<unsigned char>(t.front());
    const unsigned char b = static_cast<unsigned char>(t.back());
    if (a > ' ' && a < 0x80 && b > ' ' && b < 0x80) return t;
  }
  return trimSpace(t);
}

// The host name (no port) of a URL made by ResolveLink, read straight from its text
// when the authority is plain; otherwise parsed. nullopt when it does not parse.
std::optional<std::string_view> resolvedHost(std::string_view url, std::optional<Url>& parsed) {
  const std::size_t sep = url.find("://");
  if (sep != npos) {
    const std::size_t start = sep + 3;
    std::size_t end = start, colon = npos;
    bool plain = true;
    for (; end < url.size(); ++end) {
      const char c = url[end];
      if (c == '/' || c == '?' || c == '#') break;
      if (c == '@' || c == '[' || c == '%') plain = false;
      if (c == ':' && colon == npos) colon = end - start;
    }
    if (end > start && plain) return url.substr(start, colon == npos ? end - start : colon);
  }
  parsed = ParseURL(url);
  if (!parsed) return std::nullopt;
  return Hostname(*parsed);
}

std::string_view rawTagName(tagKind k) {
  switch (k) {
    case tagKind::script:
      return "script";
    case tagKind::style:
      return "style";
    case tagKind::noscript:
      return "noscript";
    default:
      return "svg";
  }
}

// First c in [p, end), or end. Inline, for the short distances inside tags where a
// library call costs more than the search.
const char* findByte(const char* p, const char* end, char c) {
#if defined(LINKLOOM_HTML_SSE2)
  const __m128i want = _mm_set1_epi8(c);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(v, want)))
      return p + std::countr_zero(static_cast<unsigned>(m));
  }
#endif
  // Eight bytes at a time by the zero-byte test on the bytes XOR c.
  const std::uint64_t ones = 0x0101010101010101ull, pattern = ones * static_cast<unsigned char>(c);
  for (; end - p >= 8; p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    w ^= pattern;
    if (const std::uint64_t hit = (w - ones) & ~w & (ones << 7))
      return p + std::countr_zero(hit) / 8;
  }
  for (; p < end; ++p)
    if (*p == c) return p;
  return end;
}

// True when c occurs in s.
bool contains(std::string_view s, char c) {
  return findByte(s.data(), s.data() + s.size(), c) != s.data() + s.size();
}

// findByte for a text that may be read up to limit (>= end): whole blocks of sixteen
// bytes while they lie before limit, so that short ranges take no byte loop.
const char* findByteBefore(const char* p, const char* end, [[maybe_unused]] const char* limit,
                           char c) {
#if defined(LINKLOOM_HTML_SSE2)
  const __m128i want = _mm_set1_epi8(c);
  for (; p < end && limit - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(v, want))) {
      const char* hit = p + std::countr_zero(static_cast<unsigned>(m));
      return hit < end ? hit : end;
    }
  }
  if (p >= end) return end;
#endif
  return findByte(p, end, c);
}

// Length of the attribute name at t[i, n) (up to tag space, "/" or "="), reading up to
// limit (>= t.data() + n); ascii gets whether the name is all ASCII.
std::size_t attrNameLength(std::string_view t, std::size_t i, [[maybe_unused]] const char* limit,
                           bool& ascii) {
  const std::size_t n = t.size();
#if defined(LINKLOOM_HTML_SSE2)
  if (limit - (t.data() + i) >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + i));
    const __m128i ctl = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\v')),
                                         _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('\t' - 1)),
                                                       _mm_cmplt_epi8(v, _mm_set1_epi8('\r' + 1))));
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(ctl, _mm_cmpeq_epi8(v, _mm_set1_epi8(' '))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), _mm_cmpeq_epi8(v, _mm_set1_epi8('='))));
    const unsigned stops =
        static_cast<unsigned>(_mm_movemask_epi8(stop)) | (n - i < 16 ? ~0u << (n - i) : 0u);
    if (stops != 0) {
      const unsigned len = static_cast<unsigned>(std::countr_zero(stops));
      ascii = (static_cast<unsigned>(_mm_movemask_epi8(v)) & ((1u << len) - 1)) == 0;
      return len;
    }
  }
#endif
  unsigned char bits = 0;
  std::size_t k = i;
  for (; k < n && !hasClass(t[k], kTagSpace | kSlash | kEquals); ++k)
    bits |= t[k];
  ascii = (bits & 0x80) == 0;
  return k - i;
}

// Calls f(name, ascii, value) for each attribute of text in order; name is raw (not
// lower-cased) and ascii tells whether it is all ASCII; value is raw, empty for a
// name without "=". Bytes up to limit (>= the end of t) may be read.
template <class F>
void forEachAttr(std::string_view t, const char* limit, F&& f) {
  const std::size_t n = t.size();
  std::size_t i = 0;
  for (;;) {
    while (i < n && hasClass(t[i], kTagSpace | kSlash))
      ++i;
    if (i >= n) return;
    const std::size_t nameStart = i;
    bool ascii;
    i += attrNameLength(t, i, limit, ascii);
    const std::string_view name = t.substr(nameStart, i - nameStart);
    while (i < n && hasClass(t[i], kTagSpace))
      ++i;
    if (i >= n || t[i] != '=') {
      if (!name.empty()) f(name, ascii, std::string_view());
      continue;
    }
    ++i;
    while (i < n && hasClass(t[i], kTagSpace))
      ++i;
    if (i >= n) {
      f(name, ascii, std::string_view());
      return;
    }
    const char q = t[i];
    if (q == '"' || q == '\'') {
      const std::size_t start = i + 1;
      const std::size_t end = findByteBefore(t.data() + start, t.data() + n, limit, q) - t.data();
      f(name, ascii, t.substr(start, end - start));
      i = end < n ? end + 1 : n;
    } else {
      const std::size_t start = i;
      while (i < n && !hasClass(t[i], kTagSpace))
        ++i;
      f(name, ascii, t.substr(start, i - start));
    }
  }
}

// lowerEquals with the all-ASCII case inline.
bool nameIs(std::string_view name, bool ascii, std::string_view lower) {
  return ascii ? asciiIEquals(name, lower) : lowerEquals(name, lower);
}

// Looks up the attributes named in names (lower-case) in attribute text; out[i] gets
// the last value of names[i], empty when absent. Bytes up to limit (>= the end of
// text) may be read.
void lookupAttrs(std::string_view text, const char* limit,
                 std::initializer_list<std::string_view> names, std::string_view* out) {
  forEachAttr(text, limit, [&](std::string_view name, bool ascii, std::string_view value) {
    std::size_t i = 0;
    for (std::string_view want : names) {
      if (nameIs(name, ascii, want)) out[i] = value;
      ++i;
    }
  });
}

std::string_view lookupAttr(std::string_view text, const char* limit, std::string_view name) {
  std::string_view value;
  lookupAttrs(text, limit, {name}, &value);
  return value;
}

// The mixed-content test: the value, trimmed and lower-cased, begins with "http://".
bool isPlainHttp(std::string_view value) {
  value = trimSpace(value);
  return value.size() >= 7 && asciiIEquals(value.substr(0, 7), "http://");
}

// Entity-decodes an attribute value, copying only when it holds a "&".
std::string_view decodeAttr(std::string_view value, std::string& storage) {
  if (!contains(value, '&')) return value;
  storage.clear();
  appendDecoded(value, refContext::attribute, storage);
  return storage;
}

std::string decodeCollapse(std::string_view text) {
  if (text.find('&') == npos) return collapseWS(text);
  return collapseWS(decodeEntities(text, refContext::text));
}

// A fast hash of v's bytes, eight at a time, for the sets below.
std::size_t hashView(std::string_view v) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const char* p = v.data();
  std::size_t n = v.size();
  std::uint64_t h = n * kMul;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  if (n > 0) {
    // The last eight bytes, overlapping the ones already taken when there are enough.
    std::uint64_t w = 0;
    if (v.size() >= 8) {
      std::memcpy(&w, v.data() + v.size() - 8, 8);
    } else {
      for (std::size_t k = 0; k < n; ++k)
        w = (w << 8) | static_cast<unsigned char>(p[k]);
    }
    h = (h ^ w) * kMul;
  }
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  return static_cast<std::size_t>(h ^ (h >> 32));
}

// An insert-only set of string views (open addressing, linear probing). The viewed
// text must outlive the set.
class viewSet {
 public:
  // Adds v; returns false when it was already there.
  bool insert(std::string_view v) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const std::size_t hash = hashView(v);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      slot& sl = slots_[i];
      if (!sl.used) {
        sl = {v, hash, true};
        ++size_;
        return true;
      }
      if (sl.hash == hash && sl.view == v) return false;
    }
  }

 private:
  struct slot {
    std::string_view view;
    std::size_t hash = 0;
    bool used = false;
  };

  // Doubles the table; the stored hashes place the entries again without rehashing.
  void grow() {
    std::vector<slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const slot& sl : old) {
      if (!sl.used) continue;
      std::size_t i = sl.hash & mask;
      while (slots_[i].used)
        i = (i + 1) & mask;
      slots_[i] = sl;
    }
  }

  std::vector<slot> slots_;
  std::size_t size_ = 0;
};

// Link targets in order of first appearance, each listed once. The deque keeps the
// strings in place so that the set can refer to them.
struct linkList {
  std::deque<std::string> urls;
  viewSet seen;

  void add(std::string url) {
    urls.push_back(std::move(url));
    if (!seen.insert(urls.back())) urls.pop_back();
  }
  std::vector<std::string> take() {
    return std::vector<std::string>(std::make_move_iterator(urls.begin()),
                                    std::make_move_iterator(urls.end()));
  }
};

class scanner {
 public:
  scanner(std::string_view text, const std::optional<Url>& pageURL)
      : text_(text), page_(pageURL ? &*pageURL : nullptr), base_(page_) {
    info_.PageText.reserve(kHTMLPageTextCap);
    if (page_ != nullptr) {
      https_ = asciiIEquals(page_->scheme, "https");
      pageHost_ = Hostname(*page_);
    }
  }

  htmlInfo run() {
    scan();
    return finish();
  }

 private:
  void scan() {
    const char* s = text_.data();
    const std::size_t n = text_.size();
    std::size_t pos = 0;
    while (pos < n) {
      if (s[pos] != '<') {
        pos = addText(pos);
        continue;
      }
      // An end tag only matters while a title or h1 is being captured; otherwise only
      // its end needs finding.
      if (pos + 1 < n && s[pos + 1] == '/' && !capturingTitle_ && !capturingH1_) {
        const std::size_t gt = findTagEnd(pos + 1);
        if (gt == npos) return;
        pos = gt + 1;
        continue;
      }
      if (n - pos >= 4 && s[pos + 1] == '!' && std::memcmp(s + pos, "<!--", 4) == 0) {
        const std::size_t close = text_.find("-->", pos + 4);
        if (close == npos) return;
        pos = close + 3;
        continue;
      }
      const std::size_t gt = findTagEnd(pos + 1);
      if (gt == npos) return;
      std::string_view tag = trimTag(text_.substr(pos + 1, gt - pos - 1));
      pos = gt + 1;
      if (tag.empty() || tag[0] == '!' || tag[0] == '?') continue;
      const bool endTag = tag[0] == '/';
      if (endTag) tag = trimTag(tag.substr(1));
      std::size_t k;
      const tagKind kind = tagName(tag, k);
      if (kind == tagKind::other) continue;
      const std::string_view attrs = tag.substr(k);
      if (endTag) {
        endElement(kind);
      } else if (kind == tagKind::script || kind == tagKind::style || kind == tagKind::noscript ||
                 kind == tagKind::svg) {
        if (kind == tagKind::script && https_ && isPlainHttp(lookupAttr(attrs, textEnd(), "src")))
          ++info_.MixedContent;
        std::string_view trimmed = trimSpace(attrs);
        if (!trimmed.empty() && trimmed.back() == '/') continue;
        pos = skipRawText(pos, rawTagName(kind));
        if (pos == npos) return;
      } else {
        startElement(kind, attrs);
      }
    }
  }

  // The end of the page text: tag and attribute text may be read up to here.
  const char* textEnd() const { return text_.data() + text_.size(); }

  // The kind of the tag whose text (after "<" or "</") is tag; k gets the length of
  // its name. The usual short ASCII name is found and told by packed compares, without
  // a loop or jump table; the rest take the byte-wise path.
  tagKind tagName(std::string_view tag, std::size_t& k) const {
#if defined(LINKLOOM_HTML_SSE2)
    if (text_.data() + text_.size() - tag.data() >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tag.data()));
      const __m128i ctl =
          _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\v')),
                           _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('\t' - 1)),
                                         _mm_cmplt_epi8(v, _mm_set1_epi8('\r' + 1))));
      const __m128i stop = _mm_or_si128(ctl, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('/'))));
      const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(stop)) |
                             (tag.size() < 16 ? ~0u << tag.size() : 0u);
      if (stops != 0) {
        k = static_cast<std::size_t>(std::countr_zero(stops));
        const unsigned inName = (1u << k) - 1;
        if ((static_cast<unsigned>(_mm_movemask_epi8(v)) & inName) != 0)
          return classifyTag(tag.substr(0, k));
        if (k > 8) return tagKind::other;
        std::uint64_t w;
        std::memcpy(&w, tag.data(), 8);
        return kindOfKey(nameKey(w, k), tag);
      }
    }
#endif
    unsigned char bits = 0;
    for (k = 0; k < tag.size() && !hasClass(tag[k], kTagSpace | kSlash); ++k)
      bits |= tag[k];
    const std::string_view name = tag.substr(0, k);
    return bits & 0x80 ? classifyTag(name) : classifyASCIITag(name);
  }

  // Index of the ">" that ends the tag whose text starts at from, skipping ">" inside
  // quoted runs; npos when there is none. Each block of bytes is loaded once; its
  // quotes and ">" are then taken in order from bit masks.
  std::size_t findTagEnd(std::size_t from) const {
    const char* s = text_.data();
    const char* const end = s + text_.size();
    const char* p = s + from;
    char quote = 0;
#if defined(LINKLOOM_HTML_SSE2)
    for (; end - p >= 16; p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const unsigned gt =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('>'))));
      const unsigned dq =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
      const unsigned sq =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\''))));
      unsigned events = gt | dq | sq;
      while (events != 0) {
        if (quote != 0) {
          const unsigned closing = (quote == '"' ? dq : sq) & events;
          if (closing == 0) break;
          const unsigned bit = closing & (~closing + 1);
          events &= ~(bit | (bit - 1));
          quote = 0;
          continue;
        }
        const unsigned bit = events & (~events + 1);
        if (gt & bit) return static_cast<std::size_t>(p - s) + std::countr_zero(bit);
        quote = (dq & bit) ? '"' : '\'';
        events &= events - 1;
      }
    }
#endif
    for (; p < end; ++p) {
      const char c = *p;
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '>') {
        return static_cast<std::size_t>(p - s);
      } else if (c == '"' || c == '\'') {
        quote = c;
      }
    }
    return npos;
  }

  // Skips a raw-text element's content from from: returns the index just past the ">"
  // after the first "</" + name (any letter case), or npos when either is missing.
  std::size_t skipRawText(std::size_t from, std::string_view name) const {
    const char* s = text_.data();
    const std::size_t n = text_.size();
    std::size_t i = from;
    for (;;) {
      const void* lt = i < n ? std::memchr(s + i, '<', n - i) : nullptr;
      if (lt == nullptr) return npos;
      i = static_cast<const char*>(lt) - s;
      if (n - i >= 2 + name.size() && s[i + 1] == '/' &&
          asciiIEquals(text_.substr(i + 2, name.size()), name)) {
        const std::size_t after = i + 2 + name.size();
        const void* gt = std::memchr(s + after, '>', n - after);
        if (gt == nullptr) return npos;
        return static_cast<const char*>(gt) - s + 1;
      }
      ++i;
    }
  }

  // The text run at pos: captured for the title and h1, and while fewer than
  // kHTMLTextBufferCap bytes of runs (each with one space before it) are gathered,
  // added to the visible text. Runs are separated by white space, so no reference or
  // word spans two of them and each can be decoded and counted on its own. Returns
  // the index where the run ends.
  std::size_t addText(std::size_t pos) {
    const char* s = text_.data();
    const std::size_t n = text_.size();
    if (textBytes_ >= kHTMLTextBufferCap) {
      const std::size_t end = static_cast<std::size_t>(findByte(s + pos, s + n, '<') - s);
      capture(text_.substr(pos, end - pos));
      return end;
    }
    // Short runs of white space between tags are the most common: no full scan.
    std::size_t k = pos;
    while (k < n && k - pos < 8 && asciiClass(static_cast<unsigned char>(s[k])) == 1)
      ++k;
    if (k < n && s[k] == '<') {
      capture(text_.substr(pos, k - pos));
      textBytes_ += 1 + (k - pos);
      gap_ = true;
      return k;
    }
    const textRun r = scanTextRun(s, pos, n);
    std::string_view run = text_.substr(pos, r.end - pos);
    capture(run);
    textBytes_ += 1 + run.size();
    gap_ = true;
    if (r.plain) {
      info_.WordCount += r.words;
      if (!r.blank && info_.PageText.size() < kHTMLPageTextCap)
        appendCollapsed(run, gap_, kHTMLPageTextCap, info_.PageText);
      return r.end;
    }
    if (run.find('&') != npos) {
      decoded_.clear();
      appendDecoded(run, refContext::text, decoded_);
      run = decoded_;
    }
    info_.WordCount += countWords(run);
    if (info_.PageText.size() < kHTMLPageTextCap)
      appendCollapsed(run, gap_, kHTMLPageTextCap, info_.PageText);
    return r.end;
  }

  void capture(std::string_view run) {
    if (capturingTitle_) titleBuf_.append(run);
    if (capturingH1_) h1Buf_.append(run);
  }

  void startElement(tagKind kind, std::string_view attrs) {
    switch (kind) {
      case tagKind::a:
        if (page_ != nullptr) addLink(lookupAttr(attrs, textEnd(), "href"));
        break;
      case tagKind::base:
        baseTag(attrs);
        break;
      case tagKind::h1:
        ++info_.H1Count;
        if (info_.H1.empty()) {
          h1Buf_.clear();
          capturingH1_ = true;
        }
        break;
      case tagKind::img: {
        std::string_view v[2];
        lookupAttrs(attrs, textEnd(), {"alt", "src"}, v);
        ++info_.ImagesTotal;
        if (trimSpace(v[0]).empty()) ++info_.MissingAltCount;
        if (https_ && isPlainHttp(v[1])) ++info_.MixedContent;
        break;
      }
      case tagKind::link:
        linkTag(attrs);
        break;
      case tagKind::meta:
        metaTag(attrs);
        break;
      case tagKind::title:
        if (info_.Title.empty()) {
          titleBuf_.clear();
          capturingTitle_ = true;
        }
        break;
      default:
        break;
    }
  }

  void endElement(tagKind kind) {
    if (kind == tagKind::h1) {
      if (capturingH1_ && info_.H1.empty()) info_.H1 = decodeCollapse(h1Buf_);
      capturingH1_ = false;
    } else if (kind == tagKind::title) {
      if (capturingTitle_ && info_.Title.empty()) info_.Title = decodeCollapse(titleBuf_);
      capturingTitle_ = false;
    }
  }

  void addLink(std::string_view rawHref) {
    // The normaliser drops the fragment, so hrefs that agree up to their first "#"
    // resolve alike: a repeat of such a prefix changes nothing and is skipped early.
    // Hrefs holding a "&" are not keyed, as a reference may encode a "#".
    if (rawHref.empty() || rawHref[0] == '#') return;
    const std::size_t fragment = static_cast<std::size_t>(
        findByte(rawHref.data(), rawHref.data() + rawHref.size(), '#') - rawHref.data());
    if (!contains(rawHref, '&') && !seenHrefs_.insert(rawHref.substr(0, fragment))) return;
    std::string storage;
    std::optional<std::string> target = ResolveLink(*base_, decodeAttr(rawHref, storage));
    if (!target) return;
    std::optional<Url> parsed;
    std::optional<std::string_view> host = resolvedHost(*target, parsed);
    if (!host) return;
    // Links to one host come in runs; remember the last verdict.
    if (!lastHostValid_ || *host != lastHost_) {
      lastHost_.assign(*host);
      lastHostSame_ = SameSiteHost(*host, pageHost_);
      lastHostValid_ = true;
    }
    linkList& list = lastHostSame_ ? internal_ : external_;
    list.add(std::move(*target));
  }

  // The first base element with an href sets the base of the links and the canonical
  // link after it: its href resolved against the page URL. An href that does not
  // resolve to an http or https URL leaves the page URL as the base.
  void baseTag(std::string_view attrs) {
    if (baseSeen_ || page_ == nullptr) return;
    bool hasHref = false;
    std::string_view rawHref;
    forEachAttr(attrs, textEnd(), [&](std::string_view name, bool ascii, std::string_view value) {
      if (!nameIs(name, ascii, "href")) return;
      hasHref = true;
      rawHref = value;
    });
    if (!hasHref) return;
    baseSeen_ = true;
    std::string storage;
    std::optional<std::string> target = ResolveLink(*page_, decodeAttr(rawHref, storage));
    if (target) baseURL_ = ParseURL(*target);
    if (!baseURL_) return;
    base_ = &*baseURL_;
    // Raw hrefs seen so far were resolved against the page URL.
    seenHrefs_ = viewSet();
  }

  void linkTag(std::string_view attrs) {
    std::string_view v[2];
    lookupAttrs(attrs, textEnd(), {"rel", "href"}, v);
    std::string storage;
    const std::string_view href = trimSpace(decodeAttr(v[1], storage));
    if (href.empty()) return;
    const std::string rel = lowerText(trimSpace(v[0]));
    if (info_.Canonical.empty() && containsWord(rel, "canonical")) {
      std::optional<std::string> target;
      if (base_ != nullptr) target = ResolveLink(*base_, href);
      info_.Canonical = target ? std::move(*target) : std::string(href);
    }
    if (https_ && (containsWord(rel, "stylesheet") || containsWord(rel, "preload")) &&
        isPlainHttp(href))
      ++info_.MixedContent;
  }

  void metaTag(std::string_view attrs) {
    std::string_view v[2];
    lookupAttrs(attrs, textEnd(), {"name", "content"}, v);
    const std::string_view name = trimSpace(v[0]);
    const bool robots = lowerEquals(name, "robots") || lowerEquals(name, "googlebot");
    const bool description = !robots && info_.MetaDesc.empty() && lowerEquals(name, "description");
    if (!robots && !description) return;
    std::string storage;
    std::string content = collapseWS(decodeAttr(v[1], storage));
    if (content.empty()) return;
    if (description) {
      info_.MetaDesc = std::move(content);
      return;
    }
    if (!info_.MetaRobots.empty()) info_.MetaRobots += ", ";
    info_.MetaRobots += content;
  }

  htmlInfo finish() {
    if (info_.PageText.size() > kHTMLPageTextCap) info_.PageText.resize(kHTMLPageTextCap);
    info_.InternalURLs = internal_.take();
    info_.ExternalURLs = external_.take();
    return std::move(info_);
  }

  std::string_view text_;
  const Url* page_;
  const Url* base_;  // the page URL, or the base element's URL once one is seen
  std::optional<Url> baseURL_;
  bool baseSeen_ = false;
  bool https_ = false;
  std::string_view pageHost_;
  htmlInfo info_;
  std::size_t textBytes_ = 0;  // bytes of text runs gathered, spaces included
  bool gap_ = false;           // white space pending in PageText
  std::string titleBuf_, h1Buf_;
  std::string decoded_;  // a text run with its references decoded
  bool capturingTitle_ = false, capturingH1_ = false;
  viewSet seenHrefs_;
  std::string lastHost_;
  bool lastHostSame_ = false, lastHostValid_ = false;
  linkList internal_, external_;
};

}  // namespace

htmlInfo ParseHTML(std::string_view body, const std::optional<Url>& pageURL) {
  std::string repaired;
  return scanner(repairUTF8(body, repaired), pageURL).run();
}

std::unordered_map<std::string, std::string> parseAttrs(std::string_view text) {
  std::unordered_map<std::string, std::string> attrs;
  forEachAttr(text, text.data() + text.size(),
              [&](std::string_view name, bool, std::string_view value) {
                attrs.insert_or_assign(lowerText(name), std::string(value));
              });
  return attrs;
}

bool containsWord(std::string_view list, std::string_view word) {
  for (std::size_t i = 0; i < list.size();) {
    char32_t cp;
    std::size_t len = decodeUTF8(list.substr(i), cp);
    if (len != 0 && isUnicodeSpace(cp)) {
      i += len;
      continue;
    }
    std::size_t start = i;
    while (i < list.size()) {
      len = decodeUTF8(list.substr(i), cp);
      if (len != 0 && isUnicodeSpace(cp)) break;
      i += len == 0 ? 1 : len;
    }
    if (list.substr(start, i - start) == word) return true;
  }
  return false;
}

}  // namespace spider
