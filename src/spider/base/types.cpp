#include "spider/base/types.h"

#include <array>
#include <mutex>
#include <new>

#include "spider/base/intern_table.h"

namespace spider {
namespace {

using detail::internNode;

// The pool is split into shards by hash so that workers interning links at the same
// time rarely wait for each other. A node's count only reaches zero under its shard's
// lock, and lookups take references under the same lock, so a node is never found after
// it was doomed.
struct shard {
  std::mutex mu;
  detail::internTable nodes;
};

constexpr std::size_t kShards = 32;

std::size_t shardIndex(std::size_t hash) {
  return (hash >> 7) % kShards;
}

// Never destroyed: handles held by other static objects may be dropped after it.
std::array<shard, kShards>& shards() {
  static auto* s = new std::array<shard, kShards>();
  return *s;
}

shard& shardOf(std::size_t hash) {
  return shards()[shardIndex(hash)];
}

// The node of text (of hash h) with one more reference, made if needed; the caller
// holds the lock of s, the text's shard.
internNode* internLocked(shard& s, std::string_view text, std::size_t h) {
  if (internNode* found = s.nodes.find(text, h)) {
    found->refs.fetch_add(1, std::memory_order_relaxed);
    return found;
  }
  void* mem = ::operator new(sizeof(internNode) + text.size());
  auto* n = new (mem) internNode{{1}, text.size(), h};
  std::char_traits<char>::copy(reinterpret_cast<char*>(n + 1), text.data(), text.size());
  s.nodes.insert(n);
  return n;
}

internNode* intern(std::string_view text) {
  const std::size_t h = std::hash<std::string_view>{}(text);
  shard& s = shardOf(h);
  std::lock_guard lock(s.mu);
  return internLocked(s, text, h);
}

}  // namespace

void detail::releaseNode(internNode* n) {
  // Fast path: drop a reference that is not the last one without the lock.
  std::uint32_t r = n->refs.load(std::memory_order_relaxed);
  while (r > 1) {
    if (n->refs.compare_exchange_weak(r, r - 1, std::memory_order_release,
                                      std::memory_order_relaxed)) {
      return;
    }
  }
  shard& s = shardOf(n->hash);
  std::lock_guard lock(s.mu);
  if (n->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  s.nodes.erase(n);
  n->~internNode();
  ::operator delete(n);
}

URLRef::URLRef(std::string_view text) : n_(text.empty() ? nullptr : intern(text)) {}

std::size_t InternedURLCount() {
  std::size_t total = 0;
  for (shard& s : shards()) {
    std::lock_guard lock(s.mu);
    total += s.nodes.size();
  }
  return total;
}

URLList::URLList(std::initializer_list<std::string_view> texts) {
  std::vector<URLRef> refs;
  refs.reserve(texts.size());
  for (std::string_view t : texts)
    refs.emplace_back(t);
  *this = URLList(std::move(refs));
}

std::vector<URLRef> URLList::internAll(const std::vector<std::string_view>& texts) {
  const std::size_t n = texts.size();
  std::vector<std::size_t> hashes(n);
  // The texts' indexes grouped by shard (a counting sort), so that each group is
  // interned under one hold of its shard's lock.
  std::array<std::uint32_t, kShards + 1> start{};
  for (std::size_t i = 0; i < n; ++i) {
    hashes[i] = std::hash<std::string_view>{}(texts[i]);
    if (!texts[i].empty()) ++start[shardIndex(hashes[i]) + 1];
  }
  for (std::size_t k = 0; k < kShards; ++k)
    start[k + 1] += start[k];
  std::vector<std::uint32_t> order(start[kShards]);
  std::array<std::uint32_t, kShards> fill{};
  for (std::size_t i = 0; i < n; ++i) {
    if (texts[i].empty()) continue;
    const std::size_t k = shardIndex(hashes[i]);
    order[start[k] + fill[k]++] = static_cast<std::uint32_t>(i);
  }
  std::vector<internNode*> nodes(n, nullptr);
  for (std::size_t k = 0; k < kShards; ++k) {
    if (start[k] == start[k + 1]) continue;
    shard& s = shards()[k];
    std::lock_guard lock(s.mu);
    for (std::uint32_t j = start[k]; j < start[k + 1]; ++j) {
      const std::uint32_t i = order[j];
      nodes[i] = internLocked(s, texts[i], hashes[i]);
    }
  }
  std::vector<URLRef> refs;
  refs.reserve(n);
  for (internNode* node : nodes)
    refs.push_back(URLRef(node));
  return refs;
}

URLList::URLList(std::vector<URLRef> refs) {
  if (!refs.empty()) p_ = std::make_shared<std::vector<URLRef>>(std::move(refs));
}

std::vector<URLRef>& URLList::mutableRefs() {
  // A count of 1 cannot rise behind our back: only this object holds the storage.
  if (!p_) {
    p_ = std::make_shared<std::vector<URLRef>>();
  } else if (p_.use_count() > 1) {
    p_ = std::make_shared<std::vector<URLRef>>(*p_);
  } else {
    // Orders our writes after the last reads of a copy that was dropped on another thread.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *p_;
}

void URLList::push_back(std::string_view text) {
  mutableRefs().emplace_back(text);
}

void URLList::push_back(const URLRef& ref) {
  mutableRefs().push_back(ref);
}

bool operator==(const URLList& a, const URLList& b) {
  if (a.p_ == b.p_) return true;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

void SyncCounts(PageResult& r) {
  r.RedirectHops = static_cast<std::int64_t>(r.RedirectChain.size());
  r.InternalLinks = static_cast<std::int64_t>(r.InternalURLs.size());
  r.ExternalLinks = static_cast<std::int64_t>(r.ExternalURLs.size());
  r.BrokenOutbound = static_cast<std::int64_t>(r.BrokenOutboundURLs.size());
}

std::string InvariantViolation(const PageResult& r) {
  auto len = [](const auto& list) { return static_cast<std::int64_t>(list.size()); };
  if (r.RedirectHops != len(r.RedirectChain)) return "RedirectHops != len(RedirectChain)";
  if (r.InternalLinks != len(r.InternalURLs)) return "InternalLinks != len(InternalURLs)";
  if (r.ExternalLinks != len(r.ExternalURLs)) return "ExternalLinks != len(ExternalURLs)";
  if (r.BrokenOutbound != len(r.BrokenOutboundURLs))
    return "BrokenOutbound != len(BrokenOutboundURLs)";
  if (r.RedirectLoop) {
    if (r.StatusText != kRedirectLoopStatusText)
      return "RedirectLoop without StatusText Redirect Loop";
    if (!IsRedirectionStatus(r.StatusCode)) return "RedirectLoop without a 3xx StatusCode";
  }
  if (r.IsDead) {
    if (r.StatusCode != 0) return "IsDead with a StatusCode";
    if (r.ErrorCode.empty()) return "IsDead without ErrorCode";
    const bool html = !r.Title.empty() || r.TitleLen || !r.MetaDesc.empty() || r.MetaDescLen ||
                      !r.H1.empty() || r.H1Count || !r.Canonical.empty() ||
                      !r.CanonicalStatus.empty() || !r.MetaRobots.empty() ||
                      !r.InternalURLs.empty() || !r.ExternalURLs.empty() || r.ImagesTotal ||
                      r.MissingAltCount || r.WordCount || r.MixedContent;
    if (html) return "IsDead with HTML-derived fields";
  }
  return "";
}

}  // namespace spider
