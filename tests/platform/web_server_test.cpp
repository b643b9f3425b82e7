// The debugger's loopback server, driven over real sockets: its refusals, its
// headers, its URL file, and that the main thread answers (or a 503 does).
#include "platform/web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using platform::CWebServer;
using platform::WebRequest;
using platform::WebResponse;

// The handler runs inside ServeQueued, so last_ is written by the same thread that later reads it
// in the assertions and needs no lock. Each test gets its own started server, hence its own port
// and token.
class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler answers 200 to whatever reaches it, so any other status a test sees was produced
    // by the server itself.
    ASSERT_TRUE(server_.Start([this](const WebRequest& request) {
      last_ = request;
      return WebResponse{200, "application/json", "{\"ok\":true}"};
    }));
  }

  std::string Port() const { return std::to_string(server_.Port()); }
  // Starts with "?", so further parameters are appended with "&", as in Query() + "&a=b%20c".
  std::string Query() const { return "?token=" + server_.Token(); }

  // Runs `call` on a client thread while this (the main) thread pumps.
  template <class F>
  auto WhileServing(F call) {
    // The async policy matters: a deferred call would never become ready, and the loop below would
    // spin forever.
    auto answer = std::async(std::launch::async, call);
    // The 1 ms wait paces the pump and also ends the loop soon after the client has its answer.
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      server_.ServeQueued();
    return answer.get();
  }

  httplib::Result Get(const std::string& target, const httplib::Headers& headers = {}) {
    // Capturing by reference works because WhileServing returns only once the client call has
    // finished.
    return WhileServing([&] {
      httplib::Client client("127.0.0.1", server_.Port());
      return client.Get(target.c_str(), headers);
    });
  }

  CWebServer server_;
  WebRequest last_;
};

// Sends raw bytes and returns whatever comes back until the server closes, 2 s pass
// without a byte, or the answer holds `enough`.
std::string RawExchange(uint16_t port, const std::string& bytes, bool halfClose,
                        std::string_view enough = {}) {
  // A plain socket lets tests send malformed or partial requests that httplib's client would not
  // produce.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "connect failed";
  }
  // The timeout applies to each recv, not to the whole exchange, so a peer that keeps sending can
  // hold this longer than 2 s.
  timeval timeout{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // The server may close before all bytes are out. MSG_NOSIGNAL turns that into an error return
  // instead of a SIGPIPE that would kill the test process, and the result is ignored because a
  // cut-off send is an expected outcome.
  if (!bytes.empty()) (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // Closes only the sending side: the server sees end of input while its answer can still be read
  // here.
  if (halfClose) ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[4096];
  // recv gives 0 on close and -1 on timeout or reset. Either ends the loop, and what arrived
  // before is kept.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    answer.append(buffer, static_cast<size_t>(n));
    // Searches everything received so far, not just the last chunk, so a marker split across two
    // reads is still found.
    if (!enough.empty() && answer.find(enough) != std::string::npos) break;
  }
  ::close(fd);
  return answer;
}

TEST(WebToken, IsNewLowercaseHexAndComparedWhole) {
  const std::string a = platform::NewWebToken();
  const std::string b = platform::NewWebToken();
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(platform::TokensEqual(a, a));
  std::string last = a;
  // Picks a digit that surely differs: a final '0' becomes '1', anything else becomes '0'. The
  // result shares 31 characters with the token, which catches a comparison that stops early.
  last.back() = last.back() == '0' ? '1' : '0';
  // Covers an unrelated token, a late mismatch, a 31-character prefix, a 33-character extension
  // and the empty string.
  for (const std::string& other : {b, last, a.substr(0, 31), a + "0", std::string()})
    EXPECT_FALSE(platform::TokensEqual(a, other)) << other;
}

