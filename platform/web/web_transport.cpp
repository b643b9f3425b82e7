// The listener over cpp-httplib, in the web server's shared library. One thread
// accepts and reads every connection (poll) until it holds a whole request; a pool
// thread then gives that request to the HTTP library, which reads it from memory
// and writes the answer to the socket.
#include "platform/web/web_transport.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>

#include "platform/web/web_request_frame.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// No user was found for the peer: such connections count as one client of their own.
constexpr int64_t kUnknownUser = -1;
// After a refusal the connection reads on, dropping what still comes, for this long:
// a close with unread bytes would reset the connection before the client read why.
constexpr auto kDrainTime = std::chrono::seconds(1);
// Out of descriptors: accepting waits this long rather than spin.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr size_t kReadPiece = 16 * 1024;
constexpr int kAcceptsPerWake = 64;
// Not closing: no bound but each write's own.
constexpr int64_t kNotClosing = INT64_MAX;

int64_t Ns(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

Clock::time_point At(int64_t ns) {
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

// How long a write waits for its client to take more: its own bound, cut to the close's
// end once the listener closes. The close's start wakes a write waiting then.
class WriteBound {
 public:
  WriteBound(int writeMs, const int& closeFd, const std::atomic<int64_t>& closeBy)
      : writeMs_(writeMs), closeFd_(closeFd), closeBy_(closeBy) {}

  // Until `fd` takes more; false once the bound passes first or the connection fails.
  bool AwaitWritable(int fd) const {
    const Clock::time_point own = Clock::now() + std::chrono::milliseconds(writeMs_);
    for (;;) {
      const int64_t closeBy = closeBy_.load();
      const bool closing = closeBy != kNotClosing;
      const Clock::time_point until = closing ? std::min(own, At(closeBy)) : own;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd ready[2] = {{fd, POLLOUT, 0}, {closing ? -1 : closeFd_, POLLIN, 0}};
      const int woke = ::poll(ready, 2, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
      if (woke < 0 && errno != EINTR) return false;
      if ((ready[0].revents & POLLOUT) != 0) return true;
      if ((ready[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    }
  }

 private:
  int writeMs_;
  const int& closeFd_;  // made by Bind, before any write
  const std::atomic<int64_t>& closeBy_;
};

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The HTTP library reads a head line of at most this many bytes, its CR LF counted
// (its build's own limit, for the request line and for each field), and refuses a
// longer one; the server takes a head of up to its own limit in lines of any length.
constexpr size_t kLibraryLineLimit = 8192;

// The target of a request line too long for the library, moved aside for the request
// being answered on this thread (the library calls back on the thread it runs on).
thread_local const std::string* t_movedTarget = nullptr;

// Path and query of a target, read as the library reads them.
void ReadTarget(const std::string& target, std::string& path, httplib::Params& params) {
  size_t count = 0;
  httplib::detail::split(target.data(), target.data() + target.size(), '?',
                         [&](const char* b, const char* e) {
                           if (count == 0)
                             path = httplib::detail::decode_url(std::string(b, e), false);
                           if (count == 1 && e > b)
                             httplib::detail::parse_query_text(std::string(b, e), params);
                           ++count;
                         });
}

HttpExchange Exchange(const httplib::Request& request) {
  HttpExchange e;
  e.method = request.method;
  if (t_movedTarget != nullptr) {
    httplib::Params params;
    ReadTarget(*t_movedTarget, e.path, params);
    e.params.insert(params.begin(), params.end());
  } else {
    e.path = request.path;
    e.params.insert(request.params.begin(), request.params.end());
  }
  for (const auto& [name, value] : request.headers) {
    if (SameName(name, "Host")) e.hosts.push_back(value);
    if (SameName(name, "Origin")) e.origins.push_back(value);
  }
  e.body = request.body;
  return e;
}

void Fill(HttpReply&& reply, httplib::Response& response) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name.c_str(), value);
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

const char* StatusText(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 503:
      return "Service Unavailable";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    default:
      return "Error";
  }
}

// All of `data`, or false once the client has taken nothing within `bound`.
bool SendAll(int fd, const char* data, size_t size, const WriteBound& bound) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    if (!bound.AwaitWritable(fd)) return false;
  }
  return true;
}

void SocketName(int (*name)(int, sockaddr*, socklen_t*), int fd, std::string& ip, int& port) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  char text[INET_ADDRSTRLEN] = {};
  if (name(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr)
    return;
  ip = text;
  port = ntohs(address.sin_port);
}

// A question to the kernel's socket diagnostics about IPv4 TCP sockets in `states` (a
// bit each), with the netlink `flags` beside the request's own; every answer is waited
// for a tenth of a second at most.
class DiagQuestion {
 public:
  DiagQuestion(uint16_t flags, uint32_t states)
      : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
    ask_.header.nlmsg_len = sizeof ask_;
    ask_.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask_.header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
    ask_.request.sdiag_family = AF_INET;
    ask_.request.sdiag_protocol = IPPROTO_TCP;
    ask_.request.idiag_states = states;
    if (fd_ < 0) return;
    const timeval timeout{0, 100 * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~DiagQuestion() {
    if (fd_ >= 0) ::close(fd_);
  }
  DiagQuestion(const DiagQuestion&) = delete;
  DiagQuestion& operator=(const DiagQuestion&) = delete;

  bool Opened() const { return fd_ >= 0; }
  // The one socket asked about; none for a dump.
  inet_diag_sockid& Id() { return ask_.request.id; }
  // Whether the whole question went.
  bool Ask() {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd_, &ask_, sizeof ask_, 0, reinterpret_cast<sockaddr*>(&kernel),
                    sizeof kernel) == static_cast<ssize_t>(sizeof ask_);
  }
  ssize_t Answer(char* into, size_t size) { return ::recv(fd_, into, size, 0); }

 private:
  int fd_;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask_{};
};

// The user owning the client's end of a loopback connection, asked of the kernel's
// socket diagnostics by the end's addresses (one look-up, as `ss` makes; the text
// table in /proc walks every hash bucket, a millisecond and more each time);
// kUnknownUser when the kernel does not say.
int64_t PeerUser(int fd) {
  sockaddr_in local{};
  sockaddr_in peer{};
  socklen_t size = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) return kUnknownUser;
  size = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return kUnknownUser;
  DiagQuestion question(0, ~0u);
  if (!question.Opened()) return kUnknownUser;
  // The client's end: its own address first, ours as its remote.
  inet_diag_sockid& id = question.Id();
  id.idiag_sport = peer.sin_port;
  id.idiag_dport = local.sin_port;
  id.idiag_src[0] = peer.sin_addr.s_addr;
  id.idiag_dst[0] = local.sin_addr.s_addr;
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  int64_t user = kUnknownUser;
  alignas(nlmsghdr) char answer[1024];
  if (question.Ask()) {
    ssize_t n = question.Answer(answer, sizeof answer);
    for (auto* h = reinterpret_cast<nlmsghdr*>(answer); n > 0 && NLMSG_OK(h, n);
         h = NLMSG_NEXT(h, n)) {
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) break;  // an error, or the end
      if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        user = static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_uid;
        break;
      }
    }
  }
  return user;
}

