// Cross-page enrichment: the findings that need every record of a run.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "spider/audit/scoring.h"
#include "spider/base/context.h"
#include "spider/base/cpugate.h"
#include "spider/base/page_class.h"
#include "spider/base/utf8.h"
#include "spider/crawl/engine.h"
#include "spider/crawl/worker_pool.h"
#include "spider/net/http.h"

namespace spider {
namespace {

// Body bytes read from external-check answers before closing, so that short bodies
// leave the connection reusable.
constexpr std::size_t kHeadBodyBytes = 1024;
constexpr std::size_t kGetBodyBytes = 4096;

// Records completed per turn by one enrichment thread.
constexpr std::size_t kEnrichBatch = 64;

// External-check workers when the settings give none.
constexpr int64_t kDefaultCheckWorkers = 4;

// Trimmed and lower-cased; the key under which equal titles and descriptions meet.
std::string normalizedText(std::string_view text) {
  return lowerUnicode(trimUnicodeSpace(text));
}

// The hash of a URL text, which an interned URL carries already: looking a link up
// costs no hashing of its text.
struct urlTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view url) const { return std::hash<std::string_view>{}(url); }
  std::size_t operator()(const URLRef& url) const { return url.hash(); }
};

// What the run knows of one URL: the status of the last record with it as InputURL or
// FinalURL, whether a dead record had it as InputURL, and, for the URL a live record
// ended at, the title and description counts that page was counted in.
struct urlState {
  int64_t status = 0;
  bool dead = false;
  const int64_t* titleCounted = nullptr;
  const int64_t* descCounted = nullptr;
};

// Counts the page ending at `page` once in `n`: records that end at the same URL (a
// redirect and its target) are one page, not duplicates of each other.
void countPage(int64_t& n, const int64_t*& counted) {
  if (counted == &n) return;
  ++n;
  counted = &n;
}

// The tables built from all records before any record changes.
struct runIndex {
  std::unordered_map<std::string_view, urlState, urlTextHash, std::equal_to<>> urls;
  std::unordered_map<std::string, int64_t> titles;
  std::unordered_map<std::string, int64_t> descs;
  // Per record (by index): the count of its normalised title and description, null
  // when the record is not live or the text is empty. Saves normalising twice.
  std::vector<const int64_t*> titleCount, descCount;

  template <class Key>
  const urlState* find(const Key& url) const {
    auto it = urls.find(url);
    return it == urls.end() ? nullptr : &it->second;
  }

  bool brokenInternal(const URLRef& url) const {
    const urlState* st = find(url);
    return st != nullptr && (st->dead || st->status >= 400);
  }
};

void buildIndex(const std::vector<PageResult>& results, runIndex& ix) {
  ix.urls.reserve(results.size() * 2);
  ix.titleCount.assign(results.size(), nullptr);
  ix.descCount.assign(results.size(), nullptr);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const PageResult& r = results[i];
    urlState& input = ix.urls[r.InputURL];
    input.status = r.StatusCode;
    if (r.IsDead) input.dead = true;
    if (!r.FinalURL.empty()) ix.urls[r.FinalURL].status = r.StatusCode;
    if (!IsLivePage(r)) continue;
    urlState& page = r.FinalURL.empty() ? input : ix.urls[r.FinalURL];
    // Map values stay in place as the maps grow, so the counts can be pointed at.
    if (std::string t = normalizedText(r.Title); !t.empty()) {
      int64_t& n = ix.titles[std::move(t)];
      countPage(n, page.titleCounted);
      ix.titleCount[i] = &n;
    }
    if (std::string d = normalizedText(r.MetaDesc); !d.empty()) {
      int64_t& n = ix.descs[std::move(d)];
      countPage(n, page.descCounted);
      ix.descCount[i] = &n;
    }
  }
}

