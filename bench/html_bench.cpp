// Throughput of the HTML scanner on real pages: the Python documentation Debian ships
// (python3.11-doc). In one run, over the same pages in memory, it measures
//   ParseHTML   the scanner, with each page's own base URL;
//   Gumbo       gumbo-parser building its tree, then a walk of the tree that collects
//               the same facts (title, meta description and robots, canonical, h1
//               count, links resolved with the same ResolveLink, images and missing
//               alt, visible-text words);
//   MemchrLT    a pass counting "<" bytes with memchr, the ceiling for any scanner;
// and prints MB/s of each with the ratios. LINKLOOM_BENCH_HTML_DIR overrides the
// folder of pages.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "spider/base/utf8.h"
#include "spider/html/htmlparse.h"
#include "spider/url/normalize.h"
#include "spider/url/site_host.h"

namespace {

struct page {
  std::string body;
  std::optional<spider::URL> url;
};

// Both are filled by loadPages before the benchmarks start and only read afterwards. totalBytes is
// the sum of the body sizes, so one iteration over pages processes exactly that many bytes.
std::vector<page> pages;
std::size_t totalBytes = 0;

void loadPages() {
  const char* env = std::getenv("LINKLOOM_BENCH_HTML_DIR");
  const std::filesystem::path root = env ? env : "/usr/share/doc/python3.11/html";
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error_code overloads a missing folder gives the end iterator instead of throwing, so
  // pages stays empty and main exits with 1.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".html") files.push_back(it->path());
  }
  // Directory order is unspecified; sorting gives each run the same page order.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    // The path below root becomes the URL path, so library/os.html gets /3.11/library/os.html and
    // its relative links resolve as on the published site.
    std::string rel = std::filesystem::relative(f, root).generic_string();
    pages.push_back({s.str(), spider::ParseURL("https://docs.python.org/3.11/" + rel)});
    totalBytes += pages.back().body.size();
  }
}

void report(benchmark::State& state, std::int64_t checksum) {
  // The library divides this total by the measured time to get the bytes_per_second counter that
  // ratioReporter reads.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(totalBytes));
  state.counters["pages"] = static_cast<double>(pages.size());
  state.counters["checksum"] = static_cast<double>(checksum);
}

void BM_ParseHTML(benchmark::State& state) {
  std::int64_t checksum = 0;
  for (auto _ : state) {
    // Reset on each iteration, so the reported checksum covers one pass however many iterations
    // ran.
    checksum = 0;
    for (const page& p : pages) {
      spider::htmlInfo info = spider::ParseHTML(p.body, p.url);
      checksum += info.WordCount +
                  static_cast<std::int64_t>(info.InternalURLs.size() + info.ExternalURLs.size());
      benchmark::DoNotOptimize(info);
    }
  }
  report(state, checksum);
}

// The facts ParseHTML reports, gathered from gumbo's tree.
struct gumboFacts {
  std::string title, metaDesc, metaRobots, canonical, text;
  std::int64_t h1Count = 0, images = 0, missingAlt = 0, words = 0;
  std::vector<std::string> internal, external;
  // Resolved link targets already stored, shared by internal and external so that a repeated link
  // counts once.
  std::unordered_set<std::string> seen;
};

// Joins the text below node in document order, with no separator between pieces. The explicit
// stack keeps deeply nested markup from using up the call stack.
std::string nodeText(const GumboNode* node) {
  std::string out;
  std::vector<const GumboNode*> stack{node};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE ||
        n->type == GUMBO_NODE_CDATA) {
      out += n->v.text.text;
    } else if (n->type == GUMBO_NODE_ELEMENT) {
      const GumboVector& kids = n->v.element.children;
      // Children go on in reverse so that the first is popped first. The test comes before the
      // decrement, so a length of 3 visits 2, 1, 0 and an empty list visits nothing.
      for (unsigned i = kids.length; i-- > 0;)
        stack.push_back(static_cast<GumboNode*>(kids.data[i]));
    }
  }
  return out;
}

// A missing attribute and an empty one both give an empty view. The view points into gumbo's tree
// and is valid only until gumbo_destroy_output.
std::string_view attr(const GumboElement& el, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&el.attributes, name);
  return a ? std::string_view(a->value) : std::string_view();
}