// Whether a connection to the loopback listener at `port` is half made, the client's
// last packet of the handshake not yet in, as the kernel's socket diagnostics say;
// false when they do not say.
bool HalfMade(uint16_t port) {
  DiagQuestion question(NLM_F_DUMP, 1u << TCP_SYN_RECV);
  if (!question.Opened()) return false;
  bool half = false;
  bool done = !question.Ask();
  alignas(nlmsghdr) char answer[8192];
  while (!done && !half) {
    ssize_t n = question.Answer(answer, sizeof answer);
    if (n <= 0) break;
    for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, n); h = NLMSG_NEXT(h, n)) {
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) {
        done = true;  // the end, or an error
        break;
      }
      if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)) &&
          static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->id.idiag_sport == htons(port))
        half = true;
    }
  }
  return half;
}

// A whole request read from memory, its answer written to the client's socket.
class RequestStream final : public httplib::Stream {
 public:
  RequestStream(std::string_view request, int fd, const WriteBound& bound)
      : request_(request), fd_(fd), bound_(bound) {}

  bool is_readable() const override { return read_ < request_.size(); }
  bool is_writable() const override { return bound_.AwaitWritable(fd_); }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, request_.size() - read_);
    std::memcpy(ptr, request_.data() + read_, n);
    read_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (status_ == 0) {
      // The status line goes first and whole ("HTTP/1.1 200 OK\r\n").
      const std::string_view line(ptr, std::min<size_t>(size, 12));
      if (line.size() == 12 && line.starts_with("HTTP/1.1 "))
        status_ = std::atoi(std::string(line.substr(9)).c_str());
    }
    return SendAll(fd_, ptr, size, bound_) ? static_cast<ssize_t>(size) : -1;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    SocketName(::getpeername, fd_, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    SocketName(::getsockname, fd_, ip, port);
  }
  socket_t socket() const override { return fd_; }
  // Of the answer written; 0 before.
  int Status() const { return status_; }

 private:
  std::string_view request_;
  size_t read_ = 0;
  int fd_;
  const WriteBound& bound_;
  int status_ = 0;
};

