#include "spider/base/intern_table.h"

#include <bit>
#include <cstdint>

namespace spider::detail {
namespace {

constexpr std::size_t kInitialSlots = 64;

std::string_view textOf(const internNode* n) {
  return {n->data(), n->len};
}

}  // namespace

internTable::internTable()
    : slots_(kInitialSlots), shift_(64 - static_cast<unsigned>(std::countr_zero(kInitialSlots))) {}

// The shards of the pool are chosen by some bits of the hash, so every entry of one
// table shares them; a multiplicative mix spreads the whole hash over the slots.
std::size_t internTable::home(std::size_t hash) const {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >>
                                  shift_);
}

internNode* internTable::find(std::string_view text, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(hash);; i = (i + 1) & mask) {
    const slot& s = slots_[i];
    if (s.node == nullptr) return nullptr;
    if (s.hash == hash && textOf(s.node) == text) return s.node;
  }
}

void internTable::place(slot s) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(s.hash);
  while (slots_[i].node != nullptr)
    i = (i + 1) & mask;
  slots_[i] = s;
}

void internTable::grow() {
  std::vector<slot> old(slots_.size() * 2);
  old.swap(slots_);
  --shift_;
  for (const slot& s : old) {
    if (s.node != nullptr) place(s);
  }
}

void internTable::insert(internNode* n) {
  if ((count_ + 1) * 2 > slots_.size()) grow();
  place({n->hash, n});
  ++count_;
}

void internTable::erase(const internNode* n) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = home(n->hash);
  while (slots_[hole].node != n)
    hole = (hole + 1) & mask;
  // Backward shift: an entry after the hole moves into it unless its home lies
  // cyclically after the hole and at or before the entry's own slot.
  for (std::size_t j = (hole + 1) & mask; slots_[j].node != nullptr; j = (j + 1) & mask) {
    const std::size_t k = home(slots_[j].hash);
    const bool stays = hole <= j ? (hole < k && k <= j) : (hole < k || k <= j);
    if (!stays) {
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  slots_[hole] = slot{};
  --count_;
}

}  // namespace spider::detail
