/*
 * Keeps URLs in insertion order in entries_ and finds them through slots_, an open-addressing
 * table probed linearly. insert and contains both go through findSlot, which returns either the
 * slot of the text or the empty slot where it belongs. insert doubles the table before it would be
 * more than half full, so a probe always meets an empty slot and ends.
 */
#include "spider/crawl/urlset.h"

#include <functional>

namespace spider {
namespace {

std::uint64_t tagOf(std::size_t hash) {
  return static_cast<std::uint64_t>(hash) >> 32 << 32;
}

std::uint32_t idOf(std::uint64_t slot) {
  return static_cast<std::uint32_t>(slot) - 1;
}

std::size_t tableSizeFor(std::size_t count) {
  std::size_t n = 16;
  // The size stays a power of two so that size - 1 works as a mask; nine expected URLs give 32
  // slots.
  while (n < count * 2)
    n *= 2;
  return n;
}

}  // namespace

urlSet::urlSet(std::size_t expected) : slots_(tableSizeFor(expected), 0) {
  entries_.reserve(expected);
}

std::size_t urlSet::findSlot(std::string_view text, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t tag = tagOf(hash);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t s = slots_[i];
    if (s == 0) return i;
    if ((s >> 32 << 32) != tag) continue;
    const URLRef& e = entries_[idOf(s)];
    if (e.hash() == hash && e.view() == text) return i;
  }
}

void urlSet::grow() {
  std::vector<std::uint64_t> bigger(slots_.size() * 2, 0);
  const std::size_t mask = bigger.size() - 1;
  for (std::size_t id = 0; id < entries_.size(); ++id) {
    const std::size_t hash = entries_[id].hash();
    std::size_t i = hash & mask;
    while (bigger[i] != 0)
      i = (i + 1) & mask;
    bigger[i] = tagOf(hash) | (id + 1);
  }
  slots_.swap(bigger);
}

std::pair<std::uint32_t, bool> urlSet::insert(const URLRef& url) {
  std::size_t slot = findSlot(url.view(), url.hash());
  if (slots_[slot] != 0) return {idOf(slots_[slot]), false};
  // Checked after the lookup, so a full set still returns the id of a URL it holds.
  if (entries_.size() >= kMaxURLSetSize) return {0, false};
  if ((entries_.size() + 1) * 2 > slots_.size()) {
    grow();
    // Growth changed the mask, so the slot found before it is stale.
    slot = findSlot(url.view(), url.hash());
  }
  const auto id = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back(url);
  slots_[slot] = tagOf(url.hash()) | (id + 1);
  return {id, true};
}

bool urlSet::contains(std::string_view url) const {
  // This hash must equal URLRef::hash() for the same text, or the probe would start elsewhere and
  // miss.
  return slots_[findSlot(url, std::hash<std::string_view>{}(url))] != 0;
}

}  // namespace spider
