// The debugger's loopback server, driven over real sockets: its refusals, its
// headers, its URL file, and that the main thread answers (or a 503 does).
#include "platform/web/web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/backend.h"
#include "platform/process/instance_lock.h"
#include "platform/process/launcher.h"
#include "tests/support/waiting.h"

namespace {

using platform::CWebServer;
using platform::WebRequest;
using platform::WebResponse;

class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start([this](const WebRequest& request) {
      last_ = request;
      return WebResponse{200, "application/json", "{\"ok\":true}"};
    }));
  }

  std::string Port() const { return std::to_string(server_.Port()); }
  std::string Query() const { return "?token=" + server_.Token(); }

  // Runs `call` on a client thread while this (the main) thread pumps.
  template <class F>
  auto WhileServing(F call) {
    auto answer = std::async(std::launch::async, call);
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      server_.ServeQueued();
    return answer.get();
  }

  httplib::Result Get(const std::string& target, const httplib::Headers& headers = {}) {
    return WhileServing([&] {
      httplib::Client client("127.0.0.1", server_.Port());
      return client.Get(target.c_str(), headers);
    });
  }

  CWebServer server_;
  WebRequest last_;
};

// Connects to the loopback listener at `port`; -1 with errno set when it cannot.
int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Connects, every read waiting past the server's own bounds (a request's 2 s, an idle
// connection's 5 s), which end every exchange here: a busy machine's slow answer is
// still read whole. -1 with errno set when it cannot.
int ConnectOrRefused(uint16_t port) {
  const int fd = Connect(port);
  if (fd < 0) return -1;
  timeval timeout{testsupport::kEventLimit.count(), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

// Sends raw bytes and returns whatever comes back until the server closes, the
// events' bound passes without a byte, or the answer holds `enough`.
std::string RawExchange(uint16_t port, const std::string& bytes, bool halfClose,
                        std::string_view enough = {}) {
  const int fd = ConnectOrRefused(port);
  if (fd < 0) return "connect failed";
  if (!bytes.empty()) (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (halfClose) ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    answer.append(buffer, static_cast<size_t>(n));
    if (!enough.empty() && answer.find(enough) != std::string::npos) break;
  }
  ::close(fd);
  return answer;
}

// This process's resident memory (`field` VmRSS) or its peak (VmHWM), in KiB.
long ResidentKiB(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  return -1;
}

// Makes the peak resident size the present one.
bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

// `body` as chunks of at most `piece` bytes, with the last chunk.
std::string Chunked(const std::string& body, size_t piece) {
  std::string out;
  char size[32];
  for (size_t at = 0; at < body.size(); at += piece) {
    const size_t n = std::min(piece, body.size() - at);
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    out += size;
    out.append(body, at, n);
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

TEST(WebToken, IsNewLowercaseHexAndComparedWhole) {
  const std::string a = platform::NewWebToken();
  const std::string b = platform::NewWebToken();
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(platform::TokensEqual(a, a));
  std::string last = a;
  last.back() = last.back() == '0' ? '1' : '0';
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
  EXPECT_EQ(last_.path, "/api/x/state");
  EXPECT_EQ(last_.query.count("token"), 0u);
  EXPECT_EQ(last_.query["a"], "b c");
}

TEST_F(WebServerTest, EveryAnswerCarriesTheSameHeadersAndNoCors) {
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
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "http://127.0.0.1:" + Port() + "/?token=" + server_.Token() + "\n");
  server_.Stop();
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A page opens through a private file that leads on to its address: the opener,
// and whatever it starts, is given the file's path, and no command line on the
// machine holds the token. The file goes with the server.
TEST_F(WebServerTest, OpensPagesThroughAPrivateFileSoNoCommandLineHoldsTheToken) {
  namespace fs = std::filesystem;
  const fs::path bin = fs::temp_directory_path() / ("zorna-opener-" + std::to_string(::getpid()));
  fs::remove_all(bin);
  fs::create_directories(bin);
  const std::string argv = (bin / "argv").string();
  const std::string go = (bin / "go").string();
  const std::string left = (bin / "left").string();
  {
    // Records its arguments and its own command line, waits to be let go, and says
    // when it leaves (it holds the test's output open until then).
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\n"
           << "printf '%s\\n' \"$#\" \"$@\" > '" << argv << ".part'\n"
           << "tr '\\000' '\\n' < /proc/$$/cmdline > '" << (bin / "cmdline").string() << "'\n"
           << "mv '" << argv << ".part' '" << argv << "'\n"
           << "for i in $(seq 6000); do [ -e '" << go << "' ] && break; sleep 0.05; done\n"
           << ": > '" << left << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  const std::string path = oldPath != nullptr ? oldPath : "/usr/bin:/bin";
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  const bool headless = platform::IsHeadless();
  platform::SelectHeadless(false);
  const bool opened = server_.OpenPage("/dplogviewer/");
  platform::SelectHeadless(headless);
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(testsupport::Await([&] { return fs::exists(argv); })) << "the opener did not run";

  const std::string& token = server_.Token();
  auto read = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  int scanned = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    ++scanned;
    EXPECT_EQ(read(entry.path() / "cmdline").find(token), std::string::npos) << "process " << name;
  }
  EXPECT_GT(scanned, 1);
  std::ofstream(go).put('\n');
  EXPECT_TRUE(testsupport::Await([&] { return fs::exists(left); })) << "the opener stays";

  const std::string page = server_.PageFilePath("/dplogviewer/");
  EXPECT_EQ(fs::path(page).parent_path(), fs::path(server_.UrlFilePath()).parent_path());
  EXPECT_EQ(read(argv), "1\n" + page + "\n");
  const std::string cmdline = read(bin / "cmdline");
  EXPECT_NE(cmdline.find(page), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find(token), std::string::npos) << cmdline;
  struct stat st {};
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string url = server_.Url("/dplogviewer/");
  EXPECT_NE(read(page).find("http-equiv=\"refresh\" content=\"0; url=" + url + "\""),
            std::string::npos)
      << read(page);

  // Headless, the record is the page's address.
  platform::TakeLaunchRecords();
  EXPECT_TRUE(server_.OpenPage("/"));
  EXPECT_EQ(platform::TakeLaunchRecords(), std::vector<std::string>{server_.Url("/")});
  EXPECT_FALSE(server_.OpenPage("/Upper/"));
  EXPECT_FALSE(server_.OpenPage("/a?b/"));
  server_.Stop();
  EXPECT_FALSE(fs::exists(page));
  EXPECT_FALSE(fs::exists(server_.PageFilePath("/")));
  fs::remove_all(bin);
}

// A PID that named a process of this test and names none now.
pid_t EndedPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// The files of ended runs go as a server starts; a live run's, this process's, a link
// (and what it leads to), another user's file, a folder and other names stay.
TEST(WebStaleFiles, OnlyEndedRunsOwnFilesGo) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("zorna-stale-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
  const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string keptRuntime = oldRuntime != nullptr ? oldRuntime : "";
  ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  const std::string folder = platform::PrivateRuntimeFolder();
  ASSERT_EQ(fs::path(folder), root / "run" / "zornarun");
  const fs::path dir(folder);
  const std::string ended = std::to_string(EndedPid());
  const std::string live = std::to_string(::getppid());
  const std::string self = std::to_string(::getpid());
  const auto write = [&](const std::string& name) { std::ofstream(dir / name) << "x"; };
  const std::vector<std::string> gone = {
      "debugger-" + ended + ".url", "debugger-" + ended + "-dpanalysis.html",
      "debugger-" + ended + "-index.html", ".debugger-" + ended + ".url.Ab12Cd",
      ".debugger-" + ended + "-wendle.html.zzzzzz"};
  std::vector<std::string> kept = {"debugger-" + live + ".url",
                                   "debugger-" + live + "-dpparts.html",
                                   "debugger-" + self + "-dpsound.html",
                                   "debugger-" + ended + ".URL",
                                   "debugger-" + ended + "-Upper.html",
                                   "debugger-" + ended + "-.html",
                                   "debugger-0.url",
                                   "debugger-" + ended + "x.url",
                                   "debugger-.url",
                                   ".debugger-" + ended + ".url.abc",
                                   "zornarun.lock",
                                   "debugger-99999999999.url"};
  for (const std::string& name : gone) write(name);
  for (const std::string& name : kept) write(name);
  // A link named as an ended run's file, to a file outside that must stay whole.
  const fs::path outside = root / "outside.txt";
  std::ofstream(outside) << "keep";
  const std::string link = "debugger-" + ended + "-dpvariable.html";
  fs::create_symlink(outside, dir / link);
  const std::string dangling = "debugger-" + ended + "-dplogviewer.html";
  fs::create_symlink(root / "nothing", dir / dangling);
  const std::string folderNamed = ".debugger-" + ended + ".url.Folder";
  fs::create_directory(dir / folderNamed);
  // Another user's file, where this user may give one away.
  const std::string foreign = "debugger-" + ended + "-foreign.html";
  write(foreign);
  const bool given = ::chown((dir / foreign).c_str(), 65534, 65534) == 0;
  if (!given) fs::remove(dir / foreign);
  kept.insert(kept.end(), {link, dangling, folderNamed});
  if (given) kept.push_back(foreign);

  {
    CWebServer server;
    ASSERT_TRUE(server.Start([](const WebRequest&) { return WebResponse{}; }));
    for (const std::string& name : gone) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const std::string& name : kept)
      EXPECT_TRUE(fs::symlink_status(dir / name).type() != fs::file_type::not_found) << name;
    EXPECT_TRUE(fs::is_symlink(dir / link));
    std::ifstream in(outside);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
    EXPECT_TRUE(fs::exists(server.UrlFilePath()));
    ASSERT_TRUE(server.OpenPage("/dpanalysis/"));
    EXPECT_TRUE(fs::exists(server.PageFilePath("/dpanalysis/")));
  }
  // Stopped: its own files go with it; the others stay as they were.
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(std::find(kept.begin(), kept.end(), name), kept.end()) << name;
  }
  // Called again, nothing more goes.
  EXPECT_EQ(platform::RemoveStaleWebFiles(folder), 0);
  EXPECT_EQ(platform::RemoveStaleWebFiles(""), 0);
  EXPECT_EQ(platform::RemoveStaleWebFiles((root / "missing").string()), 0);
  if (oldRuntime != nullptr)
    ::setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
  fs::remove_all(root);
}

TEST(WebRedirectPage, LeadsOnlyToPlainAddresses) {
  const std::string page = platform::RedirectPage("http://127.0.0.1:1/x/?token=ab");
  EXPECT_NE(page.find("content=\"0; url=http://127.0.0.1:1/x/?token=ab\""), std::string::npos);
  EXPECT_NE(page.find("name=\"referrer\" content=\"no-referrer\""), std::string::npos);
  for (const char* address :
       {"", "http://a/\"><script>", "http://a/?x=1&y=2", "http://a/ b", "http://a/\n"})
    EXPECT_EQ(platform::RedirectPage(address), "") << address;
  EXPECT_EQ(platform::RedirectPage(std::string("http://a/\0b", 11)), "");
}

TEST_F(WebServerTest, ListensOnLoopbackOnly) {
  char port[8];
  std::snprintf(port, sizeof port, ":%04X", server_.Port());
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  int listening = 0;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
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
  client.set_read_timeout(10, 0);
  const auto start = std::chrono::steady_clock::now();
  auto unserved = client.Get(("/" + Query()).c_str());  // nobody pumps
  ASSERT_TRUE(unserved);
  EXPECT_EQ(unserved->status, 503);
  EXPECT_EQ(unserved->get_header_value("Retry-After"), "1");      // never started: safe to resend
  EXPECT_FALSE(unserved->has_header(platform::kWebEndedHeader));  // the game goes on
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(platform::kWebUnservedLimitMs));
  // The dropped request is never handled late; the next one is.
  last_ = {};
  server_.ServeQueued();
  EXPECT_EQ(last_.path, "");
  auto served = Get("/later" + Query());
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(last_.path, "/later");
}

// A page takes any other answer for its game's: a stopping server says that the run
// has ended, to every request it still holds, and then refuses connections.
TEST_F(WebServerTest, AStoppingServerSaysTheRunHasEnded) {
  const auto send = [this](const char* method) {
    return std::async(std::launch::async, [this, method] {
      httplib::Client client("127.0.0.1", server_.Port());
      client.set_read_timeout(60, 0);
      const std::string target = "/api/w/state" + Query();
      return std::string(method) == "POST" ? client.Post(target.c_str())
                                           : client.Get(target.c_str());
    });
  };
  std::vector<std::future<httplib::Result>> waiting;
  for (const char* method : {"GET", "POST"}) waiting.push_back(send(method));
  const int stream = Connect(server_.Port());
  ASSERT_GE(stream, 0);
  timeval timeout{30, 0};
  ::setsockopt(stream, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const std::string open =
      "GET /api/events" + Query() + " HTTP/1.1\r\nHost: 127.0.0.1:" + Port() + "\r\n\r\n";
  (void)::send(stream, open.data(), open.size(), MSG_NOSIGNAL);
  std::string streamed;
  char buffer[4096];
  for (ssize_t n; streamed.find("\r\n\r\n") == std::string::npos &&
                  (n = ::recv(stream, buffer, sizeof buffer, 0)) > 0;)
    streamed.append(buffer, static_cast<size_t>(n));
  ASSERT_TRUE(testsupport::Await([&] { return server_.Waiting() == waiting.size(); }));

  const uint16_t port = server_.Port();
  server_.Stop();
  for (auto& answer : waiting) {
    const httplib::Result result = answer.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 503);
    EXPECT_EQ(result->get_header_value(platform::kWebEndedHeader), "1");
    EXPECT_FALSE(result->has_header("Retry-After"));  // asking again is of no use
  }
  // The stream has ended: the connection's end, after the last chunk unless the
  // library saw its socket go between two of the stream's writes (a page takes
  // either for the stream's end). Nothing else came but the stream's keep-alives.
  const size_t head = streamed.size();
  ssize_t n = 0;
  while ((n = ::recv(stream, buffer, sizeof buffer, 0)) > 0)
    streamed.append(buffer, static_cast<size_t>(n));
  ::close(stream);
  EXPECT_EQ(n, 0) << "the connection did not end";
  std::string after = streamed.substr(head);
  for (const std::string keepAlive = "4\r\n: \n\n\r\n"; after.starts_with(keepAlive);)
    after.erase(0, keepAlive.size());
  EXPECT_TRUE(after.empty() || after == "0\r\n\r\n") << streamed;
  EXPECT_EQ(Connect(port), -1);  // refused
}

// What a stopping server answers at each moment of its stop, in Stop's own order: to
// requests queued before it, to those whose handler runs as it comes, to those that
// reach it once its queue has closed (its listener still takes them), and to those
// sent once its listener has been told to stop. A page's load gets what the ended
// handler makes of it, every other request the bare ended answer (the pages' scripts
// read its status and header); the moment after, a request gets the same or, once the
// listener lets nothing in, a refused connection, and then nothing is let in.
TEST(WebServerEnd, APageAskedForAsTheServerStopsGetsTheEndedPage) {
  enum class Moment { kQueued, kHandling, kQueueClosed, kListenerStopping };
  struct Ask {
    const char* method;
    const char* path;
    bool page;
  };
  const Ask asks[] = {{"GET", "/w/", true},
                      {"GET", "/", true},
                      {"GET", "/api/w/state", false},
                      {"POST", "/api/w/open", false},
                      {"GET", "/api/events", false}};
  for (const Moment moment :
       {Moment::kQueued, Moment::kHandling, Moment::kQueueClosed, Moment::kListenerStopping}) {
    SCOPED_TRACE(static_cast<int>(moment));
    CWebServer server;
    bool stopInside = moment == Moment::kHandling;
    std::atomic<int> madeEnded{0};
    ASSERT_TRUE(server.Start(
        [&](const WebRequest&) {
          if (stopInside) {
            stopInside = false;
            server.Stop();
          }
          return WebResponse{200, "text/plain", "served"};
        },
        {},
        [&madeEnded](const WebRequest& request,
                     std::string_view token) -> std::optional<WebResponse> {
          ++madeEnded;
          if (request.method != "GET" || request.path.starts_with("/api/")) return std::nullopt;
          // Its own status is not the answer's.
          return WebResponse{200, "text/html", "ended " + request.path + " " + std::string(token)};
        }));
    const uint16_t port = server.Port();
    const std::string token = server.Token();
    const auto send = [port, &token](const Ask& ask) {
      return std::async(std::launch::async, [port, token, ask] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(testsupport::kEventLimit);
        const std::string target = std::string(ask.path) + "?token=" + token;
        return std::string(ask.method) == "POST" ? client.Post(target.c_str())
                                                 : client.Get(target.c_str());
      });
    };
    // Those waiting for the main thread: every ask but the event stream, which holds
    // no place in the queue.
    std::vector<Ask> sent;
    std::vector<std::future<httplib::Result>> answers;
    const auto sendAll = [&](bool stream) {
      for (const Ask& ask : asks) {
        if (!stream && std::string_view(ask.path) == "/api/events") continue;
        sent.push_back(ask);
        answers.push_back(send(ask));
      }
    };
    bool refusedWhileEnding = false;
    platform::SetWebStopHookForTesting([&](platform::WebStopMoment at) {
      if (moment == Moment::kQueueClosed && at == platform::WebStopMoment::kQueueClosed) {
        sendAll(true);
        for (auto& answer : answers) answer.wait();
      }
      if (moment == Moment::kListenerStopping && at == platform::WebStopMoment::kListenerStopping) {
        sendAll(true);
        for (auto& answer : answers) answer.wait();
        // The listener's thread ends: nothing is taken any more.
        refusedWhileEnding = testsupport::Await([port] {
          const int fd = Connect(port);
          if (fd >= 0) ::close(fd);
          return fd < 0;
        });
      }
    });
    if (moment == Moment::kQueued || moment == Moment::kHandling) {
      sendAll(false);
      ASSERT_TRUE(testsupport::Await([&] { return server.Waiting() == answers.size(); }));
    }
    if (moment == Moment::kHandling) {
      server.ServeQueued();
      EXPECT_FALSE(server.Running());
    } else {
      server.Stop();
    }
    platform::SetWebStopHookForTesting({});
    ASSERT_EQ(answers.size(), sent.size());
    size_t answeredPages = 0;
    size_t answeredStreams = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
      SCOPED_TRACE(sent[i].path);
      const httplib::Result result = answers[i].get();
      if (moment == Moment::kListenerStopping && !result) {
        EXPECT_EQ(result.error(), httplib::Error::Connection) << "neither answered nor refused";
        continue;
      }
      ASSERT_TRUE(result) << result.error();
      (std::string_view(sent[i].path) == "/api/events" ? answeredStreams : answeredPages) += 1;
      EXPECT_EQ(result->status, 503);
      EXPECT_EQ(result->get_header_value(platform::kWebEndedHeader), "1");
      EXPECT_FALSE(result->has_header("Retry-After"));
      if (sent[i].page) {
        EXPECT_EQ(result->get_header_value("Content-Type"), "text/html");
        EXPECT_EQ(result->body, "ended " + std::string(sent[i].path) + " " + token);
      } else {
        EXPECT_EQ(result->body, "");
      }
    }
    if (moment == Moment::kListenerStopping) {
      EXPECT_TRUE(refusedWhileEnding);
    } else {
      EXPECT_EQ(answeredPages + answeredStreams, sent.size());
    }
    // Asked once for each request it answered, the stream's refusal aside.
    EXPECT_EQ(static_cast<size_t>(madeEnded.load()), answeredPages);
  }
}

