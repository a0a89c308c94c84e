// The sets behind link de-duplication: an insert-only set of string views and a list
// of link targets that keeps each target once, in order of first appearance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace spider {

// An insert-only set of string views (open addressing, linear probing). The viewed
// text must outlive the set, and each view must be shorter than 4 GiB (page texts are
// capped far below that).
class viewSet {
 public:
  // Adds v; returns false when it was already there.
  bool insert(std::string_view v);

 private:
  // Sixteen bytes: a table is made for every page, so its size is what it costs. A
  // used slot never has a null data pointer.
  struct slot {
    const char* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t hash = 0;  // the low half of the view's hash
  };

  // A page holds a few hundred links; a first table of this size spares the
  // doublings on the way there.
  static constexpr std::size_t kFirstSlots = 256;

  void grow();

  std::vector<slot> slots_;
  std::size_t size_ = 0;
};

// Link targets in order of first appearance, each listed once. The deque keeps the
// strings in place so that the set can refer to them.
class linkList {
 public:
  // Appends url unless it is listed already.
  void add(std::string url);
  // The targets in order; the list is left empty.
  std::vector<std::string> take();

 private:
  std::deque<std::string> urls_;
  viewSet seen_;
};

}  // namespace spider
