// The header-only libraries compile for Windows. A translation unit of its own, compiled
// while the libraries build (cpp-httplib alone takes half a minute).
#include <httplib.h>
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

int HeaderOnlyLibrariesWork() {
  auto j = nlohmann::json::parse(R"({"a": [1, 2]})");
  CLI::App app{"check"};
  int n = 0;
  app.add_option("-n", n);
  const char* argv[] = {"check", "-n", "3"};
  app.parse(3, argv);
  httplib::Server server;
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  return j["a"][1].get<int>() + n;
}