void walk(const GumboNode* root, const page& p, gumboFacts& f) {
  const std::string_view pageHost = p.url ? spider::Hostname(*p.url) : std::string_view();
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA) {
      // The size is checked before appending, so the last node is added whole and may carry the
      // buffer past the cap.
      if (f.text.size() < spider::kHTMLTextBufferCap) {
        // The space keeps text of neighbouring nodes apart: "a<b>b</b>" counts as two words.
        f.text += ' ';
        f.text += n->v.text.text;
      }
      continue;
    }
    if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_DOCUMENT) continue;
    if (n->type == GUMBO_NODE_ELEMENT) {
      const GumboElement& el = n->v.element;
      switch (el.tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_SVG:
          // This continues the while loop, so the children are never pushed and their text and
          // links stay out. The break in the other cases leaves only the switch, and their
          // children are still visited.
          continue;
        case GUMBO_TAG_TITLE:
          // The first title with text wins. Its text node is still walked afterwards, so title
          // words count towards words too.
          if (f.title.empty()) f.title = spider::collapseWS(nodeText(n));
          break;
        case GUMBO_TAG_H1:
          ++f.h1Count;
          break;
        case GUMBO_TAG_IMG:
          ++f.images;
          if (spider::trimUnicodeSpace(attr(el, "alt")).empty()) ++f.missingAlt;
          break;
        case GUMBO_TAG_META: {
          std::string name = spider::lowerUnicode(spider::trimUnicodeSpace(attr(el, "name")));
          std::string content = spider::collapseWS(attr(el, "content"));
          if ((name == "robots" || name == "googlebot") && !content.empty()) {
            // Several robots tags add up: "noindex" and then "nofollow" become "noindex,
            // nofollow".
            if (!f.metaRobots.empty()) f.metaRobots += ", ";
            f.metaRobots += content;
          } else if (name == "description" && f.metaDesc.empty()) {
            f.metaDesc = content;
          }
          break;
        }
        case GUMBO_TAG_LINK:
          // rel may hold several words in any case. A blank href leaves canonical empty, so a
          // later link can still fill it.
          if (f.canonical.empty() &&
              spider::containsWord(spider::lowerUnicode(attr(el, "rel")), "canonical")) {
            f.canonical = spider::trimUnicodeSpace(attr(el, "href"));
          }
          break;
        case GUMBO_TAG_A:
          if (p.url) {
            if (auto target = spider::ResolveLink(*p.url, attr(el, "href"))) {
              // insert runs only for a target that parses, and its second member is true only the
              // first time that URL is seen.
              if (auto parsed = spider::ParseURL(*target);
                  parsed && f.seen.insert(*target).second) {
                (spider::SameSiteHost(spider::Hostname(*parsed), pageHost) ? f.internal
                                                                           : f.external)
                    .push_back(*target);
              }
            }
          }
          break;
        default:
          break;
      }
    }
    // v is a union, so the node type decides which child list may be read.
    const GumboVector& kids =
        n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
    for (unsigned i = kids.length; i-- > 0;)
      stack.push_back(static_cast<GumboNode*>(kids.data[i]));
  }
  f.words = spider::countWords(f.text);
}

void BM_Gumbo(benchmark::State& state) {
  std::int64_t checksum = 0;
  for (auto _ : state) {
    checksum = 0;
    for (const page& p : pages) {
      GumboOutput* out =
          gumbo_parse_with_options(&kGumboDefaultOptions, p.body.data(), p.body.size());
      gumboFacts f;
      walk(out->document, p, f);
      checksum += f.words + static_cast<std::int64_t>(f.internal.size() + f.external.size());
      benchmark::DoNotOptimize(f);
      // Freed only after walk has copied its facts out of the tree. This is inside the loop, so
      // the gumbo figure includes the cost of freeing.
      gumbo_destroy_output(&kGumboDefaultOptions, out);
    }
  }
  report(state, checksum);
}

void BM_MemchrLT(benchmark::State& state) {
  std::int64_t count = 0;
  for (auto _ : state) {
    count = 0;
    for (const page& p : pages) {
      const char* s = p.body.data();
      const char* end = s + p.body.size();
      // Each search resumes just past the last hit. After a "<" at the very end the length is 0,
      // memchr returns null and the loop ends.
      while (const void* lt = std::memchr(s, '<', static_cast<std::size_t>(end - s))) {
        ++count;
        s = static_cast<const char*>(lt) + 1;
      }
    }
    benchmark::DoNotOptimize(count);
  }
  report(state, count);
}

// Five repetitions each; the ratios use the best one, the least disturbed by other
// work on the machine.
BENCHMARK(BM_ParseHTML)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(5);
BENCHMARK(BM_Gumbo)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(5);
BENCHMARK(BM_MemchrLT)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(5);

// Console output plus the best throughput of each benchmark and their ratios.
class ratioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      // Skips aggregate rows such as mean and median, so only real repetitions compete for the
      // best.
      if (r.run_type != Run::RT_Iteration || it == r.counters.end()) continue;
      // function_name leaves out the suffixes for minimum time and repetitions, so it matches the
      // plain names printRatios looks up. A new entry starts at 0.
      double& best = mbps_[r.run_name.function_name];
      best = std::max(best, it->second / 1e6);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Call after the benchmarks have run. One left out by a filter reads as 0, and the checks below
  // then skip the ratio that would divide by it.
  void printRatios() const {
    auto get = [&](const char* name) {
      auto it = mbps_.find(name);
      return it == mbps_.end() ? 0.0 : it->second;
    };
    double parse = get("BM_ParseHTML"), gumbo = get("BM_Gumbo"), ceiling = get("BM_MemchrLT");
    std::printf("\n%zu pages, %.1f MB\n", pages.size(), totalBytes / 1e6);
    std::printf("best of 5: ParseHTML %.1f MB/s, gumbo %.1f MB/s, memchr \"<\" pass %.1f MB/s\n",
                parse, gumbo, ceiling);
    if (gumbo > 0) std::printf("ParseHTML / gumbo  = %.2fx\n", parse / gumbo);
    if (ceiling > 0) std::printf("ParseHTML / memchr = %.1f %%\n", 100 * parse / ceiling);
  }

 private:
  std::map<std::string, double> mbps_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Must come before the run, since the benchmarks read pages and totalBytes without loading them.
  loadPages();
  if (pages.empty()) {
    std::fprintf(stderr, "html_bench: no pages found\n");
    return 1;
  }
  ratioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
