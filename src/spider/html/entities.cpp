#include "spider/html/entities.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "spider/html/html_entities.h"

namespace spider {
namespace {

// Longest name in the table without its ";", and longest legacy name (one that also
// matches without ";").
constexpr std::size_t kMaxNameLen = 31;
constexpr std::size_t kMaxLegacyLen = 6;

// Windows-1252 characters that numeric references to 0x80..0x9F stand for; 0 keeps the
// code point.
constexpr char16_t kC1Replacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool isAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

const htmlEntity* findEntity(std::string_view name) {
  const htmlEntity* end = htmlEntityTable + htmlEntityCount;
  const htmlEntity* it =
      std::lower_bound(htmlEntityTable, end, name, [](const htmlEntity& e, std::string_view n) {
        // Most steps are decided by the first byte, without a full compare.
        if (e.name[0] != n[0])
          return static_cast<unsigned char>(e.name[0]) < static_cast<unsigned char>(n[0]);
        return e.name < n;
      });
  return it != end && it->name == name ? it : nullptr;
}

// findEntity with the references that most pages use tried first, by a plain compare.
const htmlEntity* findEntityFast(std::string_view name) {
  static const std::array<const htmlEntity*, 6> common = [] {
    std::array<const htmlEntity*, 6> c{};
    const std::string_view names[6] = {"amp;", "lt;", "gt;", "quot;", "nbsp;", "para;"};
    for (std::size_t i = 0; i < c.size(); ++i)
      c[i] = findEntity(names[i]);
    return c;
  }();
  for (const htmlEntity* e : common)
    if (e != nullptr && e->name == name) return e;
  return findEntity(name);
}

void appendCodePoint(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// Decodes the numeric reference whose "&#" starts at text[0]. Returns the number of
// bytes consumed, or 0 when no digit follows (then it is not a reference).
std::size_t decodeNumeric(std::string_view text, std::string& out) {
  std::size_t i = 2;
  bool hex = i < text.size() && (text[i] | 0x20) == 'x';
  if (hex) ++i;
  const std::size_t digitsStart = i;
  std::uint32_t value = 0;
  constexpr std::uint32_t kTooBig = 0x110000;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::uint32_t d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      d = (c | 0x20) - 'a' + 10;
    } else {
      break;
    }
    value = value >= kTooBig ? kTooBig : value * (hex ? 16 : 10) + d;
  }
  if (i == digitsStart) return 0;
  if (i < text.size() && text[i] == ';') ++i;
  char32_t cp = value;
  if (cp == 0 || cp >= kTooBig || (cp >= 0xD800 && cp <= 0xDFFF)) {
    cp = 0xFFFD;
  } else if (cp >= 0x80 && cp <= 0x9F && kC1Replacements[cp - 0x80] != 0) {
    cp = kC1Replacements[cp - 0x80];
  }
  appendCodePoint(cp, out);
  return i;
}

// Decodes the named reference whose "&" starts at text[0]. Returns the number of bytes
// consumed, or 0 when the text there is left as written.
std::size_t decodeNamed(std::string_view text, refContext where, std::string& out) {
  std::size_t run = 1;
  while (run < text.size() && isAlnum(static_cast<unsigned char>(text[run])))
    ++run;
  run -= 1;  // letters and digits after "&"
  if (run == 0) return 0;
  if (run <= kMaxNameLen && 1 + run < text.size() && text[1 + run] == ';') {
    if (const htmlEntity* e = findEntityFast(text.substr(1, run + 1))) {
      out.append(e->text);
      return run + 2;
    }
  }
  for (std::size_t len = std::min(run, kMaxLegacyLen); len >= 2; --len) {
    const htmlEntity* e = findEntity(text.substr(1, len));
    if (e == nullptr) continue;
    if (where == refContext::attribute && 1 + len < text.size()) {
      unsigned char next = static_cast<unsigned char>(text[1 + len]);
      if (next == '=' || isAlnum(next)) return 0;
    }
    out.append(e->text);
    return len + 1;
  }
  return 0;
}

}  // namespace

void appendDecoded(std::string_view text, refContext where, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const void* amp = std::memchr(text.data() + i, '&', text.size() - i);
    if (amp == nullptr) break;
    std::size_t at = static_cast<const char*>(amp) - text.data();
    out.append(text.data() + i, at - i);
    std::string_view rest = text.substr(at);
    std::size_t used = rest.size() > 1 && rest[1] == '#' ? decodeNumeric(rest, out)
                                                         : decodeNamed(rest, where, out);
    if (used == 0) {
      out.push_back('&');
      used = 1;
    }
    i = at + used;
  }
  out.append(text.data() + i, text.size() - i);
}

std::string decodeEntities(std::string_view text, refContext where) {
  std::string out;
  out.reserve(text.size());
  appendDecoded(text, where, out);
  return out;
}

}  // namespace spider
