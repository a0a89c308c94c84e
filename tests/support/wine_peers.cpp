// linkloom_wine_peers: starts the loopback peers of the Windows fetch tests, exports
// their addresses (see wine_peers.h) and runs the given command, returning its status.
#include "support/wine_peers.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/test_servers.h"

namespace {

using namespace std::chrono_literals;

// Wine maps drive Z: to the Unix root, so an absolute path needs just the drive prefix and turned
// slashes: /tmp/x/ca.pem becomes Z:\tmp\x\ca.pem.
std::string WindowsPath(const std::string& unixPath) {
  std::string out = "Z:" + unixPath;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

void Page(httplib::Server& s, const std::string& path, const std::string& title) {
  // The title is captured by value because the handler runs for later requests, when this call's
  // arguments are gone.
  s.Get(path, [title](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>" + title + "</title></head><body>hi</body></html>",
                    "text/html");
  });
}

void Redirect(httplib::Server& s, const std::string& path, int status, const std::string& to) {
  s.Get(path, [status, to](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", to);
  });
}

// What the scripted peer answers to a request for `target`: broken HTTP, bodies in
// codings that cannot be decoded, and, asked as a proxy for any absolute URL, a reset.
void Misbehave(int fd) {
  std::string head;
  if (!testsupport::RawServer::ReadRequestHead(fd, &head)) return;
  // The target lies between the first two spaces of the request line. For "GET /bad-gzip HTTP/1.1"
  // they are at 3 and 13, so 13 - 3 - 1 = 9 characters from index 4 give "/bad-gzip".
  const std::size_t sp = head.find(' ');
  const std::string target = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
  const std::string page = "<title>never seen</title>";
  // The length always matches the body, so the content coding is the one thing wrong with these
  // answers.
  auto sized = [&](const std::string& headers, const std::string& body) {
    return ok + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // A client sends the absolute URL as its target when it talks to a proxy; a direct request
  // starts with a slash and falls through to the paths below.
  if (target.starts_with("http://")) {
    testsupport::RawServer::Reset(fd);
  } else if (target == "/nul-header") {
    // The explicit length of 48 is needed because the literal holds a NUL, where the plain const
    // char* constructor would stop. Recount it when the text changes.
    testsupport::RawServer::WriteAll(
        fd, std::string("HTTP/1.1 200 OK\r\nX-A: a\0b\r\nContent-Length: 0\r\n\r\n", 48));
  } else if (target == "/http09") {
    testsupport::RawServer::WriteAll(fd, "<html><title>nine</title></html>");
  } else if (target == "/bad-status") {
    testsupport::RawServer::WriteAll(fd, "HTTP/1.1 abc OK\r\nContent-Length: 0\r\n\r\n");
  } else if (target == "/bad-gzip") {
    testsupport::RawServer::WriteAll(fd, sized("Content-Encoding: gzip\r\n", "not gzip at all"));
  } else if (target == "/unknown-coding") {
    testsupport::RawServer::WriteAll(fd, sized("Content-Encoding: x-squash\r\n", page));
  } else if (target == "/bad-chunk") {
    // The chunk size must be hexadecimal, so "zz" breaks the body after a valid header block.
    testsupport::RawServer::WriteAll(
        fd, ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + page + "\r\n0\r\n\r\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: linkloom_wine_peers <command> [args...]\n");
    return 2;
  }
  auto& pki = testsupport::TestPKI::Get();
  auto leaf = pki.Leaf(12 * 24h + 1h);
  auto tls = testsupport::HTTPServer::HTTPS(leaf);
  Page(tls->server(), "/ok", "secure");
  tls->Start();
  auto plain = testsupport::HTTPServer::HTTP();
  Page(plain->server(), "/ok", "plain");
  Redirect(plain->server(), "/to-https", 301, tls->URL("/ok", "localhost"));
  Redirect(plain->server(), "/a", 301, "/b");
  Redirect(plain->server(), "/b", 302, "/ok");
  plain->server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<title>big</title>" + std::string(3 << 20, 'a'), "text/html");
  });
  plain->server().Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
    std::string gz = testsupport::Gzip("<title>zipped</title>" + std::string(100000, 'z'));
    res.set_header("Content-Encoding", "gzip");
    res.set_content(gz, "application/x-unknown-to-compressors");
  });
  plain->Start();
  testsupport::RawServer resetter([](int fd) {
    testsupport::RawServer::ReadRequestHead(fd);
    testsupport::RawServer::Reset(fd);
  });
  testsupport::RawServer silent([](int fd) {
    testsupport::RawServer::ReadRequestHead(fd);
    char c;
    recv(fd, &c, 1, 0);
  });

  testsupport::RawServer scripted(Misbehave);
  // An HTTP server's answer to bytes that are not HTTP, such as a TLS hello.
  testsupport::RawServer plainAnswer([](int fd) {
    char buf[512];
    if (recv(fd, buf, sizeof buf, 0) <= 0) return;
    testsupport::RawServer::WriteAll(
        fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });

  std::unique_ptr<testsupport::ChildProcess> tiny, socks;
  int tinyPort = testsupport::FreePort();
  if (testsupport::HaveProgram("tinyproxy")) {
    std::string conf = pki.Dir() + "/wine-tinyproxy.conf";
    std::ofstream(conf) << "Port " << tinyPort << "\nListen 127.0.0.1\nAllow 127.0.0.1\n"
                        << "Timeout 30\nMaxClients 20\nLogLevel Critical\n";
    tiny = testsupport::ChildProcess::Start({"tinyproxy", "-d", "-c", conf}, tinyPort);
  }
  int socksPort = testsupport::FreePort();
  if (testsupport::HaveProgram("microsocks")) {
    socks = testsupport::ChildProcess::Start(
        {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(socksPort)}, socksPort);
  }

  setenv(testsupport::kPeerHTTPS, tls->URL("", "localhost").c_str(), 1);
  setenv(testsupport::kPeerHTTP, plain->URL("").c_str(), 1);
  setenv(testsupport::kPeerCA, WindowsPath(pki.CAPath()).c_str(), 1);
  setenv(testsupport::kPeerNotAfter,
         std::to_string(std::chrono::system_clock::to_time_t(leaf.notAfter)).c_str(), 1);
  if (tiny) {
    setenv(testsupport::kPeerHTTPProxy, ("http://127.0.0.1:" + std::to_string(tinyPort)).c_str(),
           1);
  }
  if (socks) {
    setenv(testsupport::kPeerSOCKS, ("socks5://127.0.0.1:" + std::to_string(socksPort)).c_str(), 1);
  }
  setenv(testsupport::kPeerReset, resetter.URL("/").c_str(), 1);
  setenv(testsupport::kPeerSilent, silent.URL("/").c_str(), 1);
  setenv(testsupport::kPeerScripted, scripted.URL("").c_str(), 1);
  setenv(testsupport::kPeerPlainTLS,
         ("https://localhost:" + std::to_string(plainAnswer.port()) + "/").c_str(), 1);
  setenv(testsupport::kPeerClosed,
         ("http://127.0.0.1:" + std::to_string(testsupport::FreePort()) + "/").c_str(), 1);

  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
