/*
 * Compares the hash table's lookups with node pointers the tests already know. The tests build the
 * nodes themselves and choose the hashes, so they can force collisions. A pool owns the nodes and
 * is declared before the table, so it frees them only after the table is gone.
 */
#include "spider/base/intern_table.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>

namespace spider::detail {
namespace {

// Nodes with a chosen hash, so that tests can crowd entries into one run of slots.
class nodes {
 public:
  internNode* make(const std::string& text, std::size_t hash) {
    // The text sits directly behind the node in the same block, without a terminating null; the
    // node holds its length.
    void* mem = ::operator new(sizeof(internNode) + text.size());
    auto* n = new (mem) internNode{{1}, text.size(), hash};
    std::char_traits<char>::copy(reinterpret_cast<char*>(n + 1), text.data(), text.size());
    owned_.emplace_back(n);
    return n;
  }

 private:
  struct release {
    void operator()(internNode* n) const {
      n->~internNode();
      ::operator delete(n);
    }
  };
  std::vector<std::unique_ptr<internNode, release>> owned_;
};

// Random inserts and removals, checked after every step against a map. A few distinct
// hashes for thousands of texts force long runs, wrap-around and the backward shift.
TEST(InternTable, AgreesWithAMapThroughInsertsAndRemovals) {
  for (std::size_t hashes : {1u, 7u, 1000000u}) {
    nodes pool;
    internTable table;
    std::map<std::string, internNode*> expected;
    std::mt19937 rng(42);
    for (int step = 0; step < 6000; ++step) {
      const std::string text = "https://a.example/" + std::to_string(rng() % 1500);
      // A divisor of 1 makes every hash 0, and 7 leaves only 0 to 6, so many texts share a hash.
      const std::size_t hash = std::hash<std::string>{}(text) % hashes;
      auto it = expected.find(text);
      if (it == expected.end()) {
        // A text inserted again after removal gets a new node, so a stale pointer to the old one
        // would fail the comparison below.
        internNode* n = pool.make(text, hash);
        table.insert(n);
        expected.emplace(text, n);
      } else if (rng() % 2 == 0) {
        table.erase(it->second);
        expected.erase(it);
      }
      ASSERT_EQ(table.size(), expected.size()) << "hashes " << hashes << " step " << step;
      // With a single hash, 16 texts (0, 97, up to 1455) are probed after every step; otherwise
      // all 1500 are probed, but only every 500 steps.
      if (step % 500 == 0 || hashes == 1) {
        for (int k = 0; k < 1500; k += hashes == 1 ? 97 : 1) {
          const std::string probe = "https://a.example/" + std::to_string(k);
          auto want = expected.find(probe);
          internNode* got = table.find(probe, std::hash<std::string>{}(probe) % hashes);
          ASSERT_EQ(got, want == expected.end() ? nullptr : want->second)
              << "hashes " << hashes << " step " << step << " " << probe;
        }
      }
    }
  }
}

TEST(InternTable, EqualHashesAreToldApartByText) {
  nodes pool;
  internTable table;
  internNode* a = pool.make("https://a.example/", 5);
  internNode* b = pool.make("https://b.example/", 5);
  table.insert(a);
  table.insert(b);
  EXPECT_EQ(table.find("https://a.example/", 5), a);
  EXPECT_EQ(table.find("https://b.example/", 5), b);
  EXPECT_EQ(table.find("https://c.example/", 5), nullptr);
  EXPECT_EQ(table.find("https://a.example/", 6), nullptr);
  table.erase(a);
  // Removing one entry must leave the other one with the same hash reachable.
  EXPECT_EQ(table.find("https://a.example/", 5), nullptr);
  EXPECT_EQ(table.find("https://b.example/", 5), b);
}

}  // namespace
}  // namespace spider::detail