// The HTTP library's reading and answering of one whole request, on the server's
// routes.
class Processor final : public httplib::Server {
 public:
  Processor(const HttpOptions& options, HttpRoutes routes) : routes_(std::move(routes)) {
    set_payload_max_length(options.bodyLimit);
    // Only what the Keep-Alive header tells the client: the listener keeps both.
    set_keep_alive_max_count(static_cast<size_t>(options.requestsPerConnection));
    set_keep_alive_timeout(options.idleMs / 1000);
    httplib::Headers headers;
    headers.insert(options.defaultHeaders.begin(), options.defaultHeaders.end());
    set_default_headers(std::move(headers));
    set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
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
    Get(routes_.streamPath, [this](const httplib::Request&, httplib::Response& response) {
      HttpReply refusal;
      auto pump = std::make_shared<HttpStreamPump>(routes_.openStream(refusal));
      if (!*pump) {
        Fill(std::move(refusal), response);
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
      Fill(std::move(reply), response);
    };
    Get(".*", answer);
    Post(".*", answer);
  }
  ~Processor() override { svr_sock_ = INVALID_SOCKET; }

  // Answers one whole request on `fd`; true when the connection may carry another.
  bool Answer(std::string_view request, int fd, bool last, const WriteBound& bound) {
    std::string fitted;
    std::string moved;
    const bool fit = FitHeadLines(request, kLibraryLineLimit, fitted, moved);
    RequestStream stream(fit ? std::string_view(fitted) : request, fd, bound);
    bool closed = false;
    t_movedTarget = moved.empty() ? nullptr : &moved;
    const bool written = process_request(stream, last, closed, {});
    t_movedTarget = nullptr;
    // A request the library could not read leaves nothing to trust after it.
    const int status = stream.Status();
    const bool unread = status == 400 || status == 414 || status == 431;
    return written && !closed && !last && !unread;
  }
  // The library ends its event streams once the server socket it knows is gone.
  void SetSocket(int fd) { svr_sock_ = fd; }
  // The close's answer to a connection without a whole request.
  HttpReply Closing() const {
    HttpReply reply;
    if (routes_.closing) routes_.closing(reply);
    return reply;
  }

 private:
  HttpRoutes routes_;
};

struct Connection {
  enum class Phase {
    kReading,    // for a whole request
    kReady,      // a whole request, until the client can take an answer
    kAnswering,  // on a pool thread
    kDraining,   // refused: dropping what still comes
  };

  Connection(int socket, int64_t owner, HttpFrameLimits limits, Clock::time_point now)
      : fd(socket), user(owner), framer(limits), since(now) {}

  int fd;
  int64_t user;
  std::string in;
  HttpRequestFramer framer;
  Phase phase = Phase::kReading;
  // Connected or last answered (nothing read yet), the request's first byte, or refused.
  Clock::time_point since;
  bool continued = false;
  int answered = 0;
};

class Listener final : public HttpListener {
 public:
  Listener(const HttpOptions& options, HttpRoutes routes)
      : options_(options),
        processor_(options, std::move(routes)),
        bound_(options.writeMs, closeFd_, closeBy_) {}
  ~Listener() override {
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (closeFd_ >= 0) ::close(closeFd_);
  }

  int Bind(const char* host) override;
  void Listen() override;
  bool Listening() const override { return listening_; }
  void Stop() override {
    int64_t open = kNotClosing;
    closeBy_.compare_exchange_strong(
        open, Ns(Clock::now() + std::chrono::milliseconds(options_.closeMs)));
    stopping_ = true;
    processor_.SetSocket(INVALID_SOCKET);
    Wake();
    // Never read: it wakes every write waiting now or later.
    const uint64_t one = 1;
    if (closeFd_ >= 0) (void)!::write(closeFd_, &one, sizeof one);
  }

 private:
  void Wake() {
    const uint64_t one = 1;
    if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
  }
  Clock::time_point CloseBy() const { return At(closeBy_.load()); }
  // One wait for the sockets and what they bring; `closing` once Stop came. False when
  // the sockets cannot be waited for.
  bool Turn(bool closing);
  void CloseDown();
  // Lets no connection in from now on and takes in those waiting.
  void ShutOut(Clock::time_point now);
  Clock::time_point Deadline(const Connection& c, bool closing) const;
  void Expire(Clock::time_point now, bool closing);
  void Accept(Clock::time_point now, int most);
  bool MakeRoom(int64_t user);
  // Closes the connection that has waited longest for a whole request among those
  // `counted`; false when every one is being answered.
  template <typename Counted>
  bool Evict(Counted counted);
  void Read(Connection& c, Clock::time_point now);
  void Drain(Connection& c);
  void Framed(Connection& c, Clock::time_point now);
  // Answers with `reply`'s status and headers alone, then drains.
  void Refuse(Connection& c, const HttpReply& reply, Clock::time_point now);
  void Refuse(Connection& c, int status, Clock::time_point now);
  // No more is sent; what still comes is dropped until the client closes.
  void Linger(Connection& c, Clock::time_point now);
  void Hand(Connection& c);
  void AnswerOn(Connection* c);  // a pool thread
  void TakeAnswered(Clock::time_point now);
  void Close(Connection* c);

  HttpOptions options_;
  Processor processor_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  int wakeFd_ = -1;
  int closeFd_ = -1;  // readable from Stop on
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listening_{false};
  std::atomic<int64_t> closeBy_{kNotClosing};  // the close's end (Ns), from Stop
  WriteBound bound_;
  Clock::time_point acceptFrom_{};
  std::unique_ptr<httplib::ThreadPool> pool_;
  std::vector<std::unique_ptr<Connection>> connections_;  // the loop's thread only
  std::mutex answeredLock_;
  std::vector<std::pair<Connection*, bool>> answered_;  // and whether it stays open
};

int Listener::Bind(const char* host) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (::inet_pton(AF_INET, host, &address.sin_addr) != 1) return 0;
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  closeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  socklen_t size = sizeof address;
  if (listenFd_ < 0 || wakeFd_ < 0 || closeFd_ < 0 ||
      ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, SOMAXCONN) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return 0;
  processor_.SetSocket(listenFd_);
  port_ = ntohs(address.sin_port);
  return port_;
}

void Listener::Listen() {
  pool_ = std::make_unique<httplib::ThreadPool>(static_cast<size_t>(options_.threads));
  listening_ = true;
  while (!stopping_ && Turn(false)) {
  }
  CloseDown();
  listening_ = false;
}

bool Listener::Turn(bool closing) {
  Clock::time_point now = Clock::now();
  Expire(now, closing);
  std::vector<pollfd> fds{{wakeFd_, POLLIN, 0},
                          {!closing && now >= acceptFrom_ ? listenFd_ : -1, POLLIN, 0}};
  std::vector<Connection*> polled;
  Clock::time_point next = now + std::chrono::seconds(1);
  if (now < acceptFrom_) next = std::min(next, acceptFrom_);
  if (closing) next = std::min(next, CloseBy());
  for (const auto& owned : connections_) {
    Connection& c = *owned;
    if (c.phase == Connection::Phase::kAnswering) continue;
    fds.push_back(
        {c.fd, static_cast<short>(c.phase == Connection::Phase::kReady ? POLLOUT : POLLIN), 0});
    polled.push_back(&c);
    next = std::min(next, Deadline(c, closing));
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
  if (::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<int64_t>(wait, 0, 1000))) < 0 &&
      errno != EINTR)
    return false;
  now = Clock::now();
  if (fds[0].revents != 0) {
    uint64_t count = 0;
    (void)!::read(wakeFd_, &count, sizeof count);
    TakeAnswered(now);
  }
  for (size_t i = 0; i < polled.size(); ++i) {
    Connection& c = *polled[i];
    const short events = fds[i + 2].revents;
    if (events == 0) continue;
    switch (c.phase) {
      case Connection::Phase::kReading:
        Read(c, now);
        break;
      case Connection::Phase::kDraining:
        Drain(c);
        break;
      case Connection::Phase::kReady:
        if ((events & POLLOUT) != 0) {
          Hand(c);
        } else {
          Close(&c);
        }
        break;
      case Connection::Phase::kAnswering:
        break;
    }
  }
  // Last: making room closes connections the loop above may still have looked at.
  if ((fds[1].revents & POLLIN) != 0) Accept(now, kAcceptsPerWake);
  return true;
}

