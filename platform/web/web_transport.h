// The HTTP side of the debugger's web server lives in a shared library of its own:
// the HTTP library brings OpenSSL and brotli with it, which a game without the
// debugger never loads. The server keeps its rules; the listener only carries
// requests and answers. The listener holds the connections itself: it reads each
// request whole, within its limits and deadline, on one thread for all of them,
// and only then gives it to the HTTP library on a thread of its pool, so a client
// that is slow, idle or never finishes holds no thread and no more than one
// request's bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

inline constexpr char kWebModule[] = "libzorna_web.so";
inline constexpr char kWebModuleEntry[] = "zorna_new_http_listener";

struct HttpExchange {
  std::string method;
  std::string path;                                // decoded
  std::multimap<std::string, std::string> params;  // the decoded query
  std::vector<std::string> hosts;                  // every Host header
  std::vector<std::string> origins;                // every Origin header
  std::string body;
};

struct HttpReply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A chunked answer's connection.
class HttpSink {
 public:
  virtual bool Writable() = 0;
  virtual bool Write(std::string_view data) = 0;
  virtual void Done() = 0;

 protected:
  ~HttpSink() = default;
};

// A stream's writer: called again while it returns true.
using HttpStreamPump = std::function<bool(HttpSink&)>;

struct HttpRoutes {
  // Before anything else; a request it refuses is answered 403.
  std::function<bool(const HttpExchange&)> allowed;
  // GET streamPath: the pump, or an empty one with the refusal in the reply.
  std::string streamPath;
  std::function<HttpStreamPump(HttpReply&)> openStream;
  std::function<void()> closeStream;  // once for each pump that ends
  // Every other GET and POST.
  std::function<void(const HttpExchange&, HttpReply&)> answer;
  // What the close answers a connection that has sent part of a request and not the
  // rest by then: its status and headers, sent with no body.
  std::function<void(HttpReply&)> closing;
};

struct HttpOptions {
  size_t headLimit = 0;
  size_t bodyLimit = 0;  // unchunked
  // A whole request, head and body, from its first byte: a client that sends slowly
  // is dropped with 408 however often it sends.
  int requestMs = 0;
  // For a request's first byte, after the connection is made or the last answer.
  int idleMs = 0;
  // For each write of an answer to make progress.
  int writeMs = 0;
  // Threads that answer whole requests; connections waiting for theirs hold none.
  int threads = 1;
  // Connections held at once, in all and by one local user. Past either, the one
  // that has waited longest without a whole request (another of that user's first)
  // makes room for the new one. Connections from other users are closed at once.
  int connections = 0;
  int connectionsPerClient = 0;
  int requestsPerConnection = 0;
  std::vector<std::pair<std::string, std::string>> defaultHeaders;
  // The close, from Stop: every connection waiting to be taken in is taken, and none
  // after it (a client is refused, never reset); each request read by then or coming
  // within this bound is answered, and each connection ends once its client has read
  // its answer. A connection made or answered less than half the bound before may send
  // its request within that half; an idle one ends at once, as a kept connection does,
  // and one with part of a request is told (`closing`). Writes end with the bound too:
  // a client that never sends or never reads holds the close no longer.
  int closeMs = 0;
};

class HttpListener {
 public:
  virtual ~HttpListener() = default;
  // The port bound on `host`, or 0.
  virtual int Bind(const char* host) = 0;
  // The accept loop, until Stop.
  virtual void Listen() = 0;
  virtual bool Listening() const = 0;
  virtual void Stop() = 0;
};

using HttpListenerEntry = HttpListener*(const HttpOptions& options, HttpRoutes routes);

}  // namespace platform