TEST_F(WebServerTest, RefusesWhatDoesNotCarryTheTokenOrComesFromElsewhere) {
  const std::string port = Port();
  const std::string token = server_.Token();
  std::string wrong = token;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  struct Case {
    const char* what;
    std::string target;
    httplib::Headers headers;
  };
  // Apart from the token cases, each row carries the right token and spoils one header, so the 403
  // can only come from the Host or Origin check.
  const Case cases[] = {
      {"no token", "/", {}},
      {"wrong token", "/?token=" + wrong, {}},
      {"upper-case token",
       "/?token=" +
           [&] {
             std::string t = token;
             for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return t;
           }(),
       {}},
      {"a second, wrong token", "/?token=" + token + "&token=" + wrong, {}},
      {"foreign host", "/?token=" + token, {{"Host", "evil.example:" + port}}},
      {"host on another port", "/?token=" + token, {{"Host", "127.0.0.1:1"}}},
      {"foreign origin", "/?token=" + token, {{"Origin", "http://evil.example"}}},
      {"https origin", "/?token=" + token, {{"Origin", "https://127.0.0.1:" + port}}},
      {"null origin", "/?token=" + token, {{"Origin", "null"}}},
      {"events without token", "/api/events", {}},
  };
  for (const Case& c : cases) {
    auto answer = Get(c.target, c.headers);
    // An empty result means no response arrived at all; it must be ruled out before the
    // dereferences below.
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, 403) << c.what;
    EXPECT_EQ(answer->body, "") << c.what;
    EXPECT_FALSE(answer->has_header("Access-Control-Allow-Origin")) << c.what;
  }
  // Its own pages, by either name.
  for (const httplib::Headers& headers :
       {httplib::Headers{{"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}},
        httplib::Headers{{"Origin", "http://127.0.0.1:" + port}}}) {
    auto answer = Get("/api/x/state" + Query() + "&a=b%20c", headers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  }
  // These look at the second request of the loop. The token is stripped before the handler sees
  // the query, and "b%20c" arrives decoded.
  EXPECT_EQ(last_.path, "/api/x/state");
  EXPECT_EQ(last_.query.count("token"), 0u);
  EXPECT_EQ(last_.query["a"], "b c");
}

TEST_F(WebServerTest, EveryAnswerCarriesTheSameHeadersAndNoCors) {
  // The limit is inclusive: a body of exactly kWebBodyLimit bytes passes and one byte more gets
  // 413.
  const std::string big(platform::kWebBodyLimit + 1, 'x');
  const std::string exact(platform::kWebBodyLimit, 'x');
  auto post = [&](const std::string& body) {
    return WhileServing([&] {
      httplib::Client client("127.0.0.1", server_.Port());
      return client.Post(("/api/x/open" + Query()).c_str(),
                         httplib::Headers{{"Origin", "http://127.0.0.1:" + Port()}}, body,
                         "text/plain");
    });
  };
  auto ok = Get("/" + Query(), {{"Origin", "http://127.0.0.1:" + Port()},
                                {"Accept-Encoding", "gzip, deflate, br"}});
  auto refused = Get("/");
  // The oversized post goes first, so last_.body below belongs to the one that fits.
  auto tooBig = post(big);
  auto justFits = post(exact);
  ASSERT_TRUE(ok && refused && tooBig && justFits);
  EXPECT_EQ(tooBig->status, 413);
  EXPECT_EQ(justFits->status, 200);
  EXPECT_EQ(last_.body.size(), exact.size());
  for (const httplib::Result* answer : {&ok, &refused, &tooBig, &justFits}) {
    const httplib::Response& r = **answer;
    EXPECT_EQ(r.get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(r.get_header_value("Referrer-Policy"), "no-referrer");
    // Offered gzip and brotli, loopback answers still go as they are.
    EXPECT_FALSE(r.has_header("Content-Encoding"));
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
    EXPECT_EQ(r.get_header_value("Content-Security-Policy").rfind("default-src 'self'", 0), 0u);
    for (const auto& [name, value] : r.headers)
      EXPECT_EQ(name.rfind("Access-Control-", 0), std::string::npos) << name;
  }
}

TEST_F(WebServerTest, UrlFileIsPrivateAndGoesWithTheServer) {
  const std::string path = server_.UrlFilePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(std::filesystem::path(path).filename().string(),
            "debugger-" + std::to_string(::getpid()) + ".url");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file-type bits of st_mode, leaving owner read and write only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "http://127.0.0.1:" + Port() + "/?token=" + server_.Token() + "\n");
  // Stop itself must remove the file, since the fixture's server object still exists at the check
  // below.
  server_.Stop();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WebServerTest, ListensOnLoopbackOnly) {
  char port[8];
  // Matches the port format in /proc/net/tcp: port 8080 gives ":1F90", five characters plus the
  // terminator.
  std::snprintf(port, sizeof port, ":%04X", server_.Port());
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  int listening = 0;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // State 0A is a listening socket. The table's heading line is skipped too, as its fourth field
    // is not 0A.
    if (state != "0A" || local.size() < 5 || local.substr(local.size() - 5) != port) continue;
    ++listening;
    EXPECT_EQ(local.substr(0, 8), "0100007F");
  }
  EXPECT_EQ(listening, 1);
  std::ifstream tcp6("/proc/net/tcp6");
  while (std::getline(tcp6, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    EXPECT_FALSE(state == "0A" && local.size() >= 5 && local.substr(local.size() - 5) == port);
  }
}

TEST_F(WebServerTest, UnservedRequestGets503AndTheQueueGoesOn) {
  httplib::Client client("127.0.0.1", server_.Port());
  // The client has to outwait the server's own limit, or it would give up before the 503 arrives.
  client.set_read_timeout(10, 0);
  const auto start = std::chrono::steady_clock::now();
  // The call blocks the main thread, the only one that pumps, so the request stays queued until
  // the server gives up on it.
  auto unserved = client.Get(("/" + Query()).c_str());  // nobody pumps
  ASSERT_TRUE(unserved);
  EXPECT_EQ(unserved->status, 503);
  EXPECT_EQ(unserved->get_header_value("Retry-After"), "1");  // never started: safe to resend
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(platform::kWebUnservedLimitMs));
  // The dropped request is never handled late; the next one is.
  last_ = {};
  // With last_ cleared, a path that is still empty after pumping proves the expired request did
  // not reach the handler.
  server_.ServeQueued();
  EXPECT_EQ(last_.path, "");
  auto served = Get("/later" + Query());
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(last_.path, "/later");
}

TEST_F(WebServerTest, BadClientsGetAStatusAndNeverHoldTheOthers) {
  const uint16_t port = server_.Port();
  const std::string host = "Host: 127.0.0.1:" + Port() + "\r\n";
  // Clients that stay connected while sending nothing, or half a request.
  std::vector<std::future<std::string>> idle;
  // Each client sends an unfinished request line and then waits in recv, keeping its connection
  // open while the cases below run.
  for (int i = 0; i < 4; ++i)
    idle.push_back(
        std::async(std::launch::async, [port, host] { return RawExchange(port, "GET /", false); }));
  struct Case {
    const char* what;
    std::string bytes;
    bool halfClose;
    const char* status;  // null: the server may just close
  };
  const Case cases[] = {
      {"garbage", "\x01\x02 nonsense\r\n\r\n", false, "HTTP/1.1 400"},
      {"no version", "GET /\r\n\r\n", false, "HTTP/1.1 400"},
      {"huge header", "GET / HTTP/1.1\r\n" + host + "X: " + std::string(20000, 'a') + "\r\n\r\n",
       false, nullptr},
      {"body longer than said",
       "POST /?token=" + server_.Token() + " HTTP/1.1\r\n" + host +
           "Content-Length: 999999999\r\n\r\nabc",
       false, nullptr},
      {"half-closed mid-header", "GET / HTTP/1.1\r\nHo", true, nullptr},
      {"half-closed before the body",
       "POST /?token=" + server_.Token() + " HTTP/1.1\r\n" + host + "Content-Length: 10\r\n\r\nab",
       true, nullptr},
  };
  for (const Case& c : cases) {
    const std::string answer =
        WhileServing([&] { return RawExchange(port, c.bytes, c.halfClose); });
    // Rows without a status require only that the exchange ends and that the request after the
    // loop is still answered.
    if (c.status != nullptr) {
      EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.what << ": " << answer;
    }
  }
  auto fine = Get("/after" + Query());
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->status, 200);
  for (auto& f : idle) f.wait();
}

TEST_F(WebServerTest, EventStreamCarriesPostedEvents) {
  const uint16_t port = server_.Port();
  // The marker is the end of the second event, so the client returns once both have arrived
  // instead of waiting out 2 s of silence.
  auto stream = std::async(std::launch::async, [&] {
    return RawExchange(
        port, "GET /api/events" + Query() + " HTTP/1.1\r\nHost: 127.0.0.1:" + Port() + "\r\n\r\n",
        false, "data: two lines\n\n");
  });
  // Gives the client time to connect and open the stream before anything is posted.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server_.PostEvent("dplogviewer");
  // A raw newline would end the data line in the event-stream format, so the event is expected to
  // arrive with a space in its place.
  server_.PostEvent("two\nlines");
  // Nothing calls ServeQueued in this test: the stream is opened and fed without the main thread
  // pumping.
  const std::string answer = stream.get();
  EXPECT_NE(answer.find("text/event-stream"), std::string::npos) << answer;
  EXPECT_NE(answer.find("data: dplogviewer\n\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("data: two lines\n\n"), std::string::npos) << answer;
}

}  // namespace