void Listener::CloseDown() {
  ShutOut(Clock::now());
  // The server answers as a stopped one does (the library sees its socket gone; the
  // routes know the run has ended).
  while (!connections_.empty() && Clock::now() < CloseBy() && Turn(true)) {
  }
  // The answers still being written end with the close's bound.
  pool_->shutdown();
  TakeAnswered(Clock::now());
  while (!connections_.empty()) Close(connections_.back().get());
}

void Listener::ShutOut(Clock::time_point now) {
  // The socket's close resets every connection the kernel made that was not yet taken
  // in. From here on a client's first packet no longer reaches the socket: the client
  // asks again a second later and finds the port closed. The connections made by then
  // are taken in, and so are those whose last packet of the handshake is still on its
  // way (the packets after the first pass), before the socket goes.
  static sock_filter dropFirstPackets[] = {
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 13),  // the TCP flags
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x12),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x02, 0, 1),  // SYN without ACK
      BPF_STMT(BPF_RET | BPF_K, 0),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(dropFirstPackets)),
                          dropFirstPackets};
  const bool sealed =
      ::setsockopt(listenFd_, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0;
  // A handshake that never ends (a client gone) is waited for no longer than this.
  const Clock::time_point until = now + std::chrono::milliseconds(options_.closeMs / 4);
  while (now >= acceptFrom_) {
    Accept(now, INT_MAX);
    if (!sealed || !HalfMade(port_)) {
      // One that ended its handshake since the last accept.
      Accept(now, INT_MAX);
      break;
    }
    now = Clock::now();
    if (now >= until) break;
    pollfd made{listenFd_, POLLIN, 0};
    (void)::poll(&made, 1, 1);
  }
  ::close(listenFd_);
  listenFd_ = -1;
}

