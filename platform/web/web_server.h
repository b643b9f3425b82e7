// The debugger's loopback web server. It listens on 127.0.0.1 at a free port and
// answers only requests that carry the process's token (32 lowercase hex digits,
// new per process) in their query, name the server as their Host and, when they
// have an Origin, come from its own pages: anything else gets 403 with an empty
// body. Bodies over 64 KiB (chunked ones once unchunked) get 413, compressed ones
// 415. No answer carries a CORS header; every one carries no-store, no-referrer and
// a self-only content policy.
//
// A request must arrive whole (head and body) within 2 s of its first byte, and an
// idle connection goes after 5 s. A connection whose other end belongs to another
// local user is closed at once. Connections are held at once up to 128 in all and
// 64 of one client (the game's user, or those whose user the kernel's socket table
// does not show); past that the one that has waited longest for a whole request
// makes room. Waiting connections hold no thread: clients that are slow, idle or
// many never keep a request on a new connection from being answered at once.
//
// The server's threads only read, parse and queue: the handler runs on the main thread
// when the message pump calls ServeQueued, so it may touch anything the engine
// owns. A request not served within 5 s gets 503 (with Retry-After: 1 when it never
// started). Once Stop begins, every request still read, queued or new, gets 503 with
// "Zorna-Ended: 1" and no Retry-After: a page knows its game has ended. The body is
// empty unless the ended handler gives one (a page's load: the page that says so). The
// listener's close answers every request it holds or that comes within kWebCloseMs so:
// the connections waiting to be taken in are taken, none after them (a client is then
// refused, never reset), and a connection made or answered lately is waited for; one
// that sends part of a request and not the rest gets the bare ended answer. GET
// /api/events is the event stream (Server-Sent Events): each PostEvent reaches every
// open stream.
//
// Made known only by one stderr line and by the file debugger-<PID>.url (the URL
// and a line feed; mode 0600) in the single-instance lock's private folder,
// removed when the server stops. Pages open through files beside it (see OpenPage),
// so the token never reaches a command line. A run that ended without stopping its
// server (a crash, a kill) leaves them: RemoveStaleWebFiles takes them away.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr size_t kWebBodyLimit = 64 * 1024;
inline constexpr int kWebUnservedLimitMs = 5000;
// The header of a stopping server's answers; its value is "1".
inline constexpr char kWebEndedHeader[] = "Zorna-Ended";
// A whole request, from its first byte.
inline constexpr int kWebRequestLimitMs = 2000;
// The listener's close, from Stop: the requests of its connections are answered
// within it, a connection that never sends or never reads holds it no longer. Well
// inside the end's bound on its waits (platform/end_joins.h).
inline constexpr int kWebCloseMs = 1000;
// A page holds a few connections (its event stream, the fetches of a refresh) and a
// browser opens six at most to one server: room for many pages, little for a flood.
inline constexpr int kWebConnections = 128;
inline constexpr int kWebConnectionsPerClient = 64;

struct WebRequest {
  std::string method;                        // "GET", "POST"
  std::string path;                          // decoded, "/api/dplogviewer/state"
  std::map<std::string, std::string> query;  // decoded; the token is not among them
  std::string body;
};

struct WebResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
};

using WebHandler = std::function<WebResponse(const WebRequest&)>;
// Answers what needs nothing of the main thread (fixed files) on the server's own
// threads, so a page loads while the game is busy; nullopt queues the request for
// the main thread. Must be safe to call from several threads at once.
using WebDirectHandler = std::function<std::optional<WebResponse>(const WebRequest&)>;
// What a stopping server's 503 carries for a request, with the server's token for the
// addresses it names: a page's load gets a page that says its game has ended (a
// browser shows its own error page for good for an empty one); nullopt leaves the
// body empty. Only its content type and body are used. Runs on the server's threads,
// also after Stop has left a late listener to end by itself: it may use nothing that
// the end takes down.
using WebEndedHandler =
    std::function<std::optional<WebResponse>(const WebRequest&, std::string_view token)>;

class CWebServer {
 public:
  CWebServer();
  ~CWebServer();  // Stop
  CWebServer(const CWebServer&) = delete;
  CWebServer& operator=(const CWebServer&) = delete;

  // Binds, writes the URL file, prints the stderr line and starts listening. False
  // (logged) when no socket could be bound; true at once when already running.
  bool Start(WebHandler handler, WebDirectHandler direct = {}, WebEndedHandler ended = {});
  // Removes the URL and page files, ends the streams, answers what is queued with the
  // ended 503 and stops listening, at once: what the server's threads still do needs
  // nothing of the game. Stop waits for them.
  void StopServing();
  // StopServing, then joins the threads. A listener that has not ended within the end's
  // bound is left to end by itself, keeping what it uses: at the game's end what is
  // left of the bound its waits share (EndWaitMs), else the whole bound
  // (EndJoinLimitMs).
  void Stop();
  // Started, and serving (not stopped, nor stopping).
  bool Running() const;

  uint16_t Port() const;
  const std::string& Token() const;
  // "http://127.0.0.1:PORT" + path + "?token=TOKEN"; empty when not running.
  std::string Url(std::string_view path = "/") const;
  // The URL file's host path; empty when not running or when none could be written.
  const std::string& UrlFilePath() const;
  // Opens the page at `path` ("/", "/NAME/") in the desktop's browser through
  // debugger-<PID>-<NAME>.html beside the URL file (mode 0600, removed when the
  // server stops), which leads on to Url(path). False when not running, for a path
  // of other characters than lowercase words and slashes, or when the file cannot
  // be written or opened.
  bool OpenPage(std::string_view path);
  // That file's host path for `path`; empty when not running or for such a path.
  std::string PageFilePath(std::string_view path) const;

  // Main thread: runs the handler for every queued request. Next to free when
  // nothing is queued; a call from inside the handler returns at once.
  void ServeQueued();
  // Requests queued for the main thread, not yet taken by ServeQueued.
  size_t Waiting() const;
  // Any thread: sends "data: TEXT" to every open event stream.
  void PostEvent(std::string_view text);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

struct HttpExchange;

// The rule every request meets before it is read: the token, once, in the query;
// the server's own Host, once; no Origin but the server's own pages.
bool WebRequestAllowed(const HttpExchange& request, std::string_view token, uint16_t port);
// The request as the handlers see it: the token is not in its query.
WebRequest ToWebRequest(const HttpExchange& request);

// Removes from the private folder of the URL files (PrivateRuntimeFolder) those of
// runs that have ended: debugger-<PID>.url, debugger-<PID>-<NAME>.html and their
// half-written temporaries, whose PID names no running process. Only regular files
// of this user go: a link is never followed nor removed, nor is a file of another
// user or of this process. The server does it as it starts; the shell at every
// start. The number removed.
int RemoveStaleWebFiles();
// The same in `folder`.
int RemoveStaleWebFiles(const std::string& folder);

// The moments of a stop a test acts at, on Stop's thread: the queue has closed (what
// it held is told that the run has ended; the listener still takes requests), then
// the listener has been told to stop (its thread ends).
enum class WebStopMoment { kQueueClosed, kListenerStopping };
// Called at each moment by every server's Stop; empty: none. Nothing in a build
// without the test hooks.
void SetWebStopHookForTesting(std::function<void(WebStopMoment)> hook);

// 32 lowercase hex digits from the kernel's random source.
std::string NewWebToken();
// Equal texts, in a time that does not depend on where they differ.
bool TokensEqual(std::string_view a, std::string_view b);

}  // namespace platform
