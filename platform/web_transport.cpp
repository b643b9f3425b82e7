// The listener over cpp-httplib, in the web server's shared library.
#include "platform/web_transport.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace platform {
namespace {

// Adapts cpp-httplib to the HttpListener interface: a request is copied into an HttpExchange,
// handed to the supplied routes, and their HttpReply is moved into the library's response. A
// pre-routing check runs first and turns refused requests into a 403; the stream path is matched
// next, and other GET and POST requests reach the catch-all. Bind must come before Listen.
// Handlers run on the pool's threads, so route callbacks can overlap.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char above 0x7F can have,
           // hence the cast.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

HttpExchange Exchange(const httplib::Request& request) {
  HttpExchange e;
  e.method = request.method;
  e.path = request.path;
  e.params.insert(request.params.begin(), request.params.end());
  // Repeated headers are all kept, so the routes can see that a request carried two Host values.
  for (const auto& [name, value] : request.headers) {
    if (SameName(name, "Host")) e.hosts.push_back(value);
    if (SameName(name, "Origin")) e.origins.push_back(value);
  }
  e.body = request.body;
  return e;
}

void Answer(HttpReply&& reply, httplib::Response& response) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name.c_str(), value);
  // With both empty, no content type is set; a type alone still produces an empty typed body.
  if (!reply.contentType.empty() || !reply.body.empty())
    response.set_content(std::move(reply.body), reply.contentType.c_str());
}

class SinkOver final : public HttpSink {
 public:
  explicit SinkOver(httplib::DataSink& sink) : sink_(sink) {}
  bool Writable() override { return sink_.is_writable(); }
  bool Write(std::string_view data) override { return sink_.write(data.data(), data.size()); }
  void Done() override { sink_.done(); }

 private:
  httplib::DataSink& sink_;
};

class Listener final : public HttpListener {
 public:
  Listener(const HttpOptions& options, HttpRoutes routes) : routes_(std::move(routes)) {
    const int threads = options.threads;
    // The server creates the queue when it starts listening and deletes it itself. Capturing the
    // count by value avoids a dangling reference to options.
    server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_.set_payload_max_length(options.bodyLimit);
    server_.set_read_timeout(options.timeoutSeconds, 0);
    server_.set_write_timeout(options.timeoutSeconds, 0);
    server_.set_keep_alive_timeout(options.timeoutSeconds);
    httplib::Headers headers;
    headers.insert(options.defaultHeaders.begin(), options.defaultHeaders.end());
    server_.set_default_headers(std::move(headers));
    server_.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
          // The library has not read the body yet, so this exchange's body is empty.
          if (routes_.allowed(Exchange(request))) {
            // Compressing for loopback costs milliseconds a state and saves nothing (the
            // library would brotli every JSON answer a browser asks for). The request is
            // the server's own non-const object.
            const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
            return httplib::Server::HandlerResponse::Unhandled;
          }
          response.status = 403;
          return httplib::Server::HandlerResponse::Handled;
        });
    server_.Get(routes_.streamPath, [this](const httplib::Request&, httplib::Response& response) {
      HttpReply refusal;
      // Shared because the provider must be copyable and runs after this handler returns.
      auto pump = std::make_shared<HttpStreamPump>(routes_.openStream(refusal));
      // Returning here registers no provider, so closeStream is not called for a refused stream.
      if (!*pump) {
        Answer(std::move(refusal), response);
        return;
      }
      response.set_chunked_content_provider(
          "text/event-stream",
          [pump](size_t, httplib::DataSink& sink) {
            SinkOver over(sink);
            return (*pump)(over);
          },
          [this](bool) { routes_.closeStream(); });
    });
    auto answer = [this](const httplib::Request& request, httplib::Response& response) {
      HttpReply reply;
      routes_.answer(Exchange(request), reply);
      Answer(std::move(reply), response);
    };
    // Patterns are tried in registration order; placed before the stream route, this one would
    // swallow it.
    server_.Get(".*", answer);
    server_.Post(".*", answer);
  }

  int Bind(const char* host) override {
    const int port = server_.bind_to_any_port(host);
    // A failed bind gives -1, reported as 0.
    return port > 0 && port <= 0xFFFF ? port : 0;
  }
  // Blocks its thread until Stop is called from another.
  void Listen() override { server_.listen_after_bind(); }
  bool Listening() const override { return server_.is_running(); }
  void Stop() override { server_.stop(); }

 private:
  HttpRoutes routes_;
  httplib::Server server_;
};

}  // namespace
}  // namespace platform

extern "C" __attribute__((visibility("default"))) platform::HttpListener* zorna_new_http_listener(
    const platform::HttpOptions& options, platform::HttpRoutes routes) {
  // The caller owns the returned listener.
  return new platform::Listener(options, std::move(routes));
}
