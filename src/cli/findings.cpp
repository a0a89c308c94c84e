#include "cli/findings.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "spider/base/ascii.h"
#include "spider/base/page_class.h"

namespace cli {
namespace {

bool hasCategory(const spider::PageResult& r, spider::PageCategory c) {
  return spider::ParseCategory(r.Category) == c;
}

// Takes in both addresses of a record, so a link to the page where a redirect ended also counts as
// audited. The views point into `results`, which must outlive the set.
std::unordered_set<std::string_view> auditedSet(const std::vector<spider::PageResult>& results) {
  std::unordered_set<std::string_view> audited;
  audited.reserve(results.size() * 2);
  for (const spider::PageResult& r : results) {
    audited.insert(r.InputURL);
    if (!r.FinalURL.empty()) audited.insert(r.FinalURL);
  }
  return audited;
}

std::string statusText(const spider::PageResult& r) {
  std::string text = std::to_string(r.StatusCode);
  if (!r.StatusText.empty()) text += " " + r.StatusText;
  return text;
}

Finding pageFinding(const char* kind, std::string text) {
  return Finding{kind, std::move(text), ""};
}

std::vector<Finding> findingsOf(const spider::PageResult& r, const FailOn& f,
                                const std::unordered_set<std::string_view>& audited) {
  std::vector<Finding> out;
  if (f.Dead && r.IsDead)
    out.push_back(pageFinding("dead", r.ErrorMsg.empty() ? "Unreachable" : r.ErrorMsg));
  if (f.Dead && r.IsParked) {
    out.push_back(pageFinding("dead", "Parked or for-sale domain" +
                                          (r.ParkedReason.empty() ? "" : ": " + r.ParkedReason)));
  }
  if (f.Broken && spider::IsBroken(r)) {
    out.push_back(pageFinding("broken", r.RedirectLoop ? "Redirect loop: " + r.RedirectSummary
                                                       : "HTTP status " + statusText(r)));
  }
  if (f.Broken) {
    for (const spider::URLRef& link : r.BrokenOutboundURLs) {
      if (!audited.contains(link.view()))
        out.push_back(Finding{"broken", "Broken link to " + link.str(), link.str()});
    }
  }
  if (f.Redirects && hasCategory(r, spider::PageCategory::kRedirect)) {
    out.push_back(pageFinding("redirects", "Redirects: " + r.RedirectSummary));
  }
  if (f.SEO && hasCategory(r, spider::PageCategory::kSEOIssue)) {
    for (const std::string& issue : r.Issues)
      out.push_back(pageFinding("seo", issue));
  }
  if (f.Noindex && r.IsNoindex)
    out.push_back(pageFinding("noindex", "Kept out of search results (noindex)"));
  return out;
}

// The linking page as a reader would open it.
std::string_view pageAddress(const spider::PageResult& r) {
  return r.FinalURL.empty() ? std::string_view(r.InputURL) : std::string_view(r.FinalURL);
}

// Which failure each URL text belongs to, and who links to it.
class linkIndex {
 public:
  // emplace keeps an existing entry, so if two records share an input URL, the linking pages go to
  // the earlier one. The text behind `url` must outlive the index.
  void add(std::string_view url, std::size_t failure) { byURL_.emplace(url, failure); }

  // Counts `page` as linking to the failure that `link` names, once per page.
  void link(std::string_view link, std::string_view page, std::vector<Failure>& failures,
            std::vector<std::string_view>& lastPage) {
    auto it = byURL_.find(link);
    if (it == byURL_.end()) return;
    // Comparing with the last page is enough because the caller finishes one page's links before
    // it starts the next.
    if (lastPage[it->second] == page) return;
    lastPage[it->second] = page;
    Failure& f = failures[it->second];
    ++f.LinkedFromCount;
    if (f.LinkedFrom.size() < kMaxLinkedFrom) f.LinkedFrom.emplace_back(page);
  }

 private:
  std::unordered_map<std::string_view, std::size_t> byURL_;
};

}  // namespace

std::vector<std::vector<Finding>> FindingsByRecord(const std::vector<spider::PageResult>& results,
                                                   const FailOn& failOn) {
  std::unordered_set<std::string_view> audited = auditedSet(results);
  std::vector<std::vector<Finding>> out;
  out.reserve(results.size());
  for (const spider::PageResult& r : results)
    out.push_back(findingsOf(r, failOn, audited));
  return out;
}

std::vector<Failure> CollectFailures(const std::vector<spider::PageResult>& results,
                                     const FailOn& failOn) {
  std::unordered_set<std::string_view> audited = auditedSet(results);
  std::vector<Failure> failures;
  linkIndex index;
  for (const spider::PageResult& r : results) {
    std::vector<Finding> found = findingsOf(r, failOn, audited);
    auto own =
        std::find_if(found.begin(), found.end(), [](const Finding& f) { return f.Link.empty(); });
    if (own == found.end()) continue;
    Failure f{r.InputURL, r.FinalURL, r.StatusCode, own->Text, r.Category, {}, 0};
    if (r.IsDead) {
      f.Error = r.ErrorMsg;
    } else if (r.RedirectLoop) {
      f.Error = "Redirect Loop";
    } else if (r.IsParked) {
      f.Error = "Parked: " + r.ParkedReason;
    } else if (spider::IsBroken(r)) {
      f.Error = r.StatusText;
    }
    index.add(r.InputURL, failures.size());
    failures.push_back(std::move(f));
  }
  if (failOn.Broken) {
    std::unordered_set<std::string_view> listed;
    for (const spider::PageResult& r : results) {
      for (const spider::URLRef& link : r.BrokenOutboundURLs) {
        if (audited.contains(link.view()) || !listed.insert(link.view()).second) continue;
        index.add(link.view(), failures.size());
        failures.push_back({link.str(), "", 0, "Broken outbound link", kBrokenLinkCategory, {}, 0});
      }
    }
  }
  std::vector<std::string_view> lastPage(failures.size());
  for (const spider::PageResult& r : results) {
    std::string_view page = pageAddress(r);
    for (const spider::URLRef& link : r.InternalURLs)
      index.link(link.view(), page, failures, lastPage);
    for (const spider::URLRef& link : r.ExternalURLs)
      index.link(link.view(), page, failures, lastPage);
  }
  return failures;
}

std::string StatusOrError(const Failure& f) {
  if (f.Status == 0) return f.Error;
  std::string text = std::to_string(f.Status);
  if (!f.Error.empty()) text += " " + f.Error;
  return text;
}

std::vector<std::string> PlainHTTPAnswers(const std::vector<spider::PageResult>& results) {
  std::vector<std::string> urls;
  for (const spider::PageResult& r : results) {
    if (!r.IsDead || r.InputURL.rfind("https://", 0) != 0) continue;
    // The message is lowered before the search, so the text searched for must stay in lower case.
    if (spider::LowerASCII(r.ErrorMsg).find("plain http") != std::string::npos) {
      urls.push_back(r.InputURL);
    }
  }
  return urls;
}

}  // namespace cli