// What a client saw of one request.
struct Seen {
  bool refused = false;  // at its connect
  std::string fault;     // reset, closed early, unreadable: it got no whole answer
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool closed = false;  // the server closed the connection after the answer
};

// More bytes into `in`; a fault, said as the client sees it, when none come.
std::string Receive(int fd, std::string& in) {
  char buffer[16384];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  if (n > 0) {
    in.append(buffer, static_cast<size_t>(n));
    return {};
  }
  if (n == 0) return "closed after " + std::to_string(in.size()) + " bytes of an answer";
  return std::string(errno == ECONNRESET ? "reset" : std::strerror(errno)) + " after " +
         std::to_string(in.size()) + " bytes of an answer";
}

// One answer read whole from `fd` (`in` holds what came after the last one), and the
// connection's end when it says it closes.
Seen ReadAnswer(int fd, std::string& in) {
  Seen seen;
  size_t headEnd = 0;
  while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
    seen.fault = Receive(fd, in);
    if (!seen.fault.empty()) return seen;
  }
  std::istringstream head(in.substr(0, headEnd));
  std::string line;
  std::getline(head, line);
  if (!line.starts_with("HTTP/1.1 ") || line.size() < 12) {
    seen.fault = "no status line: " + line;
    return seen;
  }
  seen.status = std::atoi(line.substr(9, 3).c_str());
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    seen.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  const size_t length = static_cast<size_t>(std::atol(seen.headers["content-length"].c_str()));
  while (in.size() < headEnd + 4 + length) {
    seen.fault = Receive(fd, in);
    if (!seen.fault.empty()) return seen;
  }
  seen.body = in.substr(headEnd + 4, length);
  in.erase(0, headEnd + 4 + length);
  if (seen.headers["connection"] == "close") {
    // Nothing after the answer but the connection's end.
    const std::string end = Receive(fd, in);
    seen.closed = end.starts_with("closed");
    if (!seen.closed || !in.empty()) seen.fault = "after the answer: " + end;
  }
  return seen;
}

