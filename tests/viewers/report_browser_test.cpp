// report.html opened by headless Chromium: the page loads nothing from anywhere, runs
// without a script error, shows summary.txt's totals, shows hostile titles as text, and
// is captured in both colour schemes (kept under LINKLOOM_VIEWER_SHOTS).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "program.h"
#include "report_fixture.h"
#include "support/temp_dir.h"

namespace viewers {
namespace {

namespace fs = std::filesystem;

// A loopback HTTP proxy that answers every request with 403 and records its first line.
// Chromium is pointed at it for every destination (loopback included), so any request
// the page makes ends up in Lines() and never leaves the machine.
class requestLog {
 public:
  requestLog() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~requestLog() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int Port() const { return port_; }
  // The recorded first lines, without the browser's own service calls (updates,
  // accounts, clock) to its maker's hosts, which it makes whatever the flags say. A page
  // load of those hosts would still show: the page's policy blocks it and the browser
  // logs the block (see consoleLines).
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    const std::regex service(
        "^(CONNECT ([a-z0-9.-]+\\.)?(google\\.com|googleapis\\.com|gstatic\\.com|gvt1\\.com):443 |"
        "[A-Z]+ "
        "http://([a-z0-9.-]+\\.)?(google\\.com|googleapis\\.com|gstatic\\.com|gvt1\\.com)/)");
    // A connection the browser opened ahead of need and closed unused sent no request.
    for (const std::string& l : lines_) {
      if (!l.empty() && !std::regex_search(l, service)) out.push_back(l);
    }
    return out;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      char buf[2048];
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      std::string first(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
      first = first.substr(0, first.find("\r\n"));
      {
        std::lock_guard lock(mu_);
        lines_.push_back(first);
      }
      const char answer[] =
          "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
      close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

struct browserRun {
  int exit = -1;
  std::string dom;  // --dump-dom output
  std::string log;  // stderr
};

class ReportInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = FindProgram("chromium");
    if (!chromium_) GTEST_SKIP() << "chromium is not installed";
  }

  // Opens `page` headless with every request sent to the request log. `extra` adds
  // flags (a screenshot, a colour scheme).
  browserRun open(const fs::path& page, std::vector<std::string> extra = {}) {
    const fs::path profile = tmp_.path() / ("profile-" + std::to_string(++runs_));
    fs::create_directories(profile);
    std::vector<std::string> argv = {
        chromium_->string(), "--headless", "--disable-gpu", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-extensions",
        // The browser's own services (clock check, updates,
        // safe browsing, hints, metrics) stay quiet, so what
        // reaches the request log comes from the page.
        "--disable-features=NetworkTimeServiceQuerying,"
        "OptimizationHints,MediaRouter,Translate,"
        "AutofillServerCommunication,CertificateTransparencyComponentUpdater",
        "--disable-client-side-phishing-detection",
        "--disable-component-extensions-with-background-pages", "--disable-default-apps",
        "--disable-domain-reliability", "--disable-breakpad", "--metrics-recording-only",
        "--safebrowsing-disable-auto-update", "--user-data-dir=" + profile.string(),
        "--proxy-server=http://127.0.0.1:" + std::to_string(proxy_.Port()),
        "--proxy-bypass-list=<-loopback>", "--enable-logging=stderr", "--v=0",
        "--window-size=1280,2600"};
    if (geteuid() == 0) argv.push_back("--no-sandbox");
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("file://" + fs::absolute(page).string());
    browserRun r;
    const fs::path out = profile / "out.txt", err = profile / "err.txt";
    r.exit = RunProgram(argv, out, err, std::chrono::seconds(240));
    r.dom = ReadAll(out);
    r.log = ReadAll(err);
    return r;
  }

  // The lines of Chromium's log that report a console message or a blocked load.
  static std::vector<std::string> consoleLines(const std::string& log) {
    std::vector<std::string> out;
    std::stringstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (line.find(":CONSOLE") != std::string::npos ||
          line.find("Content Security Policy") != std::string::npos ||
          line.find("Refused to") != std::string::npos)
        out.push_back(line);
    }
    return out;
  }

  // The report's own error list (filled by its error and policy-violation hooks).
  static std::string errorList(const std::string& dom) {
    const std::size_t at = dom.find("<ul id=\"report-errors\"");
    if (at == std::string::npos) return "(no error list)";
    return dom.substr(at, dom.find("</ul>", at) - at);
  }