// Checks every distinct external link of the run once, on up to `workers` threads.
std::unordered_set<URLRef> checkExternal(const Context& ctx, const std::vector<PageResult>& results,
                                         HTTPClient& client, int64_t workers,
                                         std::string_view userAgent) {
  std::vector<URLRef> queue;
  {
    std::unordered_set<URLRef> distinct;
    for (const PageResult& r : results) {
      for (const URLRef& u : r.ExternalURLs) {
        if (distinct.insert(u).second) queue.push_back(u);
      }
    }
  }
  std::unordered_set<URLRef> broken;
  if (queue.empty()) return broken;
  std::mutex brokenMu;
  std::atomic<std::size_t> next{0};
  auto check = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= queue.size() || ctx.Done()) return;
      if (isExternalBroken(ctx, client, queue[i].str(), userAgent)) {
        std::lock_guard lock(brokenMu);
        broken.insert(queue[i]);
      }
    }
  };
  const int64_t n = std::min<int64_t>(static_cast<int64_t>(queue.size()),
                                      workers < 1 ? kDefaultCheckWorkers : workers);
  runOnThreads(n, check);
  return broken;
}

// Completes record i of the run, r.
void enrichOne(std::size_t i, PageResult& r, const runIndex& ix,
               const std::unordered_set<URLRef>& broken) {
  r.DuplicateTitle = ix.titleCount[i] != nullptr && *ix.titleCount[i] > 1;
  r.DuplicateMeta = ix.descCount[i] != nullptr && *ix.descCount[i] > 1;

  if (!r.Canonical.empty() && r.CanonicalStatus != canonical::kSelf) {
    if (const urlState* st = ix.find(std::string_view(r.Canonical))) {
      if (st->dead || st->status >= 400) {
        r.CanonicalStatus = canonical::kBroken;
      } else if (st->status >= 300) {
        r.CanonicalStatus = canonical::kRedirect;
      }
    }
  }

  std::vector<URLRef> links;
  for (const URLRef& u : r.InternalURLs) {
    if (ix.brokenInternal(u)) links.push_back(u);
  }
  if (!broken.empty()) {
    for (const URLRef& u : r.ExternalURLs) {
      if (broken.contains(u)) links.push_back(u);
    }
  }
  r.BrokenOutboundURLs = URLList(std::move(links));
  r.BrokenOutbound = static_cast<int64_t>(r.BrokenOutboundURLs.size());

  ScorePage(r);
}

// Completes every record. Records depend only on the index, so batches of them are
// shared out over as many threads as the processor cap admits.
void completeAll(std::vector<PageResult>& results, const runIndex& ix,
                 const std::unordered_set<URLRef>& broken) {
  std::atomic<std::size_t> next{0};
  auto complete = [&] {
    CpuPermit permit;
    for (;;) {
      const std::size_t begin = next.fetch_add(kEnrichBatch);
      if (begin >= results.size()) return;
      const std::size_t end = std::min(results.size(), begin + kEnrichBatch);
      for (std::size_t i = begin; i < end; ++i)
        enrichOne(i, results[i], ix, broken);
    }
  };
  const std::size_t batches = (results.size() + kEnrichBatch - 1) / kEnrichBatch;
  if (batches <= 1) {
    complete();
    return;
  }
  runOnThreads(std::min<int64_t>(static_cast<int64_t>(batches), CpuGate::Process().Limit()),
               complete);
}

}  // namespace

bool isExternalBroken(const Context& ctx, HTTPClient& client, const std::string& url,
                      std::string_view userAgent) {
  HTTPRequest req;
  req.Method = "HEAD";
  req.URL = url;
  req.OffSite = true;
  req.Headers.push_back({"User-Agent", std::string(userAgent)});
  auto head = client.Fetch(ctx, req, kHeadBodyBytes);
  if (!head) return true;
  if (head->StatusCode != 405 && head->StatusCode != 501) return IsErrorStatus(head->StatusCode);
  req.Method = "GET";
  auto get = client.Fetch(ctx, req, kGetBodyBytes);
  if (!get) return true;
  return IsErrorStatus(get->StatusCode);
}

void EnrichCrossPage(const Context& ctx, std::vector<PageResult>& results, HTTPClient* client,
                     const Settings& settings) {
  runIndex ix;
  {
    CpuPermit permit;
    buildIndex(results, ix);
  }
  std::unordered_set<URLRef> broken;
  if (settings.CheckExternal && client != nullptr && !ctx.Done()) {
    broken = checkExternal(ctx, results, *client, settings.Workers, settings.UserAgent);
  }
  completeAll(results, ix, broken);
}

}  // namespace spider
