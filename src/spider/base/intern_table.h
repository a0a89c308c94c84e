// The table of one shard of the URL intern pool: open addressing with linear probing
// over (hash, node) slots, kept at most half full. A slot holds the full hash, so a
// probe touches a node only when the hashes agree; on a crawl of a million pages this
// keeps a lookup to about one cache miss instead of the three of a node-based set.
// Removal moves the following entries of the run back, so no tombstones build up.
// Not synchronised: the pool holds the shard's lock around every call.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "spider/base/types.h"

namespace spider::detail {

class internTable {
 public:
  internTable();

  // The node whose text is `text` (of hash `hash`), or nullptr.
  internNode* find(std::string_view text, std::size_t hash) const;

  // Adds a node whose text is not in the table.
  void insert(internNode* n);

  // Removes a node that is in the table.
  void erase(const internNode* n);

  std::size_t size() const { return count_; }

 private:
  struct slot {
    std::size_t hash = 0;
    internNode* node = nullptr;
  };

  std::size_t home(std::size_t hash) const;
  void place(slot s);
  void grow();

  std::vector<slot> slots_;
  std::size_t count_ = 0;
  unsigned shift_ = 0;  // 64 - log2(slots_.size())
};

}  // namespace spider::detail