Clock::time_point Listener::Deadline(const Connection& c, bool closing) const {
  using std::chrono::milliseconds;
  Clock::time_point own = Clock::time_point::max();
  switch (c.phase) {
    case Connection::Phase::kReading:
      // Closing, a connection whose request has not begun is told at once unless it
      // was made or answered lately: its request may be on its way. Whatever it sent,
      // it is told while the close leaves it time to read that.
      own = c.since + milliseconds(!c.in.empty() ? options_.requestMs
                                   : closing     ? options_.closeMs / 2
                                                 : options_.idleMs);
      if (closing) own = std::min(own, CloseBy() - milliseconds(options_.closeMs / 4));
      break;
    case Connection::Phase::kReady:
      own = c.since + milliseconds(options_.requestMs);
      break;
    case Connection::Phase::kDraining:
      own = c.since + kDrainTime;
      break;
    case Connection::Phase::kAnswering:
      break;
  }
  return closing ? std::min(own, CloseBy()) : own;
}

void Listener::Expire(Clock::time_point now, bool closing) {
  std::vector<Connection*> late;
  for (const auto& c : connections_)
    if (now >= Deadline(*c, closing)) late.push_back(c.get());
  for (Connection* c : late) {
    if (c->phase == Connection::Phase::kReading && closing) {
      // Asked nothing: it ends as a kept connection does. Asked in part: told.
      if (c->in.empty()) {
        Linger(*c, now);
      } else {
        Refuse(*c, processor_.Closing(), now);
      }
    } else if (c->phase == Connection::Phase::kReading && !c->in.empty()) {
      Refuse(*c, 408, now);
    } else {
      Close(c);
    }
  }
}

void Listener::Accept(Clock::time_point now, int most) {
  for (int i = 0; i < most; ++i) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        acceptFrom_ = now + kAcceptPause;
      return;
    }
    const int64_t user = PeerUser(fd);
    // The token keeps others' requests out; this keeps their connections out too.
    if ((user != kUnknownUser && user != static_cast<int64_t>(::geteuid())) || !MakeRoom(user)) {
      ::close(fd);
      continue;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    connections_.push_back(std::make_unique<Connection>(
        fd, user, HttpFrameLimits{options_.headLimit, options_.bodyLimit}, now));
  }
}

bool Listener::MakeRoom(int64_t user) {
  const auto same = [user](const Connection& c) { return c.user == user; };
  const auto mine = std::count_if(connections_.begin(), connections_.end(),
                                  [&](const auto& c) { return same(*c); });
  if (mine >= options_.connectionsPerClient && !Evict(same)) return false;
  if (static_cast<int>(connections_.size()) >= options_.connections &&
      !Evict([](const Connection&) { return true; }))
    return false;
  return true;
}