// The listener's close under clients that keep asking, at ten stops, as a game's end
// meets the pages of a browser: clients on a connection a request (a page's load, its
// state, a kit file the server's threads answer) and one that asks on and on over one
// connection. Every connection gets a whole answer, the game's or the ended one (for a
// page's load the page that says so), or is refused once nothing is let in any more:
// none is reset, closed unanswered or answered in part, whatever it was doing as the
// listener closed (waiting to be taken in, taken but not read, read, being answered).
TEST(WebServerEnd, EveryConnectionAtTheListenersCloseGetsAWholeAnswerOrARefusal) {
  constexpr int kClients = 8;
  constexpr int kStops = 10;
  const std::string file(48 * 1024, 'k');
  int ended = 0;
  int whole = 0;
  int refusedConnects = 0;
  for (int stop = 0; stop < kStops; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    CWebServer server;
    ASSERT_TRUE(server.Start(
        [](const WebRequest& request) {
          return WebResponse{200, "text/plain", "served " + request.path};
        },
        [&file](const WebRequest& request) -> std::optional<WebResponse> {
          if (!request.path.starts_with("/kit/")) return std::nullopt;
          return WebResponse{200, "text/plain", file};
        },
        [](const WebRequest& request, std::string_view) -> std::optional<WebResponse> {
          if (request.path.starts_with("/api/")) return std::nullopt;
          return WebResponse{200, "text/html", "ended " + request.path};
        }));
    const uint16_t port = server.Port();
    const std::string token = server.Token();
    std::atomic<int> answered{0};
    std::mutex lock;
    std::vector<std::string> faults;
    std::array<int, kClients> refusals{};
    std::array<int, kClients> endedSeen{};
    std::array<int, kClients> wholeSeen{};
    // The answer `seen` to `path` is whole and right, or why not.
    const auto judge = [&](int client, const std::string& path, const Seen& seen) {
      std::string fault = seen.fault;
      const bool page = !path.starts_with("/api/") && !path.starts_with("/kit/");
      if (fault.empty() && seen.status == 200) {
        if (seen.body != (path.starts_with("/kit/") ? file : "served " + path))
          fault = "a wrong 200 of " + std::to_string(seen.body.size()) + " bytes";
        ++wholeSeen[client];
      } else if (fault.empty() && seen.status == 503) {
        if (seen.headers.count("zorna-ended") == 0 || seen.headers.count("retry-after") != 0)
          fault = "a 503 that is not the ended answer";
        else if (seen.body != (page ? "ended " + path : ""))
          fault = "the ended answer with \"" + seen.body + "\"";
        ++endedSeen[client];
      } else if (fault.empty()) {
        fault = "status " + std::to_string(seen.status);
      }
      ++answered;
      if (fault.empty()) return true;
      std::lock_guard<std::mutex> hold(lock);
      faults.push_back("client " + std::to_string(client) + ", " + path + ": " + fault);
      return false;
    };
    const auto ask = [&](int fd, const std::string& path, bool keep) {
      const std::string request = "GET " + path + "?token=" + token +
                                  " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                  (keep ? "" : "\r\nConnection: close") + "\r\n\r\n";
      (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    };
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
      clients.emplace_back([&, client] {
        const int kind = client % 4;
        const char* const paths[] = {"/w/", "/api/w/state", "/kit/kit.js"};
        // Until the port refuses: a fault ends the client too, once said.
        for (int n = 0;; ++n) {
          const int fd = ConnectOrRefused(port);
          if (fd < 0) {
            if (errno != ECONNREFUSED) {
              Seen failed;
              failed.fault = std::strerror(errno);
              judge(client, "a connect", failed);
            }
            ++refusals[client];
            return;
          }
          std::string in;
          bool going = true;
          if (kind < 3) {
            ask(fd, paths[kind], false);
            going = judge(client, paths[kind], ReadAnswer(fd, in));
          } else {
            // On one connection until the server closes it.
            for (int k = 0; going; ++k) {
              const std::string path = k % 2 == 0 ? "/w/" : "/api/w/state";
              ask(fd, path, true);
              const Seen seen = ReadAnswer(fd, in);
              going = judge(client, path, seen) && !seen.closed;
            }
            going = faults.empty();
          }
          ::close(fd);
          if (!going) return;
        }
      });
    }
    // Answered a while, then stopped as the game's end stops it: the main thread does
    // not serve what is queued from then on.
    while (answered < 4 * kClients) {
      server.ServeQueued();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server.Stop();
    for (std::thread& client : clients) client.join();
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    for (int client = 0; client < kClients; ++client) {
      EXPECT_EQ(refusals[client], 1) << "client " << client << " was not refused at the end";
      ended += endedSeen[client];
      whole += wholeSeen[client];
    }
    refusedConnects += std::accumulate(refusals.begin(), refusals.end(), 0);
  }
  std::printf("%d stops: %d whole answers, %d ended answers, %d refused connects\n", kStops, whole,
              ended, refusedConnects);
  EXPECT_GT(ended, 0);
}

// The close is bounded: a client that never sends its request, one that sends half of
// it and one that never reads its answer hold it no longer than its bound. The first
// one's connection ends as a kept one does, the second is told the run has ended, the
// last one's answer is cut.
TEST(WebServerEnd, ClientsThatNeverSendOrNeverReadDoNotHoldTheClose) {
  const std::string big(32 << 20, 'b');
  CWebServer server;
  ASSERT_TRUE(server.Start(
      [](const WebRequest&) {
        return WebResponse{200, "text/plain", "x"};
      },
      [&big](const WebRequest& request) -> std::optional<WebResponse> {
        if (request.path != "/kit/big") return std::nullopt;
        return WebResponse{200, "text/plain", big};
      }));
  const uint16_t port = server.Port();
  const int silent = ConnectOrRefused(port);
  const int half = ConnectOrRefused(port);
  const int unread = ConnectOrRefused(port);
  ASSERT_GE(silent, 0);
  ASSERT_GE(half, 0);
  ASSERT_GE(unread, 0);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string halfRequest = "GET /api/w/state?token=" + server.Token() + " HTTP/1.1\r\n";
  (void)::send(half, halfRequest.data(), halfRequest.size(), MSG_NOSIGNAL);
  const std::string bigRequest =
      "GET /kit/big?token=" + server.Token() + " HTTP/1.1\r\n" + host + "\r\n";
  (void)::send(unread, bigRequest.data(), bigRequest.size(), MSG_NOSIGNAL);
  // The big answer is under way: its first bytes came, the rest waits for the client.
  char first[16] = {};
  ASSERT_GT(::recv(unread, first, sizeof first - 1, 0), 0);
  EXPECT_TRUE(std::string_view(first).starts_with("HTTP/1.1 200"));

  const auto before = testsupport::RunQueueWaits();
  const auto start = std::chrono::steady_clock::now();
  server.Stop();
  const auto took = std::chrono::steady_clock::now() - start;
  const auto waited = testsupport::RunQueueWaitBetween(before, testsupport::RunQueueWaits());
  EXPECT_FALSE(server.Running());
  // Stop waited for the listener's close alone: its bound, and what its threads waited
  // for a processor on a busy machine.
  EXPECT_LT(took - waited, std::chrono::milliseconds(platform::kWebCloseMs + 500))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms, "
      << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
      << " ms waiting for a processor";
  char byte = 0;
  EXPECT_EQ(::recv(silent, &byte, 1, 0), 0);
  ::close(silent);
  std::string in;
  const Seen seen = ReadAnswer(half, in);
  EXPECT_EQ(seen.fault, "");
  EXPECT_EQ(seen.status, 503);
  EXPECT_EQ(seen.headers.count("zorna-ended"), 1u);
  EXPECT_TRUE(seen.closed);
  ::close(half);
  // What was written before the close, then the connection's end: never the whole.
  size_t got = std::strlen(first);
  char buffer[65536];
  for (ssize_t n; (n = ::recv(unread, buffer, sizeof buffer, 0)) > 0;)
    got += static_cast<size_t>(n);
  EXPECT_LT(got, big.size());
  ::close(unread);
}

TEST_F(WebServerTest, BadClientsGetAStatusAndNeverHoldTheOthers) {
  const uint16_t port = server_.Port();
  const std::string host = "Host: 127.0.0.1:" + Port() + "\r\n";
  // Clients that stay connected while sending nothing, or half a request.
  std::vector<std::future<std::string>> idle;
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
    if (c.status != nullptr) {
      EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.what << ": " << answer;
    }
  }
  auto fine = Get("/after" + Query());
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->status, 200);
  for (auto& f : idle) f.wait();
}

