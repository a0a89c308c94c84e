#include "spider/html/tagname.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "spider/base/utf8.h"
#include "spider/html/bytescan.h"

namespace spider {
namespace {

// The packed compares below read bytes into words lowest address first.
static_assert(std::endian::native == std::endian::little);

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
      return first == 't' ? is("textarea", tagKind::textarea) : is("noscript", tagKind::noscript);
    default:
      return tagKind::other;
  }
}

// The kind of a tag from its name, in any letter case.
tagKind classifyTag(std::string_view name) {
  if (!hasHighByte(name)) return classifyASCIITag(name);
  // Only a few code points lower-case to ASCII (the Kelvin sign to "k", for one).
  const std::string lowered = lowerUnicode(name);
  return hasHighByte(lowered) ? tagKind::other : classifyASCIITag(lowered);
}

#if defined(LINKLOOM_SSE2)
// The fast path tells a short ASCII name by one lookup of its packed bytes, without a
// loop or jump table; classifyASCIITag is its plain twin.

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
    {"a", tagKind::a},         {"base", tagKind::base},         {"h1", tagKind::h1},
    {"img", tagKind::img},     {"link", tagKind::link},         {"meta", tagKind::meta},
    {"title", tagKind::title}, {"textarea", tagKind::textarea}, {"script", tagKind::script},
    {"style", tagKind::style}, {"noscript", tagKind::noscript}, {"svg", tagKind::svg}};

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
#endif

}  // namespace

tagKind tagKindOf(std::string_view tag, const char* limit, std::size_t& k) {
  bool ascii;
  k = nameLength(tag, 0, limit, kTagSpace | kSlash, ascii);
  const std::string_view name = tag.substr(0, k);
  if (!ascii) return classifyTag(name);
#if defined(LINKLOOM_SSE2)
  if (limit - tag.data() >= 16) {
    if (k > 8) return tagKind::other;
    std::uint64_t w;
    std::memcpy(&w, tag.data(), 8);
    return kindOfKey(nameKey(w, k), tag);
  }
#endif
  return classifyASCIITag(name);
}

std::string_view rawTagName(tagKind k) {
  switch (k) {
    case tagKind::script:
      return "script";
    case tagKind::style:
      return "style";
    case tagKind::noscript:
      return "noscript";
    case tagKind::title:
      return "title";
    case tagKind::textarea:
      return "textarea";
    default:
      return "svg";
  }
}

}  // namespace spider
