// A compact set of URLs for the crawl's visited set. It holds interned URLRefs, whose
// texts the run's records share, plus a table of 64-bit slots (an id and 32 bits of the
// hash, so a probe reads an entry only when the bits agree), so a URL costs 24 to 40
// bytes here beyond its one interned copy; a node-based set of strings would hold a
// second copy and some 60 bytes of overhead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "spider/base/types.h"

namespace spider {

// Most URLs one urlSet holds: ids are 32-bit and one value marks an empty slot.
inline constexpr std::size_t kMaxURLSetSize = 0xFFFFFFFEu;

class urlSet {
 public:
  // An empty set with room for about `expected` URLs before its table grows.
  explicit urlSet(std::size_t expected = 0);
  urlSet(const urlSet&) = delete;
  urlSet& operator=(const urlSet&) = delete;

  // Adds `url` unless it is present. Returns its dense id (0, 1, 2, ... in insertion
  // order) and true when it was added, the id of the present entry and false when it
  // was there already. When the set is full (kMaxURLSetSize URLs) nothing is added and
  // a new URL gives (0, false).
  std::pair<std::uint32_t, bool> insert(const URLRef& url);
  std::pair<std::uint32_t, bool> insert(std::string_view url) { return insert(URLRef(url)); }

  // True when `url` is in the set.
  bool contains(std::string_view url) const;

  // The URL of an id returned by insert.
  const URLRef& at(std::uint32_t id) const { return entries_[id]; }

  // Number of URLs held.
  std::size_t size() const { return entries_.size(); }

 private:
  std::size_t findSlot(std::string_view text, std::size_t hash) const;
  void grow();

  std::vector<URLRef> entries_;
  std::vector<std::uint64_t> slots_;  // hash tag << 32 | id + 1, or 0 for an empty slot
};

}  // namespace spider
