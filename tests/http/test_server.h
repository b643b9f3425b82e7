// A one-connection-at-a-time HTTP server on 127.0.0.1 (a port the kernel picks), plain
// or TLS with a certificate made at start, that records every request it reads.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using SSL_CTX = struct ssl_ctx_st;

namespace httptest {

struct Request {
  std::string method;
  std::string target;  // path and query as the request line gave them
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header of this name (any case); "(none)" without one.
  std::string Header(std::string_view name) const;
};

// A self-signed certificate for "localhost" and 127.0.0.1, and its key, as PEM files.
struct Certificate {
  std::filesystem::path certificateFile;
  std::filesystem::path keyFile;
};
// Writes both into `folder`, named after `stem`.
Certificate MakeCertificate(const std::filesystem::path& folder, const std::string& stem);

class TestServer {
 public:
  // Plain HTTP without a certificate, TLS with one.
  explicit TestServer(const Certificate* certificate = nullptr);
  ~TestServer();

  int port() const { return port_; }
  // The response to every following request: status line, extra header lines (each
  // ending in CR LF) and body, with Content-Length and "Connection: close".
  void Respond(std::string body, std::string status = "200 OK", std::string headers = "");
  // The next response sends `part` of a longer body and then waits until Release.
  void StallAfter(std::string part);
  void Release();
  // Waits (bounded) until a stalled response has sent its part.
  bool WaitStalled();
  std::vector<Request> Requests();

 private:
  void Serve();
  void Answer(int fd);

  int listener_ = -1;
  int port_ = 0;
  SSL_CTX* tls_ = nullptr;
  std::thread thread_;

  std::mutex lock_;
  std::condition_variable changed_;
  bool closing_ = false;
  std::string status_ = "200 OK", headers_, body_;
  bool stallNext_ = false;
  bool stalled_ = false;
  int releases_ = 0;  // a count: a release is never missed by a later stall
  std::vector<Request> requests_;
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

}  // namespace httptest
