#include "support/test_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace testsupport {

namespace {

EVP_PKEY* NewKey() {
  return EVP_EC_gen("P-256");
}

// Builds the extension from its text form. The context names issuer and subject because values
// such as "hash" are computed from the certificate's public key, so the key must be set before
// this is called. X509_add_ext stores a copy, which is why the extension is freed here.
void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("bad certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `cn`, valid from `from` to `until` seconds relative
// to now, signed by (issuer, issuerKey), or self-signed when issuer is null.
X509* MakeCert(EVP_PKEY* key, const char* cn, long from, long until, bool ca, X509* issuer,
               EVP_PKEY* issuerKey, const char* names = "DNS:localhost,IP:127.0.0.1,IP:::1") {
  static long serial = 1;
  X509* cert = X509_new();
  // The stored value 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert, 2);
  // The time in the upper part separates runs and the counter separates certificates of one run:
  // at time 1000 the first two serials are 256001 and 256002.
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++ + (static_cast<long>(time(nullptr)) << 8));
  X509_gmtime_adj(X509_getm_notBefore(cert), from);
  X509_gmtime_adj(X509_getm_notAfter(cert), until);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  // A self-signed certificate takes its own subject as issuer, so the name entry has to be added
  // before this point.
  X509* signer = issuer ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  if (ca) {
    AddExt(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExt(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExt(cert, signer, NID_ext_key_usage, "serverAuth");
    AddExt(cert, signer, NID_subject_alt_name, names);
  }
  AddExt(cert, signer, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers every field and extension set above.
  X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
  return cert;
}

void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  if (cert) PEM_write_X509(f, cert);
  if (key) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

// Tries a connection every 20 ms until one is accepted or the limit passes. Each try is closed
// without sending anything, so the server behind the port sees an empty connection.
bool WaitForPort(int port, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

// Binding to port 0 makes the kernel pick an unused port, which getsockname then reads back. The
// socket is closed before returning, so the number is not reserved and the caller can bind it.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// The instance is created on the first call and stays alive until the process ends, so the CA key
// and the paths remain usable during static destruction.
TestPKI& TestPKI::Get() {
  static TestPKI* pki = new TestPKI();
  return *pki;
}

// Creates the folder and a CA valid from 30 days ago for about ten years. Key and certificate are
// kept rather than freed, since Leaf and Issue sign with them; only the certificate is written to
// disk.
TestPKI::TestPKI() {
  char tmpl[] = "/tmp/linkloom-pki-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  EVP_PKEY* key = NewKey();
  X509* ca = MakeCert(key, "Linkloom Test CA", -86400L * 30, 86400L * 3650, true, nullptr, nullptr);
  caPath_ = dir_ + "/ca.pem";
  WritePem(caPath_, ca, nullptr);
  caKey_ = key;
  caCert_ = ca;
}

// Certificates are cached by lifetime in seconds, so a repeated lifetime returns the same files
// with the expiry counted from the first call. The lock guards the cache, the file counter and the
// serial counter in MakeCert.
CertFiles TestPKI::Leaf(std::chrono::seconds lifetime) {
  std::lock_guard lock(mu_);
  static std::map<long long, CertFiles> cache;
  auto it = cache.find(lifetime.count());
  if (it != cache.end()) return it->second;
  EVP_PKEY* key = NewKey();
  long until = static_cast<long>(lifetime.count());
  // Keeps the start before the end even for a lifetime that is already over. One hour gives 3600 -
  // 2592000 = -2588400, and minus one hour gives -2595600; 90 days would give a start in the
  // future, so -86400 wins.
  long from = std::min(-86400L, until - 86400L * 30);
  X509* cert = MakeCert(key, "localhost", from, until, false, static_cast<X509*>(caCert_),
                        static_cast<EVP_PKEY*>(caKey_));
  std::string base = dir_ + "/leaf" + std::to_string(next_++);
  CertFiles files{base + ".pem", base + ".key", std::chrono::system_clock::now() + lifetime};
  WritePem(files.certPath, cert, nullptr);
  WritePem(files.keyPath, nullptr, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  cache.emplace(lifetime.count(), files);
  return files;
}

CertFiles TestPKI::Issue(const std::string& names, std::chrono::seconds from,
                         std::chrono::seconds until) {
  std::lock_guard lock(mu_);
  EVP_PKEY* key = NewKey();
  X509* cert =
      MakeCert(key, "leaf", static_cast<long>(from.count()), static_cast<long>(until.count()),
               false, static_cast<X509*>(caCert_), static_cast<EVP_PKEY*>(caKey_), names.c_str());
  std::string base = dir_ + "/issued" + std::to_string(next_++);
  CertFiles files{base + ".pem", base + ".key", std::chrono::system_clock::now() + until};
  WritePem(files.certPath, cert, nullptr);
  WritePem(files.keyPath, nullptr, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return files;
}

// With no issuer given, MakeCert signs with the leaf's own key, so the certificate does not chain
// to the test CA although its names match localhost.
CertFiles TestPKI::Untrusted() {
  std::lock_guard lock(mu_);
  EVP_PKEY* key = NewKey();
  X509* cert = MakeCert(key, "localhost", -86400L, 86400L * 365, false, nullptr, nullptr);
  std::string base = dir_ + "/untrusted" + std::to_string(next_++);
  CertFiles files{base + ".pem", base + ".key",
                  std::chrono::system_clock::now() + std::chrono::hours(24 * 365)};
  WritePem(files.certPath, cert, nullptr);
  WritePem(files.keyPath, nullptr, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return files;
}

// OpenSSL reads this variable when it loads its default roots, so call this before the client
// under test does so. It replaces any earlier value.
void UseTestRoots() {
  setenv("SSL_CERT_FILE", TestPKI::Get().CAPath().c_str(), 1);
}

std::unique_ptr<HTTPServer> HTTPServer::HTTP() {
  return std::unique_ptr<HTTPServer>(new HTTPServer(std::make_unique<httplib::Server>(), false));
}

std::unique_ptr<HTTPServer> HTTPServer::HTTPS(const CertFiles& cert) {
  auto s = std::make_unique<httplib::SSLServer>(cert.certPath.c_str(), cert.keyPath.c_str());
  if (!s->is_valid()) throw std::runtime_error("cannot load " + cert.certPath);
  return std::unique_ptr<HTTPServer>(new HTTPServer(std::move(s), true));
}

HTTPServer::HTTPServer(std::unique_ptr<httplib::Server> s, bool tls)
    : server_(std::move(s)), tls_(tls) {
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(1000000);
  server_->set_keep_alive_timeout(60);
  server_->set_logger([this](const httplib::Request&, const httplib::Response&) { ++requests_; });
}

HTTPServer::~HTTPServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void HTTPServer::Start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a test server");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  WaitForPort(port_, std::chrono::seconds(5));
  // The port accepts as soon as it is bound; stop() only ends a listen loop that is
  // already running, so a server stopped before that would never end.
  while (!server_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string HTTPServer::URL(const std::string& path, const std::string& host) const {
  return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
}

RawServer::RawServer(std::function<void(int fd)> onConn) : onConn_(std::move(onConn)) {
  listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listenFd_, 64) != 0) {
    throw std::runtime_error("cannot bind a raw test server");
  }
  socklen_t len = sizeof a;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // Started last, because the accept loop reads listenFd_ as soon as it runs.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

// The order matters: the flag is set first so that the failing accept ends the loop, shutdown
// wakes a blocked accept, and joining the accept thread guarantees that no handler is added
// afterwards.
RawServer::~RawServer() {
  stopping_ = true;
  shutdown(listenFd_, SHUT_RDWR);
  close(listenFd_);
  acceptThread_.join();
  std::vector<std::thread> threads;
  {
    // Shutting the sockets down wakes handlers blocked in recv, while closing is left to them. The
    // threads are moved out and joined without the lock, since each handler needs mu_ to finish.
    std::lock_guard lock(mu_);
    for (int fd : fds_)
      shutdown(fd, SHUT_RDWR);
    threads.swap(threads_);
  }
  for (std::thread& t : threads)
    t.join();
}

void RawServer::AcceptLoop() {
  for (;;) {
    int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    ++connections_;
    // Held until the thread is stored, so a handler that ends at once cannot remove its descriptor
    // before the registration is complete.
    std::lock_guard lock(mu_);
    if (stopping_) {
      close(fd);
      return;
    }
    fds_.push_back(fd);
    threads_.emplace_back([this, fd] {
      onConn_(fd);
      std::lock_guard l(mu_);
      // Removed before the close and under the lock: the kernel may reuse a closed number, and the
      // destructor would then shut down an unrelated socket. The handler passed in must therefore
      // not close fd itself.
      std::erase(fds_, fd);
      close(fd);
    });
  }
}

std::string RawServer::URL(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Reads one byte at a time so that nothing after the blank line is consumed and a body stays in
// the socket for the caller. End of stream, an error or 65536 bytes without a blank line give
// false and leave *head unchanged.
bool RawServer::ReadRequestHead(int fd, std::string* head) {
  std::string got;
  char c;
  while (got.size() < 65536) {
    ssize_t n = recv(fd, &c, 1, 0);
    if (n <= 0) return false;
    got.push_back(c);
    if (got.ends_with("\r\n\r\n")) {
      if (head) *head = got;
      return true;
    }
  }
  return false;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a vanished peer into an
// error instead of a SIGPIPE that would end the test program; the rest is then dropped silently.
void RawServer::WriteAll(int fd, const std::string& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

// Zero linger makes the later close send a reset instead of an orderly end. That close happens in
// the connection thread once the handler returns.
void RawServer::Reset(int fd) {
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  shutdown(fd, SHUT_RD);
}

// Lets a handler keep its connection open without answering until the destructor sets the flag.
void RawServer::WaitStopping() const {
  while (!stopping_)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::string Gzip(const std::string& data) {
  z_stream z{};
  // 15 selects the largest window and the added 16 asks for a gzip header and trailer. The output
  // buffer is sized from deflateBound, so one deflate call with Z_FINISH can complete the stream.
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

bool HaveProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The comparison includes the end so that an empty last entry is tried too: for "/usr/bin:" the
  // second round starts at 9, the size, and checks the bare name in the current folder.
  while (start <= p.size()) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::filesystem::path candidate = std::filesystem::path(p.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv, int port) {
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails; _exit leaves without running the exit handlers inherited
    // from the test program.
    _exit(127);
  }
  if (pid < 0) return nullptr;
  auto child = std::unique_ptr<ChildProcess>(new ChildProcess(pid));
  // On a timeout the returned null also destroys `child`, which ends and reaps the process. A
  // program that could not be executed shows up here as well, after the full 10 seconds.
  if (!WaitForPort(port, std::chrono::seconds(10))) return nullptr;
  return child;
}

// Asks politely first and polls 100 times at 20 ms, about 2 seconds, before SIGKILL. The waitpid
// calls also reap the child so that no zombie stays behind.
ChildProcess::~ChildProcess() {
  kill(pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace testsupport
