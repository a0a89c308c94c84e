// Whether the scanner's SSE2 fast paths are compiled in. Each fast path has a plain twin
// that gives the same answers; a build with LINKLOOM_PLAIN_SCAN defined uses the twins
// alone, which is how the tests check each pair against the other.
#pragma once

#if defined(__SSE2__) && !defined(LINKLOOM_PLAIN_SCAN)
#define LINKLOOM_HTML_SSE2 1
#include <emmintrin.h>
#endif
