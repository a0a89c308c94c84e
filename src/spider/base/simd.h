// Whether the SSE2 fast paths of the text scanners are compiled in. Each fast path has a
// plain twin that gives the same answers; a build with LINKLOOM_PLAIN_SCAN defined uses the
// twins alone, which is how the tests check each pair against the other.
#pragma once

#if defined(__SSE2__) && !defined(LINKLOOM_PLAIN_SCAN)
#define LINKLOOM_SSE2 1
#include <emmintrin.h>
#endif

#if defined(LINKLOOM_SSE2)
namespace spider {
// Set bits of a 16-bit block mask. Baseline x86-64 has no POPCNT instruction, and
// std::popcount then calls a library routine; this is a few inline operations.
inline unsigned popcount16(unsigned x) {
  x = x - ((x >> 1) & 0x5555u);
  x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
  x = (x + (x >> 4)) & 0x0F0Fu;
  return (x + (x >> 8)) & 0x1Fu;
}
}  // namespace spider
#endif
