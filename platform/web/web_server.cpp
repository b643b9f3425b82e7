#include "platform/web/web_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/debug_output.h"
#include "platform/end_deadline.h"
#include "platform/end_joins.h"
#include "platform/process/instance_lock.h"
#include "platform/process/launcher.h"
#include "platform/process/lazy_library.h"
#include "platform/text.h"
#include "platform/web/web_transport.h"

namespace platform {

namespace {

constexpr int kTokenBytes = 16;
// Event streams hold a server thread each; a page needs one.
constexpr int kMaxEventStreams = 4;
// Threads answer whole requests only: the streams, requests waiting for the main
// thread, and the kit's files.
constexpr int kServerThreads = 12;
// A request's head: a browser's with its cookies for 127.0.0.1 stays well inside.
constexpr size_t kHeadLimit = 32 * 1024;
// A connection with no request under way: the browser's kept-alive ones.
constexpr int kIdleMs = 5000;
constexpr int kWriteMs = 5000;
constexpr int kRequestsPerConnection = 1000;
// Events kept for streams that have not written them yet.
constexpr size_t kEventBacklog = 256;
// The end's other waits share its bound with the listener's close.
static_assert(kWebCloseMs <= kEndJoinLimitMs / 2);

void Log(const std::string& text) {
  DebugOutput(Utf8ToSjisLossy("debugger server: " + text));
}

// Writes `text` to `folder`/`name` with mode 0600 through a temporary file renamed
// over it, so a reader never sees a partial URL.
bool WritePrivateFile(const std::string& folder, const std::string& name, const std::string& text) {
  std::string temp = folder + "/." + name + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), (folder + "/" + name).c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// The PID in the name of a file the server writes (debugger-<PID>.url,
// debugger-<PID>-<NAME>.html) or of its temporary (the same after a dot, with a dot
// and six characters after it); 0 for any other name.
pid_t WebFilePid(std::string_view name) {
  const bool temporary = !name.empty() && name.front() == '.';
  if (temporary) {
    // mkostemp's six characters.
    if (name.size() < 8 || name[name.size() - 7] != '.') return 0;
    for (char c : name.substr(name.size() - 6))
      if (!std::isalnum(static_cast<unsigned char>(c))) return 0;
    name = name.substr(1, name.size() - 8);
  }
  constexpr std::string_view kPrefix = "debugger-";
  if (!name.starts_with(kPrefix)) return 0;
  name.remove_prefix(kPrefix.size());
  size_t digits = 0;
  int64_t pid = 0;
  while (digits < name.size() && digits < 10 && name[digits] >= '0' && name[digits] <= '9')
    pid = pid * 10 + (name[digits++] - '0');
  if (digits == 0 || pid <= 0 || pid > INT32_MAX) return 0;
  name.remove_prefix(digits);
  if (name == ".url") return static_cast<pid_t>(pid);
  constexpr std::string_view kPage = ".html";
  if (name.size() <= 1 + kPage.size() || name.front() != '-' || !name.ends_with(kPage)) return 0;
  for (char c : name.substr(1, name.size() - 1 - kPage.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return 0;
  return static_cast<pid_t>(pid);
}

// A process that exists, ours or another user's.
bool ProcessRuns(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// The run has ended: nothing asked now will ever be answered, so the answer says so
// and carries no Retry-After.
void MarkEnded(HttpReply& response) {
  response.status = 503;
  response.headers.emplace_back(kWebEndedHeader, "1");
}

#ifdef ZORNA_TEST_HOOKS
std::mutex g_stopHookLock;
std::function<void(WebStopMoment)> g_stopHook;
#endif

void AtStopMoment([[maybe_unused]] WebStopMoment moment) {
#ifdef ZORNA_TEST_HOOKS
  std::function<void(WebStopMoment)> hook;
  {
    std::lock_guard<std::mutex> lock(g_stopHookLock);
    hook = g_stopHook;
  }
  if (hook) hook(moment);
#endif
}

}  // namespace

void SetWebStopHookForTesting([[maybe_unused]] std::function<void(WebStopMoment)> hook) {
#ifdef ZORNA_TEST_HOOKS
  std::lock_guard<std::mutex> lock(g_stopHookLock);
  g_stopHook = std::move(hook);
#endif
}

int RemoveStaleWebFiles(const std::string& folder) {
  if (folder.empty()) return 0;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return 0;
  }
  // Names first: removing while reading may skip entries.
  std::vector<std::string> stale;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t pid = WebFilePid(entry->d_name);
    if (pid == 0 || pid == self || ProcessRuns(pid)) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    stale.emplace_back(entry->d_name);
  }
  int removed = 0;
  // The folder is this user's alone (PrivateRuntimeFolder), so what was looked at
  // is what goes; unlinkat takes the entry itself, never what it might lead to.
  for (const std::string& name : stale)
    if (::unlinkat(fd, name.c_str(), 0) == 0) ++removed;
  ::closedir(dir);
  if (removed > 0) Log("removed " + std::to_string(removed) + " file(s) of ended runs");
  return removed;
}

int RemoveStaleWebFiles() {
  return RemoveStaleWebFiles(PrivateRuntimeFolder());
}

std::string NewWebToken() {
  unsigned char bytes[kTokenBytes];
  size_t done = 0;
  while (done < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + done, sizeof bytes - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    done += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool TokensEqual(std::string_view a, std::string_view b) {
  // The length is no secret (always 32); the digits are.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

struct CWebServer::Impl {
  enum class State { kQueued, kTaken, kDone, kDropped };
  struct Pending {
    WebRequest request;
    WebResponse response;
    State state = State::kQueued;
  };

  std::unique_ptr<HttpListener> server;
  // Holds the Impl while it runs: a listener the stop could not wait for keeps all it
  // uses, and the last of the two to let go frees it.
  std::thread listener;
  std::mutex endLock;
  std::condition_variable listenerEnded;
  bool listening = false;  // the thread runs
  WebHandler handler;
  WebDirectHandler direct;
  WebEndedHandler ended;
  uint16_t port = 0;
  std::string token;
  std::string folder;  // the private one of the URL file and the pages
  std::string urlFile;
  std::vector<std::string> pageFiles;
  bool running = false;
  bool serverStopped = false;  // StopServing came; main thread only

  std::mutex mutex;
  std::condition_variable changed;  // a request served, an event posted, a stop
  std::deque<std::shared_ptr<Pending>> queue;
  std::atomic<bool> hasQueued{false};
  bool stopping = false;
  bool serving = false;  // main thread only
  std::deque<std::string> events;
  uint64_t eventsPosted = 0;  // events.back() is number eventsPosted - 1
  int streams = 0;

  void Queue(const HttpExchange& request, HttpReply& response);
  // The ended 503, with what the ended handler gives for `request`.
  void AnswerEnded(const WebRequest& request, HttpReply& response) const;
  HttpStreamPump Stream(HttpReply& refusal);
};

bool WebRequestAllowed(const HttpExchange& request, std::string_view token, uint16_t port) {
  const auto tokens = request.params.equal_range("token");
  if (token.empty() || tokens.first == tokens.second || std::next(tokens.first) != tokens.second ||
      !TokensEqual(tokens.first->second, token))
    return false;
  const std::string portText = ":" + std::to_string(port);
  if (request.hosts.size() != 1) return false;
  const std::string& host = request.hosts.front();
  if (host != "127.0.0.1" + portText && host != "localhost" + portText) return false;
  if (request.origins.empty()) return true;
  const std::string& origin = request.origins.front();
  return request.origins.size() == 1 &&
         (origin == "http://127.0.0.1" + portText || origin == "http://localhost" + portText);
}

WebRequest ToWebRequest(const HttpExchange& request) {
  WebRequest out;
  out.method = request.method;
  out.path = request.path;
  for (const auto& [name, value] : request.params)
    if (name != "token") out.query.emplace(name, value);
  out.body = request.body;
  return out;
}

void CWebServer::Impl::Queue(const HttpExchange& request, HttpReply& response) {
  auto pending = std::make_shared<Pending>();
  pending->request = ToWebRequest(request);
  if (direct) {
    if (auto answer = direct(pending->request)) {
      response.status = answer->status;
      response.contentType = std::move(answer->contentType);
      response.body = std::move(answer->body);
      return;
    }
  }

  std::unique_lock<std::mutex> lock(mutex);
  if (stopping) {
    lock.unlock();
    AnswerEnded(pending->request, response);
    return;
  }
  queue.push_back(pending);
  hasQueued.store(true, std::memory_order_release);
  const bool served = changed.wait_for(lock, std::chrono::milliseconds(kWebUnservedLimitMs),
                                       [&] { return pending->state == State::kDone || stopping; });
  if (!served || pending->state != State::kDone) {
    const bool started = pending->state != State::kQueued;
    if (!started) std::erase(queue, pending);
    pending->state = State::kDropped;
    if (stopping) {
      lock.unlock();
      AnswerEnded(pending->request, response);
      return;
    }
    // A request never started is safe to send again: the header tells the client so.
    // A handler still running on the main thread drops its answer.
    if (!started) response.headers.emplace_back("Retry-After", "1");
    response.status = 503;
    return;
  }
  response.status = pending->response.status;
  response.contentType = std::move(pending->response.contentType);
  response.body = std::move(pending->response.body);
}

void CWebServer::Impl::AnswerEnded(const WebRequest& request, HttpReply& response) const {
  MarkEnded(response);
  if (!ended) return;
  if (std::optional<WebResponse> body = ended(request, token)) {
    response.contentType = std::move(body->contentType);
    response.body = std::move(body->body);
  }
}

HttpStreamPump CWebServer::Impl::Stream(HttpReply& refusal) {
  auto next = std::make_shared<uint64_t>(0);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) {
      MarkEnded(refusal);
      return {};
    }
    if (streams >= kMaxEventStreams) {
      refusal.status = 503;
      return {};
    }
    ++streams;
    *next = eventsPosted;
  }
  return [this, next](HttpSink& sink) {
    std::vector<std::string> batch;
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Wakes now and then to notice a client that went away.
      changed.wait_for(lock, std::chrono::seconds(1),
                       [&] { return stopping || *next < eventsPosted; });
      if (stopping) {
        lock.unlock();
        sink.Done();
        return true;
      }
      const uint64_t oldest = eventsPosted - events.size();
      if (*next < oldest) *next = oldest;
      for (; *next < eventsPosted; ++*next) batch.push_back(events[*next - oldest]);
    }
    if (!sink.Writable()) return false;
    if (batch.empty()) return sink.Write(": \n\n");  // keeps proxies and the client awake
    for (const std::string& event : batch)
      if (!sink.Write("data: " + event + "\n\n")) return false;
    return true;
  };
}

CWebServer::CWebServer() : impl_(std::make_shared<Impl>()) {}

CWebServer::~CWebServer() {
  Stop();
}

bool CWebServer::Start(WebHandler handler, WebDirectHandler direct, WebEndedHandler ended) {
  if (Running()) return true;
  Stop();  // one that stopped serving is joined first, then starts afresh
  Impl& s = *impl_;
  s.token = NewWebToken();
  if (s.token.empty()) {
    Log("no random token");
    return false;
  }
  s.handler = std::move(handler);
  s.direct = std::move(direct);
  s.ended = std::move(ended);
  s.stopping = false;
  s.serverStopped = false;
  // The HTTP library is opened by the first server, never by a game without one.
  static HttpListenerEntry* const listener = [] {
    HttpListenerEntry* entry = nullptr;
    BindOptional(OpenOptionalLibrary(kWebModule), entry, kWebModuleEntry);
    return entry;
  }();
  if (listener == nullptr) {
    Log(std::string("the web server is not installed (") + kWebModule + ")");
    return false;
  }
  HttpOptions options;
  options.headLimit = kHeadLimit;
  options.bodyLimit = kWebBodyLimit;
  options.requestMs = kWebRequestLimitMs;
  options.idleMs = kIdleMs;
  options.writeMs = kWriteMs;
  options.threads = kServerThreads;
  options.connections = kWebConnections;
  options.connectionsPerClient = kWebConnectionsPerClient;
  options.requestsPerConnection = kRequestsPerConnection;
  options.closeMs = kWebCloseMs;
  options.defaultHeaders = {
      {"Cache-Control", "no-store"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
  };
  HttpRoutes routes;
  routes.allowed = [&s](const HttpExchange& request) {
    return WebRequestAllowed(request, s.token, s.port);
  };
  routes.streamPath = "/api/events";
  routes.openStream = [&s](HttpReply& refusal) { return s.Stream(refusal); };
  routes.closeStream = [&s] {
    std::lock_guard<std::mutex> lock(s.mutex);
    --s.streams;
  };
  routes.answer = [&s](const HttpExchange& request, HttpReply& response) {
    s.Queue(request, response);
  };
  routes.closing = [](HttpReply& reply) { MarkEnded(reply); };
  s.server.reset(listener(options, std::move(routes)));

  const int port = s.server->Bind("127.0.0.1");
  if (port == 0) {
    Log("cannot listen on 127.0.0.1");
    s.server.reset();
    return false;
  }
  s.port = static_cast<uint16_t>(port);
  s.listening = true;
  try {
    s.listener = std::thread([held = impl_] {
      held->server->Listen();
      HoldJoinForTest(HeldJoin::kDebuggerListener);
      std::lock_guard<std::mutex> lock(held->endLock);
      held->listening = false;
      held->listenerEnded.notify_all();
    });
  } catch (const std::system_error&) {
    s.listening = false;
    Log("cannot start its thread");
    s.server.reset();
    return false;
  }
  s.running = true;
  // A stop before the accept loop runs would be lost, and the join would wait forever.
  for (int waited = 0; !s.server->Listening() && waited < 5000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const std::string url = Url("/");
  s.folder = PrivateRuntimeFolder();
  RemoveStaleWebFiles(s.folder);
  const std::string name = "debugger-" + std::to_string(::getpid()) + ".url";
  if (!s.folder.empty() && WritePrivateFile(s.folder, name, url + "\n")) {
    s.urlFile = s.folder + "/" + name;
    RemoveAtEnd(s.urlFile);
  } else {
    Log("cannot write " + name);
  }
  std::fprintf(stderr, "zornarun: debugger at %s\n", url.c_str());
  return true;
}

void CWebServer::StopServing() {
  Impl& s = *impl_;
  if (!s.running || s.serverStopped) return;
  s.serverStopped = true;
  // The files first: they lead to the token, and an end must not wait to take them.
  if (!s.urlFile.empty()) {
    ::unlink(s.urlFile.c_str());
    KeepAtEnd(s.urlFile);
  }
  s.urlFile.clear();
  for (const std::string& page : s.pageFiles) {
    ::unlink(page.c_str());
    KeepAtEnd(page);
  }
  s.pageFiles.clear();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = true;
  }
  s.changed.notify_all();
  AtStopMoment(WebStopMoment::kQueueClosed);
  s.server->Stop();
  AtStopMoment(WebStopMoment::kListenerStopping);
}

void CWebServer::Stop() {
  Impl& s = *impl_;
  if (!s.running) return;
  StopServing();
  // Only ever at the end: a listener that does not end in time is left with what it
  // holds, and this server starts afresh. The game's end waits only what is left of
  // its bound, which its other waits share.
  bool ended = false;
  const int32_t waitMs = EndStarted() ? EndWaitMs() : EndJoinLimitMs();
  {
    std::unique_lock<std::mutex> lock(s.endLock);
    ended = s.listenerEnded.wait_for(lock, std::chrono::milliseconds(waitMs),
                                     [&s] { return !s.listening; });
  }
  if (!ended) {
    Log("its listener has not ended within " + std::to_string(EndJoinLimitMs()) +
        " ms: it is left to end by itself");
    s.listener.detach();
    impl_ = std::make_shared<Impl>();
    return;
  }
  if (s.listener.joinable()) s.listener.join();
  s.server.reset();
  s.running = false;
  s.hasQueued.store(false);
  s.queue.clear();
}

bool CWebServer::Running() const {
  return impl_->running && !impl_->serverStopped;
}

uint16_t CWebServer::Port() const {
  return impl_->port;
}

const std::string& CWebServer::Token() const {
  return impl_->token;
}

std::string CWebServer::Url(std::string_view path) const {
  if (!Running()) return {};
  return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path) +
         "?token=" + impl_->token;
}

const std::string& CWebServer::UrlFilePath() const {
  return impl_->urlFile;
}

std::string CWebServer::PageFilePath(std::string_view path) const {
  const Impl& s = *impl_;
  std::string name;
  for (char c : path) {
    if (c == '/') continue;
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return {};
    name += c;
  }
  if (!Running() || s.folder.empty() || path.empty() || path.front() != '/') return {};
  return s.folder + "/debugger-" + std::to_string(::getpid()) + "-" +
         (name.empty() ? std::string("index") : name) + ".html";
}

bool CWebServer::OpenPage(std::string_view path) {
  Impl& s = *impl_;
  const std::string file = PageFilePath(path);
  const std::string url = Url(path);
  const std::string page = RedirectPage(url);
  if (file.empty() || page.empty()) return false;
  const size_t slash = file.find_last_of('/');
  if (!WritePrivateFile(file.substr(0, slash), file.substr(slash + 1), page)) {
    Log("cannot write " + file.substr(slash + 1));
    return false;
  }
  if (std::find(s.pageFiles.begin(), s.pageFiles.end(), file) == s.pageFiles.end()) {
    s.pageFiles.push_back(file);
    RemoveAtEnd(file);
  }
  return OpenThroughPrivatePage(file, url);
}

void CWebServer::ServeQueued() {
  Impl& s = *impl_;
  if (!s.hasQueued.load(std::memory_order_acquire) || s.serving) return;
  s.serving = true;
  std::deque<std::shared_ptr<Impl::Pending>> batch;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    batch.swap(s.queue);
    s.hasQueued.store(false, std::memory_order_relaxed);
    for (auto& pending : batch) pending->state = Impl::State::kTaken;
  }
  for (auto& pending : batch) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (pending->state != Impl::State::kTaken) continue;  // timed out meanwhile
    }
    WebResponse response;
    try {
      response = s.handler(pending->request);
    } catch (const std::exception& e) {
      // A handler's fault answers this request only; the pump goes on.
      Log(std::string("request failed: ") + e.what());
      response = WebResponse{500, "text/plain", {}};
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    if (pending->state == Impl::State::kTaken) {
      pending->response = std::move(response);
      pending->state = Impl::State::kDone;
    }
  }
  s.changed.notify_all();
  s.serving = false;
}

size_t CWebServer::Waiting() const {
  Impl& s = *impl_;
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.queue.size();
}

void CWebServer::PostEvent(std::string_view text) {
  Impl& s = *impl_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // One line of data: a line break would end the event early.
    std::string line(text);
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    s.events.push_back(std::move(line));
    if (s.events.size() > kEventBacklog) s.events.pop_front();
    ++s.eventsPosted;
  }
  s.changed.notify_all();
}

}  // namespace platform