  testsupport::TempDir tmp_{"viewer-browser"};
  requestLog proxy_;
  std::optional<fs::path> chromium_;
  int runs_ = 0;
};

// The harness itself: a page that does fetch and does fail is seen doing both, so a
// clean result below means something.
TEST_F(ReportInBrowser, HarnessSeesRequestsAndErrors) {
  const fs::path page = tmp_.path() / "leaky.html";
  std::ofstream(page) << "<!DOCTYPE html><html><body>"
                         "<img src=\"http://fetch-probe.invalid/pixel.png\">"
                         "<script>console.error('probe error'); undefinedCall();</script>"
                         "</body></html>";
  const browserRun r = open(page, {"--dump-dom", "--virtual-time-budget=3000"});
  ASSERT_EQ(r.exit, 0) << r.log;
  bool sawProbe = false;
  for (const std::string& line : proxy_.Lines())
    sawProbe |= line.find("fetch-probe.invalid") != std::string::npos;
  EXPECT_TRUE(sawProbe) << "request log saw nothing";
  EXPECT_FALSE(consoleLines(r.log).empty()) << r.log;

  // A load the page's policy blocks shows in the log too.
  const fs::path blocked = tmp_.path() / "blocked.html";
  std::ofstream(blocked)
      << "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\" "
         "content=\"default-src 'none'\"></head><body>"
         "<img src=\"http://blocked-probe.invalid/pixel.png\"></body></html>";
  const browserRun b = open(blocked, {"--dump-dom", "--virtual-time-budget=3000"});
  ASSERT_EQ(b.exit, 0) << b.log;
  const auto lines = consoleLines(b.log);
  ASSERT_FALSE(lines.empty()) << b.log;
  EXPECT_NE(lines.front().find("blocked-probe.invalid"), std::string::npos) << lines.front();
}

// Card label (as summary.txt writes it) to its value text.
std::map<std::string, std::string> summaryValues(const std::string& text) {
  std::map<std::string, std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 21 && line.compare(19, 2, ": ") == 0) {
      std::string label = line.substr(0, 19);
      label.erase(label.find_last_not_of(' ') + 1);
      out[label] = line.substr(21);
    }
  }
  return out;
}

std::map<std::string, std::string> cardValues(const std::string& dom) {
  std::map<std::string, std::string> out;
  const std::regex card("<div class=\"card\" data-label=\"([^\"]*)\"><b>([^<]*)</b>");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), card); it != std::sregex_iterator();
       ++it) {
    std::string label = (*it)[1];
    for (auto [from, to] :
         {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
      for (std::size_t at = label.find(from); at != std::string::npos; at = label.find(from, at))
        label.replace(at, from.size(), to);
    }
    out[label] = (*it)[2];
  }
  return out;
}

// `text` as the browser writes a text node back out: only & < > escaped.
std::string asSerializedText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

std::size_t count(const std::string& hay, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
    ++n;
  return n;
}

