#include "spider/html/linkset.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

namespace spider {
namespace {

// A fast hash of v's bytes, eight at a time, for viewSet.
std::size_t hashView(std::string_view v) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const char* p = v.data();
  std::size_t n = v.size();
  std::uint64_t h = n * kMul;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  if (n > 0) {
    // The last eight bytes, overlapping the ones already taken when there are enough.
    std::uint64_t w = 0;
    if (v.size() >= 8) {
      std::memcpy(&w, v.data() + v.size() - 8, 8);
    } else {
      for (std::size_t k = 0; k < n; ++k)
        w = (w << 8) | static_cast<unsigned char>(p[k]);
    }
    h = (h ^ w) * kMul;
  }
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  return static_cast<std::size_t>(h ^ (h >> 32));
}

}  // namespace

bool viewSet::insert(std::string_view v) {
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const auto hash = static_cast<std::uint32_t>(hashView(v));
  const auto size = static_cast<std::uint32_t>(v.size());
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    slot& sl = slots_[i];
    if (sl.data == nullptr) {
      // An empty view may have no data pointer; any other one does as well here.
      sl = {v.data() != nullptr ? v.data() : "", size, hash};
      ++size_;
      return true;
    }
    if (sl.hash == hash && sl.size == size &&
        (size == 0 || std::memcmp(sl.data, v.data(), size) == 0))
      return false;
  }
}

// Doubles the table; the stored hashes place the entries again without rehashing.
void viewSet::grow() {
  std::vector<slot> old = std::move(slots_);
  slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const slot& sl : old) {
    if (sl.data == nullptr) continue;
    std::size_t i = sl.hash & mask;
    while (slots_[i].data != nullptr)
      i = (i + 1) & mask;
    slots_[i] = sl;
  }
}

void linkList::add(std::string url) {
  urls_.push_back(std::move(url));
  if (!seen_.insert(urls_.back())) urls_.pop_back();
}

std::vector<std::string> linkList::take() {
  std::vector<std::string> out(std::make_move_iterator(urls_.begin()),
                               std::make_move_iterator(urls_.end()));
  urls_.clear();
  seen_ = viewSet();
  return out;
}

}  // namespace spider
