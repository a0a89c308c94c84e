#include "spider/report/report_data.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "spider/base/ascii.h"

namespace spider {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::vector<Bucket> labelled(std::initializer_list<std::string_view> labels) {
  std::vector<Bucket> out;
  for (std::string_view l : labels)
    out.push_back({std::string(l), 0});
  return out;
}

}  // namespace

std::string IssueType(std::string_view issue) {
  constexpr std::string_view kSSLSoon = "SSL expires in ";
  if (issue.starts_with(kSSLSoon)) return "SSL expires soon";
  if (issue.ends_with(")")) {
    const std::size_t open = issue.rfind(" (");
    // The bracket is cut only when a digit follows it: "Missing image alt (1)" becomes "Missing
    // image alt", while "Short <title> (<15 chars)" stays whole.
    if (open != std::string_view::npos && open + 2 < issue.size() && isDigit(issue[open + 2])) {
      return std::string(issue.substr(0, open));
    }
  }
  return std::string(issue);
}

std::vector<IssueGroup> GroupIssues(const std::vector<PageResult>& results) {
  std::map<std::string, std::vector<std::size_t>> byType;
  for (std::size_t i = 0; i < results.size(); ++i) {
    for (const std::string& issue : results[i].Issues) {
      // Pages are visited in rising order, so comparing with the last entry is enough to find a
      // repeat.
      std::vector<std::size_t>& pages = byType[IssueType(issue)];
      // A page with two issues of one type counts once.
      if (pages.empty() || pages.back() != i) pages.push_back(i);
    }
  }
  std::vector<IssueGroup> out;
  out.reserve(byType.size());
  for (auto& [type, pages] : byType)
    out.push_back({type, std::move(pages)});
  std::stable_sort(out.begin(), out.end(), [](const IssueGroup& a, const IssueGroup& b) {
    return a.Pages.size() > b.Pages.size();
  });
  return out;
}

std::vector<BrokenTarget> CollectBrokenTargets(const std::vector<PageResult>& results) {
  std::unordered_map<std::string_view, std::int64_t> statusOf;
  for (const PageResult& r : results) {
    statusOf.emplace(r.InputURL, r.IsDead ? 0 : r.StatusCode);
    if (!r.FinalURL.empty()) statusOf.emplace(r.FinalURL, r.IsDead ? 0 : r.StatusCode);
  }
  std::map<std::string, std::vector<std::string>> linked;
  for (const PageResult& r : results) {
    for (std::string_view target : r.BrokenOutboundURLs) {
      std::vector<std::string>& from = linked[std::string(target)];
      const std::string& page = r.FinalURL.empty() ? r.InputURL : r.FinalURL;
      if (from.empty() || from.back() != page) from.push_back(page);
    }
  }
  for (const PageResult& r : results) {
    if (r.IsDead || IsErrorStatus(r.StatusCode)) linked.try_emplace(r.InputURL);
  }
  std::vector<BrokenTarget> out;
  out.reserve(linked.size());
  for (auto& [url, from] : linked) {
    const auto it = statusOf.find(url);
    out.push_back({url, it == statusOf.end() ? 0 : it->second, std::move(from)});
  }
  std::stable_sort(out.begin(), out.end(), [](const BrokenTarget& a, const BrokenTarget& b) {
    return a.LinkedFrom.size() > b.LinkedFrom.size();
  });
  return out;
}

std::vector<Bucket> ScoreBuckets(const std::vector<PageResult>& results) {
  std::vector<Bucket> out = labelled(
      {"0-9", "10-19", "20-29", "30-39", "40-49", "50-59", "60-69", "70-79", "80-89", "90-100"});
  // A score of 71 falls into slot 7, "70-79". 100 / 10 would be slot 10, so it is clamped into the
  // last one.
  for (const PageResult& r : results)
    ++out[static_cast<std::size_t>(std::clamp<std::int64_t>(r.HealthScore / 10, 0, 9))].Count;
  return out;
}

std::vector<Bucket> DepthBuckets(const std::vector<PageResult>& results) {
  constexpr std::int64_t kDeepest = 10;
  std::vector<Bucket> out;
  for (std::int64_t d = 0; d < kDeepest; ++d)
    out.push_back({std::to_string(d), 0});
  out.push_back({std::to_string(kDeepest) + "+", 0});
  for (const PageResult& r : results)
    ++out[static_cast<std::size_t>(std::clamp<std::int64_t>(r.Depth, 0, kDeepest))].Count;
  // Only empty buckets at the deep end are dropped; gaps in the middle stay. Without results the
  // list is empty.
  while (!out.empty() && out.back().Count == 0)
    out.pop_back();
  return out;
}

std::vector<Bucket> ResponseBuckets(const std::vector<PageResult>& results) {
  // Each bound belongs to the next bucket: 250 ms passes 100 and 250 and lands in "250-499 ms".
  // There is one more label than bounds, for everything from 5000 up.
  static constexpr std::int64_t kUpper[] = {100, 250, 500, 1000, 2000, 5000};
  std::vector<Bucket> out = labelled(
      {"< 100 ms", "100-249 ms", "250-499 ms", "500-999 ms", "1-1.99 s", "2-4.99 s", ">= 5 s"});
  for (const PageResult& r : results) {
    if (r.IsDead) continue;
    std::size_t i = 0;
    while (i < std::size(kUpper) && r.ResponseMS >= kUpper[i])
      ++i;
    ++out[i].Count;
  }
  return out;
}

std::vector<Bucket> CertificateBuckets(const std::vector<PageResult>& results) {
  std::map<std::string, std::int64_t> soonestByHost;
  for (const PageResult& r : results) {
    if (r.SSLExpiryDays == kNoSSLExpiry) continue;
    // Host names ignore case, so pages of one host are counted once, with the earliest expiry: 12
    // and 200 days give 12.
    const std::string host = LowerASCII(r.Host);
    auto [it, fresh] = soonestByHost.try_emplace(host, r.SSLExpiryDays);
    if (!fresh) it->second = std::min(it->second, r.SSLExpiryDays);
  }
  if (soonestByHost.empty()) return {};
  std::vector<Bucket> out =
      labelled({"Expired", "0-6 days", "7-29 days", "30-89 days", "90+ days"});
  for (const auto& [host, days] : soonestByHost) {
    const std::size_t i = days < 0 ? 0 : days < 7 ? 1 : days < 30 ? 2 : days < 90 ? 3 : 4;
    ++out[i].Count;
  }
  return out;
}

}  // namespace spider