// Clients that hold connections without finishing a request (a byte now and then,
// or nothing at all) hold nothing another client needs: an authorised request on a
// new connection is answered all the while, never held until a slow one's time is up:
// within a second, less what a busy machine kept the test's threads waiting for a
// processor. The slow ones are dropped with 408 when their request's time is up,
// though they never stop sending, and no more than one user's share of the idle ones
// is kept.
TEST_F(WebServerTest, SlowAndIdleClientsNeverDelayAnAuthorisedRequest) {
  const uint16_t port = server_.Port();
  std::vector<int> idle;
  std::vector<int> slow;
  for (int i = 0; i < 200; ++i) idle.push_back(Connect(port));
  for (int i = 0; i < 12; ++i) {
    slow.push_back(Connect(port));
    (void)::send(slow.back(), "GET /", 5, MSG_NOSIGNAL);
  }
  for (int fd : idle) ASSERT_GE(fd, 0);
  for (int fd : slow) ASSERT_GE(fd, 0);
  std::atomic<bool> done{false};
  std::atomic<pid_t> dribbler{0};
  std::thread dribble([&] {
    dribbler = testsupport::ThisThread();
    while (!done) {
      for (int i = 0; i < 25 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      for (int fd : slow) (void)::send(fd, "x", 1, MSG_NOSIGNAL);
    }
  });
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  // The threads' waits for a processor, but the dribbling one's: it serves no request.
  const auto waits = [&] {
    auto all = testsupport::RunQueueWaits();
    all.erase(std::to_string(dribbler.load()));
    return all;
  };
  milliseconds slowest{0};
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(milliseconds(400));
    const auto before = waits();
    const auto start = std::chrono::steady_clock::now();
    std::chrono::nanoseconds clientWaited{0};
    // The client's thread is new: all it waited falls within the round.
    auto answer = WhileServing([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(testsupport::kEventLimit.count(), 0);
      auto result = client.Get(("/api/x/state" + Query()).c_str());
      clientWaited = std::chrono::nanoseconds(testsupport::RunQueueWaitNs());
      return result;
    });
    const auto took = duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    const auto waited = duration_cast<milliseconds>(
        testsupport::RunQueueWaitBetween(before, waits()) + clientWaited);
    const milliseconds own = took > waited ? took - waited : milliseconds(0);
    slowest = std::max(slowest, own);
    EXPECT_TRUE(answer && answer->status == 200) << "round " << round;
    EXPECT_LT(own, milliseconds(1000))
        << "round " << round << ": " << took.count() << " ms, of which the threads waited "
        << waited.count() << " ms for a processor";
  }
  std::printf("slowest authorised answer beside 12 slow and 200 idle clients: %lld ms of its own\n",
              static_cast<long long>(slowest.count()));
  // The slow ones' requests run out of time while they still send.
  int timedOut = 0;
  for (int fd : slow) {
    char answer[16] = {};
    pollfd answered{fd, POLLIN, 0};
    if (::poll(&answered, 1,
               static_cast<int>(std::chrono::milliseconds(testsupport::kEventLimit).count())) ==
            1 &&
        ::recv(fd, answer, sizeof answer - 1, MSG_DONTWAIT) > 0 &&
        std::string_view(answer).starts_with("HTTP/1.1 408"))
      ++timedOut;
  }

  done = true;
  dribble.join();
  EXPECT_EQ(timedOut, 12);
  int closed = 0;
  for (int fd : idle) {
    char byte = 0;
    if (::recv(fd, &byte, 1, MSG_DONTWAIT) == 0) ++closed;
  }
  EXPECT_GE(closed, 200 + 12 - platform::kWebConnectionsPerClient);
  for (int fd : idle) ::close(fd);
  for (int fd : slow) ::close(fd);
}

