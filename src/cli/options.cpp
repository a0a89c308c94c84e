#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>

#include "apperr/codes.h"

namespace cli {
namespace {

// Values as typed; each is applied only when its option was given.
struct Raw {
  std::string mode;
  int64_t workers = 0, cpuLimit = 0, maxURLs = 0, maxDepth = 0, timeout = 0, retries = 0,
          maxRedirects = 0;
  bool robots = true, sitemap = true, checkExternal = false;
  std::string userAgent, proxy, format = "text";
};

std::unique_ptr<CLI::App> makeApp(Options& o, Raw& r) {
  auto app = std::make_unique<CLI::App>(
      "Audits websites for broken links, redirects, robots.txt, sitemaps, SSL expiry and "
      "on-page SEO faults, and writes the ten report files of a run.",
      "linkloom-cli");
  app->set_help_flag("-h,--help", "Show this help and exit");
  app->add_option("URL", o.URLs, "Addresses or domains to audit");
  app->add_option("-i,--input", o.InputFile, "Read URLs from FILE (\"-\" reads standard input)");
  app->add_option("--mode", r.mode, "Crawl mode: site, list or sitemap")
      ->check(CLI::IsMember({"site", "list", "sitemap"}));
  app->add_option("--workers", r.workers, "Concurrent fetch workers");
  app->add_option("--cpu-limit", r.cpuLimit, "Share of the processors to keep busy, in percent");
  app->add_option("--max-urls", r.maxURLs, "Most URLs accepted into the queue (0 = unlimited)");
  app->add_option("--max-depth", r.maxDepth, "Link depth followed in site mode");
  app->add_option("--timeout", r.timeout, "Per-request time limit in seconds");
  app->add_option("--retries", r.retries, "Extra attempts after a 5xx or 429 answer");
  app->add_option("--max-redirects", r.maxRedirects, "Most redirect hops followed per URL");
  app->add_flag("--robots,!--no-robots", r.robots, "Honour robots.txt in site mode (default)");
  app->add_flag("--sitemap,!--no-sitemap", r.sitemap, "Add the site's sitemap URLs in site mode");
  app->add_flag("--check-external", r.checkExternal, "Check outbound links to other sites");
  app->add_option("--user-agent", r.userAgent, "User-Agent header of every request");
  app->add_option("--proxy", r.proxy, "Proxy URL (http://, socks5://, socks5h://)");
  app->add_option("--out", o.OutDir, "Folder that receives the run folder (default: results)");
  app->add_flag("--retry-failed", o.RetryFailed, "Fetch failed pages once more after the crawl");
  app->add_flag("-q,--quiet", o.Quiet, "No progress on standard error");
  app->add_option("--format", r.format, "Output at the end: text or json")
      ->check(CLI::IsMember({"text", "json"}));
  return app;
}

bool given(const CLI::App& app, const char* name) {
  return app.count(name) > 0;
}

void applyRaw(const CLI::App& app, const Raw& r, spider::Settings& s) {
  if (given(app, "--mode")) s.Mode = spider::CrawlMode(r.mode);
  if (given(app, "--workers")) s.Workers = r.workers;
  if (given(app, "--cpu-limit")) s.CPULimitPct = r.cpuLimit;
  if (given(app, "--max-urls")) s.MaxURLs = r.maxURLs;
  if (given(app, "--max-depth")) s.MaxDepth = r.maxDepth;
  if (given(app, "--timeout")) s.TimeoutSec = r.timeout;
  if (given(app, "--retries")) s.Retries = r.retries;
  if (given(app, "--max-redirects")) s.MaxRedirects = r.maxRedirects;
  if (given(app, "--robots")) s.RespectRobots = r.robots;
  if (given(app, "--sitemap")) s.AutoSitemap = r.sitemap;
  if (given(app, "--check-external")) s.CheckExternal = r.checkExternal;
  if (given(app, "--user-agent")) s.UserAgent = r.userAgent;
  if (given(app, "--proxy")) s.ProxyURL = r.proxy;
  spider::Normalize(s);
}

// Options whose values are counts or limits: a value that is not a whole number is
// the catalogue's "invalid worker count or crawl limit".
bool isLimitOption(const std::string& message) {
  for (const char* name : {"--workers", "--cpu-limit", "--max-urls", "--max-depth", "--timeout",
                           "--retries", "--max-redirects"}) {
    if (message.find(name) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::expected<Options, UsageError> ParseOptions(const std::vector<std::string>& args,
                                                const spider::Settings& base) {
  Options o;
  o.Settings = base;
  Raw r;
  auto app = makeApp(o, r);
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    o.Help = true;
    return o;
  } catch (const CLI::ParseError& e) {
    std::string message = e.what();
    if (isLimitOption(message)) {
      message = apperr::Format(apperr::kInvalidLimits) + " (" + message + ")";
    }
    return std::unexpected(UsageError{message});
  }
  applyRaw(*app, r, o.Settings);
  o.Format = r.format == "json" ? OutputFormat::kJSON : OutputFormat::kText;
  return o;
}

std::string UsageLine() {
  return "usage: linkloom-cli [options] URL... | linkloom-cli [options] -i FILE   "
         "(linkloom-cli --help lists the options)";
}

std::string HelpText() {
  Options o;
  Raw r;
  return makeApp(o, r)->help();
}

}  // namespace cli
