/*
 * Trims by narrowing a view and lower-cases a copy, leaving the caller's bytes alone.
 */
#include "spider/base/ascii.h"

namespace spider {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string_view TrimASCIISpace(std::string_view text) {
  // Testing empty() first matters: front() on an empty view is undefined, and all-blank text gets
  // there.
  while (!text.empty() && isSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back()))
    text.remove_suffix(1);
  return text;
}

std::string LowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = LowerASCIIChar(c);
  return out;
}

}  // namespace spider