TEST_F(ReportInBrowser, RunsAreShownWithoutRequestsErrorsOrMarkupFromPages) {
  struct Case {
    const char* name;
    std::size_t pages;
  } cases[] = {{"empty", 0}, {"generated", 20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = tmp_.path() / c.name;
    WriteRunFolder(dir, c.pages);
    const browserRun r = open(dir / "report.html", {"--dump-dom"});
    ASSERT_EQ(r.exit, 0) << r.log;
    EXPECT_TRUE(proxy_.Lines().empty()) << proxy_.Lines().front();
    EXPECT_TRUE(consoleLines(r.log).empty()) << consoleLines(r.log).front();
    EXPECT_NE(r.dom.find("<ul id=\"report-errors\" hidden=\"\"></ul>"), std::string::npos)
        << errorList(r.dom);
    EXPECT_NE(r.dom.find("data-ready=\"1\""), std::string::npos) << "the script did not finish";

    const auto want = summaryValues(ReadAll(dir / "summary.txt"));
    ASSERT_EQ(want.size(), 18u);
    EXPECT_EQ(cardValues(r.dom), want);
    EXPECT_NE(r.dom.find("id=\"tbl-pages\" data-rows=\"" + std::to_string(c.pages) + "\""),
              std::string::npos);

    // Only the report's own two scripts; hostile titles appear in the rows as text.
    EXPECT_EQ(count(r.dom, "<script"), 2u);
    EXPECT_EQ(count(r.dom, "<img"), 0u);
    EXPECT_EQ(r.dom.find("<title>Audit report"), r.dom.find("<title>")) << "title changed";
    if (c.pages > 0) {
      for (std::size_t i = 0; i < 2; ++i) {
        const std::string shown = "<td>" + asSerializedText(HostileTitles()[i]) + "</td>";
        EXPECT_NE(r.dom.find(shown), std::string::npos) << shown;
      }
    }
  }
}

// report.html with its policy taken out and `driver` run after the report's own script,
// so a test can use the page as a person would and read the result from the DOM.
fs::path withDriver(const fs::path& report, const fs::path& out, std::string_view driver) {
  std::string page = ReadAll(report);
  const std::size_t policy = page.find("<meta http-equiv=\"Content-Security-Policy\"");
  page.erase(policy, page.find('>', policy) + 1 - policy);
  page.insert(page.rfind("</body>"), "<script>" + std::string(driver) + "</script>");
  std::ofstream(out, std::ios::binary) << page;
  return out;
}

// The value of `name` on the body, as the browser wrote it out.
std::string bodyAttribute(const std::string& dom, const std::string& name) {
  const std::size_t at = dom.find(" " + name + "=\"");
  if (at == std::string::npos) return "(no " + name + ")";
  const std::size_t start = at + name.size() + 3;
  return dom.substr(start, dom.find('"', start) - start);
}

TEST_F(ReportInBrowser, NumberColumnsSortByValueAndTheFilterSeesEveryColumn) {
  const fs::path dir = tmp_.path() / "sorting";
  WriteRunFolder(dir, 3000);
  const fs::path page = withDriver(dir / "report.html", dir / "driven.html", R"js(
    (function () {
      var issues = document.getElementById("tbl-issues");
      issues.querySelectorAll("th button")[2].click();
      var shares = [].map.call(issues.querySelectorAll("tbody tr"), function (tr) {
        return tr.children[2].textContent;
      });
      document.body.setAttribute("data-shares", shares.join("|"));
      var broken = document.getElementById("tbl-broken"), filter = broken.querySelector("input");
      document.body.setAttribute("data-broken-all", broken.getAttribute("data-rows"));
      filter.value = "404";
      filter.dispatchEvent(new Event("input"));
      setTimeout(function () {
        var statuses = [].map.call(broken.querySelectorAll("tbody tr"), function (tr) {
          return tr.children[1].textContent;
        });
        document.body.setAttribute("data-broken-404", broken.getAttribute("data-rows"));
        document.body.setAttribute("data-broken-statuses", statuses.join("|"));
      }, 400);
    })();)js");
  const browserRun r = open(page, {"--dump-dom", "--virtual-time-budget=5000"});
  ASSERT_EQ(r.exit, 0) << r.log;
  EXPECT_TRUE(consoleLines(r.log).empty()) << consoleLines(r.log).front();

  // "Share of pages", sorted from the largest share down, in the order of its numbers.
  const std::string shares = bodyAttribute(r.dom, "data-shares");
  std::vector<double> values;
  std::stringstream in(shares);
  for (std::string s; std::getline(in, s, '|');)
    values.push_back(s.starts_with("&lt;") ? 0.05 : std::stod(s));
  ASSERT_GT(values.size(), 5u) << shares;
  EXPECT_TRUE(std::is_sorted(values.rbegin(), values.rend())) << shares;

  // "404" finds the targets whose status is 404, a number column.
  const int all = std::stoi(bodyAttribute(r.dom, "data-broken-all"));
  const int found = std::stoi(bodyAttribute(r.dom, "data-broken-404"));
  EXPECT_GT(found, 0);
  EXPECT_LT(found, all);
  std::stringstream statuses(bodyAttribute(r.dom, "data-broken-statuses"));
  for (std::string s; std::getline(statuses, s, '|');)
    EXPECT_EQ(s, "404");
}

TEST_F(ReportInBrowser, LongCellTextIsCutUntilItIsOpened) {
  const fs::path dir = tmp_.path() / "long-title";
  std::vector<spider::PageResult> run = testsupport::GeneratedRun(40);
  run[3].Title = "Long" + std::string(1 << 20, 'x');
  run[3].TitleLen = static_cast<std::int64_t>(run[3].Title.size());
  fs::create_directories(dir);
  const spider::Summary summary = spider::ComputeSummary(run, 1);
  ASSERT_TRUE(spider::WriteExports(dir, run, summary));
  ASSERT_TRUE(spider::WriteReportPage(dir, run, summary,
                                      spider::MakeReportInfo({"https://a.test/"}, {}), nullptr));
  // The whole title stays in the CSV file.
  EXPECT_NE(ReadAll(dir / "site_audit_all.csv").find(run[3].Title), std::string::npos);
  const fs::path page = withDriver(dir / "report.html", dir / "driven.html", R"js(
    (function () {
      var cell = [].filter.call(document.querySelectorAll("#tbl-pages td"), function (td) {
        return td.textContent.indexOf("Longxxx") === 0;
      })[0];
      document.body.setAttribute("data-shown", String(cell.textContent.length));
      cell.querySelector("button.expand").click();
      document.body.setAttribute("data-opened", String(cell.textContent.length));
    })();)js");
  const browserRun r = open(page, {"--dump-dom", "--virtual-time-budget=3000"});
  ASSERT_EQ(r.exit, 0) << r.log;
  EXPECT_TRUE(consoleLines(r.log).empty()) << consoleLines(r.log).front();
  // 300 characters and the ellipsis of the button, then all of the title.
  EXPECT_EQ(bodyAttribute(r.dom, "data-shown"), "301");
  EXPECT_EQ(bodyAttribute(r.dom, "data-opened"), std::to_string(run[3].Title.size()));
}

// At a phone's width and a desktop's, chart labels show at a readable size and the
// totals stay inside the window.
TEST_F(ReportInBrowser, ChartLabelsReadableAndCardsInsideNarrowAndWideWindows) {
  const fs::path dir = tmp_.path() / "widths";
  WriteRunFolder(dir, 3000);
  const fs::path page = withDriver(dir / "report.html", dir / "driven.html", R"js(
    (function () {
      var smallest = Infinity;
      [].forEach.call(document.querySelectorAll("svg.chart"), function (svg) {
        var scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
        [].forEach.call(svg.querySelectorAll("text"), function (t) {
          smallest = Math.min(smallest, parseFloat(getComputedStyle(t).fontSize) * scale);
        });
      });
      var right = 0;
      [].forEach.call(document.querySelectorAll(".card"), function (c) {
        right = Math.max(right, c.getBoundingClientRect().right);
      });
      parent.postMessage({"data-window": innerWidth, "data-label-px": smallest.toFixed(2),
                          "data-card-right": Math.ceil(right),
                          "data-scroll-width": document.documentElement.scrollWidth}, "*");
    })();)js");
  // Headless Chromium keeps its window at least 500 px wide, so the report is opened in
  // a frame of the width under test, which hands its measures to the outer page.
  for (int width : {420, 1280}) {
    SCOPED_TRACE(width);
    const fs::path frame = dir / ("frame-" + std::to_string(width) + ".html");
    std::ofstream(frame) << "<!DOCTYPE html><html><body style=\"margin:0\">"
                            "<script>addEventListener('message', function (e) {"
                            "for (var k in e.data) document.body.setAttribute(k, e.data[k]);"
                            "});</script><iframe src=\"driven.html\" width=\""
                         << width
                         << "\" height=\"2600\" style=\"border:0\"></iframe></body></html>";
    const browserRun r = open(frame, {"--dump-dom", "--virtual-time-budget=3000"});
    ASSERT_EQ(r.exit, 0) << r.log;
    ASSERT_EQ(bodyAttribute(r.dom, "data-window"), std::to_string(width));
    EXPECT_GE(std::stod(bodyAttribute(r.dom, "data-label-px")), 11.0);
    EXPECT_LE(std::stoi(bodyAttribute(r.dom, "data-card-right")), width);
    EXPECT_LE(std::stoi(bodyAttribute(r.dom, "data-scroll-width")), width);
  }
}

// The screenshots are kept for people to look at; the corner pixel shows which scheme
// the page took.
TEST_F(ReportInBrowser, ScreenshotsInBothColourSchemes) {
  const fs::path shots = LINKLOOM_VIEWER_SHOTS;
  fs::create_directories(shots);
  const fs::path dir = tmp_.path() / "shots";
  WriteRunFolder(dir, 20000);
  struct Scheme {
    const char* name;
    std::vector<std::string> flags;
    const char* background;
  } schemes[] = {
      {"light", {"--blink-settings=preferredColorScheme=1"}, "FFFFFF"},
      {"dark", {"--force-dark-mode", "--blink-settings=preferredColorScheme=0"}, "0F1419"},
  };
  const auto convert = FindProgram("convert");
  for (const Scheme& s : schemes) {
    SCOPED_TRACE(s.name);
    const fs::path shot = shots / (std::string("report-20000-") + s.name + ".png");
    fs::remove(shot);
    std::vector<std::string> flags = s.flags;
    flags.push_back("--screenshot=" + shot.string());
    const browserRun r = open(dir / "report.html", flags);
    ASSERT_EQ(r.exit, 0) << r.log;
    ASSERT_TRUE(fs::exists(shot)) << r.log;
    EXPECT_GT(fs::file_size(shot), 10000u);
    EXPECT_TRUE(proxy_.Lines().empty());
    if (!convert) continue;
    const fs::path px = tmp_.path() / "pixel.txt";
    ASSERT_EQ(RunProgram({convert->string(), shot.string(), "-format", "%[hex:p{4,4}]", "info:"},
                         px, tmp_.path() / "pixel.err", std::chrono::seconds(60)),
              0);
    EXPECT_EQ(ReadAll(px).substr(0, 6), s.background);
  }
}

}  // namespace
}  // namespace viewers