template <typename Counted>
bool Listener::Evict(Counted counted) {
  // Refused ones first: they only wait to close.
  Connection* oldest = nullptr;
  const auto rank = [](const Connection& c) {
    return std::make_pair(c.phase != Connection::Phase::kDraining, c.since);
  };
  for (const auto& owned : connections_) {
    Connection& c = *owned;
    if (c.phase == Connection::Phase::kAnswering || !counted(c)) continue;
    if (oldest == nullptr || rank(c) < rank(*oldest)) oldest = &c;
  }
  if (oldest == nullptr) return false;
  Close(oldest);
  return true;
}

void Listener::Read(Connection& c, Clock::time_point now) {
  char buffer[kReadPiece];
  const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    Close(&c);
    return;
  }
  if (c.in.empty()) c.since = now;
  c.in.append(buffer, static_cast<size_t>(n));
  Framed(c, now);
}

void Listener::Drain(Connection& c) {
  char buffer[kReadPiece];
  const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) Close(&c);
}

void Listener::Framed(Connection& c, Clock::time_point now) {
  switch (c.framer.Scan(c.in)) {
    case HttpRequestFramer::State::kComplete:
      c.phase = Connection::Phase::kReady;
      break;
    case HttpRequestFramer::State::kRefused:
      Refuse(c, c.framer.Refusal(), now);
      break;
    case HttpRequestFramer::State::kBody:
      if (c.framer.AwaitsContinue() && !c.continued) {
        // The library says it again before its answer; a client takes any number.
        static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        (void)::send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        c.continued = true;
      }
      break;
    case HttpRequestFramer::State::kHead:
      break;
  }
}

void Listener::Refuse(Connection& c, const HttpReply& reply, Clock::time_point now) {
  std::string head =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + StatusText(reply.status) + "\r\n";
  for (const auto& [name, value] : options_.defaultHeaders) head += name + ": " + value + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: 0\r\nConnection: close\r\n\r\n";
  // A client that does not take this much is not waited for.
  (void)::send(c.fd, head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  Linger(c, now);
}

void Listener::Refuse(Connection& c, int status, Clock::time_point now) {
  HttpReply reply;
  reply.status = status;
  Refuse(c, reply, now);
}

void Listener::Linger(Connection& c, Clock::time_point now) {
  ::shutdown(c.fd, SHUT_WR);
  std::string().swap(c.in);
  c.phase = Connection::Phase::kDraining;
  c.since = now;
}

void Listener::Hand(Connection& c) {
  c.phase = Connection::Phase::kAnswering;
  Connection* answering = &c;
  pool_->enqueue([this, answering] { AnswerOn(answering); });
}

void Listener::AnswerOn(Connection* c) {
  const size_t length = c->framer.Length();
  const bool last = stopping_ || c->answered + 1 >= options_.requestsPerConnection;
  const bool keep =
      processor_.Answer(std::string_view(c->in).substr(0, length), c->fd, last, bound_);
  c->in.erase(0, length);
  c->framer.Reset();
  c->continued = false;
  ++c->answered;
  {
    std::lock_guard<std::mutex> lock(answeredLock_);
    answered_.emplace_back(c, keep);
  }
  Wake();
}

void Listener::TakeAnswered(Clock::time_point now) {
  std::vector<std::pair<Connection*, bool>> answered;
  {
    std::lock_guard<std::mutex> lock(answeredLock_);
    answered.swap(answered_);
  }
  for (const auto& [c, keep] : answered) {
    if (!keep) {
      // Closing, the client reads its answer to the end before the connection goes.
      if (stopping_) {
        Linger(*c, now);
      } else {
        Close(c);
      }
      continue;
    }
    // An answer that told the client to go on (it began before the stop) is followed by
    // the next request's, the ended one, when the close comes.
    c->phase = Connection::Phase::kReading;
    c->since = now;
    // A request sent behind the last one.
    if (!c->in.empty()) Framed(*c, now);
  }
}

void Listener::Close(Connection* c) {
  ::close(c->fd);
  const auto found = std::find_if(connections_.begin(), connections_.end(),
                                  [c](const auto& owned) { return owned.get() == c; });
  if (found == connections_.end()) return;
  std::swap(*found, connections_.back());
  connections_.pop_back();
}

}  // namespace
}  // namespace platform

extern "C" __attribute__((visibility("default"))) platform::HttpListener* zorna_new_http_listener(
    const platform::HttpOptions& options, platform::HttpRoutes routes) {
  return new platform::Listener(options, std::move(routes));
}
