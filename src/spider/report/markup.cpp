/*
 * Escapes arbitrary bytes for HTML and JSON by decoding them as UTF-8 and choosing an output for
 * each code point. forEachCodePoint walks the text with sequenceAt and hands each code point and
 * its bytes to the caller's lambda, which appends an escape, U+FFFD or the bytes unchanged. Both
 * escapers share this walk, so they agree on what is invalid and differ only in what they replace.
 */
#include "spider/report/markup.h"

#include <cstdint>

namespace spider {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at text[i] (shortest form, no surrogates,
// at most U+10FFFF), or 0 when the bytes there are not one. Sets `cp`.
std::size_t sequenceAt(std::string_view text, std::size_t i, char32_t& cp) {
  // Where char is signed, 0xC3 would be negative and pass the ASCII test below without this cast.
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, min = 0x80, cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, min = 0x800, cp = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, min = 0x10000, cp = b0 & 0x07u;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to text[i + len - 1].
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // E0 80 AF gives 0x2F, below the three-byte minimum 0x800; ED A0 80 gives the surrogate 0xD800;
  // F4 90 80 80 gives 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Calls emit(codepoint, bytes) for each well-formed sequence and emit(U+FFFD, replacement)
// for each byte that does not start one.
template <class Emit>
void forEachCodePoint(std::string_view text, Emit emit) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t len = sequenceAt(text, i, cp);
    if (len == 0) {
      emit(U'\uFFFD', kReplacement);
      // Skips one byte only, so a valid character after a broken lead survives: C3 followed by "("
      // gives U+FFFD and then "(".
      ++i;
      continue;
    }
    emit(cp, text.substr(i, len));
    i += len;
  }
}

void appendHex4(std::string& out, unsigned v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4)
    out += kDigits[(v >> shift) & 15];
}

}  // namespace

void AppendEscapedHTML(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  forEachCodePoint(text, [&](char32_t cp, std::string_view bytes) {
    switch (cp) {
      case '&':
        out += "&amp;";
        return;
      case '<':
        out += "&lt;";
        return;
      case '>':
        out += "&gt;";
        return;
      case '"':
        out += "&quot;";
        return;
      case '\'':
        out += "&#39;";
        return;
      default:
        break;
    }
    // Tests the code point, not bytes, so continuation bytes from 0x80 to 0x9F inside valid
    // characters are untouched.
    const bool control =
        (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || (cp >= 0x7F && cp <= 0x9F);
    out.append(control ? kReplacement : bytes);
  });
}

std::string EscapeHTML(std::string_view text) {
  std::string out;
  AppendEscapedHTML(out, text);
  return out;
}

void AppendJSONString(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  forEachCodePoint(text, [&](char32_t cp, std::string_view bytes) {
    switch (cp) {
      case '"':
        out += "\\\"";
        return;
      case '\\':
        out += "\\\\";
        return;
      case '\n':
        out += "\\n";
        return;
      case '\r':
        out += "\\r";
        return;
      case '\t':
        out += "\\t";
        return;
      default:
        break;
    }
    // The largest value here is 0x2029, so four digits suffice and no surrogate pair is needed. A
    // JSON parser turns the escapes back into the same characters.
    if (cp < 0x20 || cp == '<' || cp == '>' || cp == '&' || cp == 0x2028 || cp == 0x2029) {
      appendHex4(out, static_cast<unsigned>(cp));
      return;
    }
    out.append(bytes);
  });
  out += '"';
}

}  // namespace spider
