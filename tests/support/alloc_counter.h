// Test support: a count of the program's heap allocations, for tests that bound the
// work a function does without timing it.
#pragma once

namespace spider {

// Number of calls to the global operator new so far in this program.
long long heapAllocations();

}  // namespace spider
