#include "tests/http/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace httptest {
namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 30s;  // generous: only a broken client or test reaches it
constexpr size_t kHeadLimit = 1 << 20;

int ListenOnLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("bind");
  }
  port = ntohs(address.sin_port);
  return fd;
}

// One accepted connection, plain or TLS.
class Connection {
 public:
  Connection(int fd, SSL_CTX* tls) : fd_(fd) {
    timeval timeout{static_cast<time_t>(kBound.count()), 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (tls == nullptr) return;
    ssl_ = SSL_new(tls);
    SSL_set_fd(ssl_, fd_);
    if (SSL_accept(ssl_) <= 0) failed_ = true;
  }
  ~Connection() {
    if (ssl_ != nullptr) {
      if (!failed_) SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    close(fd_);
  }
  bool failed() const { return failed_; }

  // Some bytes; 0 at the end or on an error.
  size_t Read(char* buffer, size_t size) {
    const long n = ssl_ != nullptr ? SSL_read(ssl_, buffer, static_cast<int>(size))
                                   : recv(fd_, buffer, size, 0);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const size_t chunk = std::min<size_t>(bytes.size(), 1 << 16);
      const long n = ssl_ != nullptr ? SSL_write(ssl_, bytes.data(), static_cast<int>(chunk))
                                     : send(fd_, bytes.data(), chunk, MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool failed_ = false;
};

// Parses the head; false for anything that is no HTTP request.
bool ParseHead(const std::string& head, Request& request) {
  size_t lineEnd = head.find("\r\n");
  const std::string line = head.substr(0, lineEnd);
  const size_t space1 = line.find(' ');
  const size_t space2 = line.rfind(' ');
  if (space1 == std::string::npos || space2 == space1 || !line.ends_with(" HTTP/1.1")) return false;
  request.method = line.substr(0, space1);
  request.target = line.substr(space1 + 1, space2 - space1 - 1);
  while (lineEnd != std::string::npos && lineEnd + 2 < head.size()) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string header = head.substr(start, lineEnd - start);
    const size_t colon = header.find(':');
    if (colon == std::string::npos) return false;
    const size_t value = header.find_first_not_of(' ', colon + 1);
    request.headers.emplace_back(header.substr(0, colon),
                                 value == std::string::npos ? "" : header.substr(value));
  }
  return true;
}

template <typename T, auto Free>
using Owned = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

}  // namespace

std::string Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      return value;
  return "(none)";
}

Certificate MakeCertificate(const std::filesystem::path& folder, const std::string& stem) {
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
  Owned<X509, X509_free> certificate(X509_new());
  if (key == nullptr || certificate == nullptr) throw std::runtime_error("key");
  X509* x = certificate.get();
  static std::atomic<long> serial{1};
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, key.get());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(stem.c_str()), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, x, x, nullptr, nullptr, 0);
  const std::pair<int, const char*> extensions[] = {
      {NID_basic_constraints, "critical,CA:TRUE"},
      {NID_subject_key_identifier, "hash"},
      {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
  };
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) throw std::runtime_error("extension");
    X509_add_ext(x, extension, -1);
    X509_EXTENSION_free(extension);
  }
  if (X509_sign(x, key.get(), EVP_sha256()) == 0) throw std::runtime_error("sign");

  Certificate files{folder / (stem + ".crt"), folder / (stem + ".key")};
  Owned<BIO, BIO_free_all> certificateOut(BIO_new_file(files.certificateFile.c_str(), "w"));
  Owned<BIO, BIO_free_all> keyOut(BIO_new_file(files.keyFile.c_str(), "w"));
  if (certificateOut == nullptr || keyOut == nullptr ||
      !PEM_write_bio_X509(certificateOut.get(), x) ||
      !PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
    throw std::runtime_error("pem");
  return files;
}

TestServer::TestServer(const Certificate* certificate) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the tests
  if (certificate != nullptr) {
    tls_ = SSL_CTX_new(TLS_server_method());
    if (tls_ == nullptr ||
        SSL_CTX_use_certificate_file(tls_, certificate->certificateFile.c_str(),
                                     SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_, certificate->keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("tls");
  }
  listener_ = ListenOnLoopback(port_);
  thread_ = std::thread(&TestServer::Serve, this);
}

TestServer::~TestServer() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    closing_ = true;
  }
  changed_.notify_all();
  shutdown(listener_, SHUT_RDWR);  // wakes the accept
  thread_.join();
  close(listener_);
  if (tls_ != nullptr) SSL_CTX_free(tls_);
}

void TestServer::Respond(std::string body, std::string status, std::string headers) {
  std::lock_guard<std::mutex> guard(lock_);
  body_ = std::move(body);
  status_ = std::move(status);
  headers_ = std::move(headers);
}

void TestServer::StallAfter(std::string part) {
  std::lock_guard<std::mutex> guard(lock_);
  body_ = std::move(part);
  stallNext_ = true;
  stalled_ = false;
}

void TestServer::Release() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++releases_;
  }
  changed_.notify_all();
}

bool TestServer::WaitStalled() {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, kBound, [this] { return stalled_; });
}

std::vector<Request> TestServer::Requests() {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

void TestServer::Serve() {
  for (;;) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (closing_) {
        if (fd >= 0) close(fd);
        return;
      }
    }
    if (fd >= 0) Answer(fd);
  }
}

void TestServer::Answer(int fd) {
  Connection connection(fd, tls_);
  if (connection.failed()) return;
  std::string received;
  char buffer[4096];
  size_t headEnd;
  while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
    const size_t n = connection.Read(buffer, sizeof buffer);
    if (n == 0 || received.size() > kHeadLimit) return;
    received.append(buffer, n);
    // No request line starts so (a TLS hello, say): refused as a plain server would.
    if (received[0] < 'A' || received[0] > 'Z') {
      connection.Write(
          "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
  }
  Request request;
  if (!ParseHead(received.substr(0, headEnd + 2), request)) return;
  const std::string length = request.Header("Content-Length");
  const size_t bodySize = length == "(none)" ? 0 : std::strtoul(length.c_str(), nullptr, 10);
  request.body = received.substr(headEnd + 4);
  while (request.body.size() < bodySize) {
    const size_t n = connection.Read(buffer, sizeof buffer);
    if (n == 0) return;
    request.body.append(buffer, n);
  }

  std::unique_lock<std::mutex> guard(lock_);
  requests_.push_back(request);
  const bool stall = stallNext_;
  stallNext_ = false;
  const std::string body = body_;
  // A stalled body promises more than it sends.
  const std::string head = "HTTP/1.1 " + status_ + "\r\nContent-Length: " +
                           std::to_string(body.size() + (stall ? 1000 : 0)) +
                           "\r\nConnection: close\r\n" + headers_ + "\r\n";
  guard.unlock();
  if (!connection.Write(head) || !connection.Write(body) || !stall) return;
  guard.lock();
  stalled_ = true;
  changed_.notify_all();
  const int releases = releases_;
  changed_.wait_for(guard, kBound, [&] { return releases_ != releases || closing_; });
}

int ClosedPort() {
  int port = 0;
  close(ListenOnLoopback(port));
  return port;
}

}  // namespace httptest
