// Desktop run states for tests that need results without a crawl.
#pragma once

#include <utility>
#include <vector>

#include "linkloom/run_state.h"
#include "spider/base/types.h"

namespace testsupport {

// A state holding `results`, appended as a run would.
inline linkloom::runState WithResults(std::vector<spider::PageResult> results) {
  linkloom::runState s;
  for (spider::PageResult& r : results)
    linkloom::appendResultLocked(s, std::move(r));
  return s;
}

}  // namespace testsupport
