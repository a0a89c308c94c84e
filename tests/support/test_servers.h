// Loopback peers for network tests (Linux builds only). Everything listens on
// 127.0.0.1 on a free port and is stopped when its object is destroyed.
//
//   TestPKI::Get()              a test CA and leaf certificates made in-process with
//                               OpenSSL (valid, expiring in N days, expired, untrusted);
//                               UseTestRoots() makes the HTTP client trust the CA only,
//                               through SSL_CERT_FILE, so the host's store is never used
//   HTTPServer::HTTP()/Https()  an in-process cpp-httplib server: add handlers with
//                               Get()/server(), then Start(); URL("/p") gives the address
//   RawServer                   a TCP server that hands each accepted socket to a
//                               function: scripted bytes, hangs, resets, early closes
//   ChildProcess                a peer program (nghttpd, microsocks, tinyproxy...) started
//                               by argv and killed by pid at the end
//   ScopedEnv                   an environment variable set or removed for one scope
//                               (support/scoped_env.h, included here)
//
// Link the CMake target linkloom_test_support. Example:
//   auto srv = testsupport::HTTPServer::HTTP();
//   srv->server().Get("/", [](const httplib::Request&, httplib::Response& r) {
//     r.set_content("<title>x</title>", "text/html");
//   });
//   srv->Start();
//   ... client.Fetch(ctx, {.URL = srv->URL("/")}, cap) ...
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_env.h"

namespace testsupport {

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreePort();

// A certificate and its key as PEM files, with the expiry written into it.
struct CertFiles {
  std::string certPath;
  std::string keyPath;
  std::chrono::system_clock::time_point notAfter;
};

// Test CA and leaf certificates for "localhost", 127.0.0.1 and ::1, made once per
// process in a fresh temporary folder.
class TestPKI {
 public:
  static TestPKI& Get();

  const std::string& CAPath() const { return caPath_; }  // the CA certificate (PEM)
  const std::string& Dir() const { return dir_; }

  // A leaf signed by the CA that expires `lifetime` from now (negative: already
  // expired, with a start date before that). Cached per lifetime in whole seconds.
  CertFiles Leaf(std::chrono::seconds lifetime);
  // A leaf signed by the CA for the subjectAltName list `names` ("DNS:localhost,IP:
  // 127.0.0.1"), valid from `from` until `until`, both relative to now.
  CertFiles Issue(const std::string& names, std::chrono::seconds from, std::chrono::seconds until);
  // A self-signed leaf that no configured root trusts, valid for a year.
  CertFiles Untrusted();

 private:
  TestPKI();
  std::string dir_;
  std::string caPath_;
  void* caKey_ = nullptr;   // EVP_PKEY*
  void* caCert_ = nullptr;  // X509*
  std::mutex mu_;
  int next_ = 0;
};

// Points the HTTP client's trust at the test CA (SSL_CERT_FILE) for this process.
void UseTestRoots();

// An in-process HTTP or HTTPS server on 127.0.0.1.
class HTTPServer {
 public:
  static std::unique_ptr<HTTPServer> HTTP();
  static std::unique_ptr<HTTPServer> HTTPS(const CertFiles& cert);
  ~HTTPServer();

  httplib::Server& server() { return *server_; }
  // Binds, starts serving on a thread and returns when it accepts connections.
  void Start();
  int port() const { return port_; }
  // "http(s)://127.0.0.1:<port>" + path, or with `host` instead of 127.0.0.1.
  std::string URL(const std::string& path, const std::string& host = "127.0.0.1") const;
  // Requests served so far.
  int Requests() const { return requests_.load(); }

 private:
  HTTPServer(std::unique_ptr<httplib::Server> s, bool tls);
  std::unique_ptr<httplib::Server> server_;
  bool tls_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> requests_{0};
};

// A TCP server whose every accepted connection runs `onConn(fd)` on its own thread;
// the function owns the socket's conversation, the server closes it afterwards.
class RawServer {
 public:
  explicit RawServer(std::function<void(int fd)> onConn);
  ~RawServer();
  int port() const { return port_; }
  std::string URL(const std::string& path) const;
  int Connections() const { return connections_.load(); }

  // Reads one request head (up to the blank line); false when the peer closed first.
  static bool ReadRequestHead(int fd, std::string* head = nullptr);
  static void WriteAll(int fd, const std::string& bytes);
  // Closes `fd` with an RST instead of a FIN.
  static void Reset(int fd);
  // Blocks until the server is stopping (for peers that hang).
  void WaitStopping() const;

 private:
  void AcceptLoop();
  std::function<void(int)> onConn_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptThread_;
  mutable std::mutex mu_;
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
};

// gzip-compresses `data` (for scripted responses with Content-Encoding: gzip).
std::string Gzip(const std::string& data);

// True when `program` is found on PATH.
bool HaveProgram(const std::string& program);

// A peer program started with `argv`, waited for until `port` accepts connections,
// and stopped with SIGTERM (then SIGKILL) by pid on destruction.
class ChildProcess {
 public:
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv, int port);
  ~ChildProcess();
  int pid() const { return pid_; }

 private:
  explicit ChildProcess(int pid) : pid_(pid) {}
  int pid_;
};

}  // namespace testsupport