// What the server refuses before a request is read, on a connection of its own each.
TEST_F(WebServerTest, RefusesRequestsItCannotFrame) {
  const std::string start =
      "POST /api/x/open" + Query() + " HTTP/1.1\r\nHost: 127.0.0.1:" + Port() + "\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    const char* status;
  };
  const Case cases[] = {
      {"a length over the limit", start + "Content-Length: 65537\r\n\r\n", "HTTP/1.1 413"},
      {"a compressed body", start + "Content-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc",
       "HTTP/1.1 415"},
      {"another transfer coding", start + "Transfer-Encoding: gzip\r\n\r\n", "HTTP/1.1 501"},
      {"a length beside chunks", start + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 400"},
      {"a head over its limit", start + "X: " + std::string(40000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431"},
  };
  for (const Case& c : cases) {
    last_ = {};
    const std::string answer =
        WhileServing([&] { return RawExchange(server_.Port(), c.bytes, false); });
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.what << ": " << answer;
    EXPECT_NE(answer.find("Cache-Control: no-store\r\n"), std::string::npos) << c.what;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << c.what;
    EXPECT_EQ(last_.path, "") << c.what;
  }
}

// The head may hold 32 KiB in lines of any length: a field line or a request line
// of 8 KiB and more is answered like a short one, its query read whole. A long line
// of a field the server reads (Host, Origin, the body's framing) is still refused.
TEST_F(WebServerTest, TakesAHeadOfItsLimitInLinesOfAnyLength) {
  const std::string host = "Host: 127.0.0.1:" + Port() + "\r\n";
  const std::string text(20000, 'q');
  struct Case {
    const char* what;
    std::string bytes;
    const char* status;
    std::string path;  // the handler's, when it answered
    std::string text;  // its "text" parameter
  };
  const Case cases[] = {
      {"a field line of 8 KiB (CR LF aside)",
       "GET /a" + Query() + " HTTP/1.1\r\n" + host + "X-Pad: " + std::string(8192 - 7, 'a') +
           "\r\n\r\n",
       "HTTP/1.1 200", "/a", ""},
      {"a cookie of 30 KiB",
       "GET /b" + Query() + " HTTP/1.1\r\n" + host + "Cookie: c=" + std::string(30000, 'c') +
           "\r\nX-After: 1\r\n\r\n",
       "HTTP/1.1 200", "/b", ""},
      {"three long lines",
       "POST /c" + Query() + " HTTP/1.1\r\n" + host + "User-Agent: " + std::string(9000, 'u') +
           "\r\nReferer: " + std::string(9000, 'r') + "\r\nX-More: " + std::string(9000, 'm') +
           "\r\nContent-Length: 2\r\n\r\nhi",
       "HTTP/1.1 200", "/c", ""},
      {"a request line of 20 KiB",
       "POST /api/x/input" + Query() + "&kind=text&text=" + text + "%20%E3%81%82 HTTP/1.1\r\n" +
           host + "Content-Length: 0\r\n\r\n",
       "HTTP/1.1 200", "/api/x/input", text + " \xE3\x81\x82"},
      {"a long path", "GET /" + std::string(9000, 'p') + Query() + " HTTP/1.1\r\n" + host + "\r\n",
       "HTTP/1.1 200", "/" + std::string(9000, 'p'), ""},
      {"a long line of another origin",
       "GET /d" + Query() + " HTTP/1.1\r\n" + host + "Origin: http://" + std::string(9000, 'o') +
           ".example\r\n\r\n",
       "HTTP/1.1 4", "", ""},
      {"a long host line",
       "GET /e" + Query() + " HTTP/1.1\r\nHost: " + std::string(9000, 'h') + "\r\n\r\n",
       "HTTP/1.1 4", "", ""},
      {"a long line without the token",
       "GET /f?x=" + std::string(9000, 'x') + " HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 403", "",
       ""},
  };
  for (const Case& c : cases) {
    last_ = {};
    const std::string answer =
        WhileServing([&] { return RawExchange(server_.Port(), c.bytes, false, "\r\n\r\n"); });
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.what << ": " << answer.substr(0, 200);
    EXPECT_EQ(last_.path, c.path) << c.what;
    const auto it = last_.query.find("text");
    EXPECT_EQ(it == last_.query.end() ? std::string() : it->second, c.text) << c.what;
    if (!c.path.empty()) {
      EXPECT_EQ(last_.query.count("token"), 0u) << c.what;
    }
  }
}

// Requests sent one behind another on a connection are answered in order, and a
// body announced with "Expect: 100-continue" is asked for.
TEST_F(WebServerTest, AnswersPipelinedRequestsAndContinues) {
  const std::string host = " HTTP/1.1\r\nHost: 127.0.0.1:" + Port() + "\r\n";
  const std::string bytes = "GET /one" + Query() + host + "\r\n" + "POST /two" + Query() + host +
                            "Content-Length: 2\r\n\r\nhi" + "GET /three" + Query() + host +
                            "Connection: close\r\n\r\n";
  const std::string answer =
      WhileServing([&] { return RawExchange(server_.Port(), bytes, false); });
  size_t answers = 0;
  for (size_t at = answer.find("HTTP/1.1 200"); at != std::string::npos;
       at = answer.find("HTTP/1.1 200", at + 1))
    ++answers;
  EXPECT_EQ(answers, 3u) << answer;
  EXPECT_EQ(last_.path, "/three");

  const uint16_t port = server_.Port();
  const std::string head = "POST /four" + Query() + host +
                           "Expect: 100-continue\r\nContent-Length: 4\r\nConnection: close\r\n\r\n";
  const std::string continued = WhileServing([&] {
    const int fd = Connect(port);
    (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    char first[64] = {};
    // A server that never continues answers 408 once the request's time is up.
    timeval timeout{testsupport::kEventLimit.count(), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const ssize_t n = ::recv(fd, first, sizeof first - 1, 0);
    ::close(fd);
    return n > 0 ? std::string(first, static_cast<size_t>(n)) : std::string();
  });
  EXPECT_EQ(continued.rfind("HTTP/1.1 100 Continue\r\n\r\n", 0), 0u) << continued;
}

// The server takes connections from its own user only: another user with the token
// still gets no answer.
TEST_F(WebServerTest, ClosesConnectionsOfOtherUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const uint16_t port = server_.Port();
  const std::string request =
      "GET /api/x/state" + Query() + " HTTP/1.1\r\nHost: 127.0.0.1:" + Port() + "\r\n\r\n";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit 0: closed without an answer; 1: answered; 2: could not try; 3: neither
    // answered nor closed within the events' bound.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = Connect(port);
    if (fd < 0) ::_exit(2);
    timeval timeout{testsupport::kEventLimit.count(), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    ::_exit(got > 0 ? 1 : got == 0 || errno == ECONNRESET ? 0 : 3);
  }
  int status = 0;
  auto waited = WhileServing([&] { return ::waitpid(child, &status, 0); });
  ASSERT_EQ(waited, child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The owner's request goes through as ever.
  auto mine = Get("/api/x/state" + Query());
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->status, 200);
}

// A chunked body counts as what it unchunks to, against the same limit as any
// other: one over it is refused before it is all read, and a long one costs the
// server nothing while it is sent.
TEST_F(WebServerTest, ChunkedBodiesMeetTheBodyLimit) {
  const size_t limit = platform::kWebBodyLimit;
  const std::string head = "POST /api/x/open" + Query() + " HTTP/1.1\r\nHost: 127.0.0.1:" + Port() +
                           "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  struct Case {
    size_t size;
    size_t piece;
    const char* status;
  };
  const Case cases[] = {
      {0, 1, "HTTP/1.1 200"},
      {limit, 16 * 1024, "HTTP/1.1 200"},
      {limit, 1000, "HTTP/1.1 200"},
      {limit + 1, 16 * 1024, "HTTP/1.1 413"},
      {4 * limit, limit, "HTTP/1.1 413"},
  };
  for (const Case& c : cases) {
    last_ = {};
    const std::string body(c.size, 'b');
    const std::string answer = WhileServing(
        [&] { return RawExchange(server_.Port(), head + Chunked(body, c.piece), false); });
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.size << "/" << c.piece << ": " << answer;
    if (std::string_view(c.status).ends_with("200")) {
      EXPECT_EQ(last_.body, body) << c.size;
    } else {
      EXPECT_EQ(last_.path, "") << c.size;
    }
  }

  // A megabyte: refused, and the process's peak memory stays where it was (the first
  // exchange pays for what any exchange needs once).
  const std::string big = head + Chunked(std::string(1 << 20, 'm'), 16 * 1024);
  auto send = [&] { return WhileServing([&] { return RawExchange(server_.Port(), big, false); }); };
  EXPECT_EQ(send().rfind("HTTP/1.1 413", 0), 0u);
  if (!ResetPeakResident()) GTEST_SKIP() << "the peak resident size cannot be reset here";
  const long before = ResidentKiB("VmRSS:");
  const std::string answer = send();
  const long grown = ResidentKiB("VmHWM:") - before;
  EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
  EXPECT_LT(grown, 512) << grown << " KiB";
  std::printf("a 1 MiB chunked body: peak %ld KiB over the resident size before\n", grown);
}

TEST_F(WebServerTest, EventStreamCarriesPostedEvents) {
  const int fd = Connect(server_.Port());
  ASSERT_GE(fd, 0);
  timeval timeout{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const std::string request =
      "GET /api/events" + Query() + " HTTP/1.1\r\nHost: 127.0.0.1:" + Port() + "\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  const auto readUntil = [&](std::string_view enough) {
    char buffer[4096];
    for (ssize_t n; answer.find(enough) == std::string::npos &&
                    (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
      answer.append(buffer, static_cast<size_t>(n));
  };
  // The stream is open once its head has come: events posted from then on reach it.
  readUntil("\r\n\r\n");
  server_.PostEvent("dplogviewer");
  server_.PostEvent("two\nlines");
  readUntil("data: two lines\n\n");
  ::close(fd);
  EXPECT_NE(answer.find("text/event-stream"), std::string::npos) << answer;
  EXPECT_NE(answer.find("data: dplogviewer\n\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("data: two lines\n\n"), std::string::npos) << answer;
}

}  // namespace
