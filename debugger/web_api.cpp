/*
 * Answers the HTTP requests of the browser-based debugger and owns the windows they act on.
 * Handle() chooses between the index page, a window's page and the API, and Call() turns a query
 * into a window's method and its result into JSON with an "ok" field. Successful actions are
 * announced through the change listener, which StartWebDebugger() connects to the server's events.
 * The free functions manage one instance for the process, on the main thread: PumpWebDebugger()
 * serves the queue and ticks the windows, EndWebDebugger() stops serving and bars a restart, and
 * StopWebDebugger() destroys the instance and lifts that bar.
 */
#include "debugger/web_api.h"

#include <charconv>
#include <cstdint>

#include "debugger/web_kit.h"
#include "debugger/web_windows.h"
#include "platform/text.h"

namespace debugger {

namespace {

using platform::WebRequest;
using platform::WebResponse;

// The replace handler puts U+FFFD in place of invalid UTF-8. The library's default would throw,
// and one bad string would cost the whole reply.
WebResponse Answer(const Json& body) {
  return WebResponse{200, "application/json",
                     body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

WebResponse NotFound() {
  return WebResponse{404, "text/plain", {}};
}

// A whole decimal int32 query value; `fallback` when absent, false when malformed.
bool QueryNumber(const WebRequest& request, const char* name, int32_t fallback, int32_t& value) {
  auto it = request.query.find(name);
  if (it == request.query.end()) {
    value = fallback;
    return true;
  }
  const std::string& text = it->second;
  const char* end = text.data() + text.size();
  // The whole text must be consumed: "12" gives 12, "12x" stops at the x and fails, and a number
  // outside int32 reports an error.
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && ptr == end && !text.empty();
}

// An absent and an empty parameter look the same here; where that matters, as for a command's id,
// the caller looks into the query itself.
std::string QueryText(const WebRequest& request, const char* name) {
  auto it = request.query.find(name);
  return it == request.query.end() ? std::string() : it->second;
}

// An unknown name leaves `kind` unchanged and makes the request fail.
bool ParseInputKind(std::string_view text, InputKind& kind) {
  struct KindName {
    const char* name;
    InputKind kind;
  };
  static constexpr KindName kKinds[] = {
      {"click", InputKind::kClick},          {"rclick", InputKind::kRightClick},
      {"dblclick", InputKind::kDoubleClick}, {"hover", InputKind::kHover},
      {"wheel", InputKind::kWheel},          {"key", InputKind::kKey},
      {"select", InputKind::kSelect},        {"text", InputKind::kText},
  };
  for (const KindName& k : kKinds) {
    if (text == k.name) {
      kind = k.kind;
      return true;
    }
  }
  return false;
}

// Stops at the first malformed value, so after false the event is only partly filled and must not
// be used.
bool ReadInput(const WebRequest& request, InputEvent& event) {
  event.pane = QueryText(request, "pane");
  event.text = QueryText(request, "text");
  int32_t mods = 0;
  // Parsed as signed, so a negative number is refused before the cast; -1 would otherwise set all
  // 32 bits.
  if (!QueryNumber(request, "mods", 0, mods) || mods < 0) return false;
  event.mods = static_cast<uint32_t>(mods);
  return ParseInputKind(QueryText(request, "kind"), event.kind) &&
         QueryNumber(request, "row", 0, event.row) && QueryNumber(request, "col", 0, event.col) &&
         QueryNumber(request, "x", 0, event.x) && QueryNumber(request, "y", 0, event.y) &&
         QueryNumber(request, "x2", 0, event.x2) && QueryNumber(request, "y2", 0, event.y2);
}

bool ReadGeometry(const WebRequest& request, PageGeometry& geometry) {
  int32_t own = 1;
  if (!QueryNumber(request, "own", 1, own) || (own != 0 && own != 1)) return false;
  geometry.own = own == 1;
  return QueryNumber(request, "rows", kDefaultGridRows, geometry.rows) &&
         QueryNumber(request, "cols", kDefaultGridCols, geometry.cols) &&
         QueryNumber(request, "x", 0, geometry.x) && QueryNumber(request, "y", 0, geometry.y) &&
         QueryNumber(request, "w", 0, geometry.width) &&
         QueryNumber(request, "h", 0, geometry.height);
}

}  // namespace

// Each window is made once and kept; opening and closing change only its state, not its lifetime.
CWebApi::CWebApi() {
  for (const WebWindowKind& kind : WebWindowKinds())
    windows_.push_back(Entry{kind.name, kind.make()});
}

// Destroys the old window, so pointers to it from Find() become invalid. The new one must not be
// null, as Tick() and Call() use it unchecked. With an unknown name the passed window is destroyed
// on return.
bool CWebApi::Replace(std::string_view name, std::unique_ptr<IWebWindow> window) {
  for (Entry& entry : windows_) {
    if (entry.name == name) {
      entry.window = std::move(window);
      return true;
    }
  }
  return false;
}

// The pointer is borrowed and ends with Replace() for that name or with this object.
IWebWindow* CWebApi::Find(std::string_view name) {
  for (Entry& entry : windows_)
    if (entry.name == name) return entry.window.get();
  return nullptr;
}

void CWebApi::Tick() {
  for (Entry& entry : windows_) {
    if (entry.window->IsOpen()) entry.window->Tick();
    // Asked of closed windows too, so a change made while closing is still announced. TakeChange()
    // stands first, so it runs even without a listener.
    if (entry.window->TakeChange() && onChange_) onChange_(entry.name);
  }
}

WebResponse CWebApi::Handle(const WebRequest& request) {
  const std::string_view path = request.path;
  if (request.method == "GET" && path == "/") return Menu();
  constexpr std::string_view kApi = "/api/";
  // substr() shortens its count at the end of the path, so a path shorter than the prefix just
  // compares unequal.
  if (path.substr(0, kApi.size()) == kApi) {
    const std::string_view rest = path.substr(kApi.size());
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return NotFound();
    const std::string_view name = rest.substr(0, slash);
    const std::string_view action = rest.substr(slash + 1);
    // Exactly a name and an action are allowed: "/api/w/state" passes, "/api/w/state/x" does not.
    if (action.find('/') != std::string_view::npos) return NotFound();
    for (Entry& entry : windows_)
      if (entry.name == name) return Call(entry, action, request);
    // An action of the API on a window it does not have.
    static constexpr std::string_view kActions[] = {"open",   "close", "command", "input",
                                                    "dialog", "size",  "state",   "image"};
    // The list has to name the same actions as Call(), which answers an unknown one with 404 too.
    for (std::string_view known : kActions)
      if (action == known) return Answer({{"ok", false}});
    return NotFound();
  }
  if (request.method == "GET") {
    for (const Entry& entry : windows_)
      if (path == "/" + entry.name + "/") return Page(entry);
  }
  return NotFound();
}

// GET is for the state and images, POST for the actions. An action that the window refuses, or
// whose query is malformed, is still a 200 reply with "ok" false; 404 is kept for an unknown
// action, another method or an absent image.
WebResponse CWebApi::Call(Entry& entry, std::string_view action, const WebRequest& request) {
  IWebWindow& window = *entry.window;
  if (request.method == "GET") {
    if (action == "state") return Answer(window.State());
    if (action == "image") {
      std::string png;
      if (!window.Image(QueryText(request, "which"), png)) return NotFound();
      return WebResponse{200, "image/png", std::move(png)};
    }
    return NotFound();
  }
  if (request.method != "POST") return NotFound();
  Json reply = Json::object();
  bool ok = false;
  if (action == "open") {
    ok = window.Open(reply);
  } else if (action == "close") {
    ok = window.Close(reply);
  } else if (action == "command") {
    int32_t id = 0;
    // The id must be present, as QueryNumber() alone would turn a missing one into command 0.
    ok = request.query.count("id") != 0 && QueryNumber(request, "id", 0, id) &&
         window.Command(id, reply);
  } else if (action == "input") {
    InputEvent event;
    ok = ReadInput(request, event) && window.Input(event, reply);
  } else if (action == "dialog") {
    DialogAnswer answer;
    answer.text = QueryText(request, "text");
    ok = QueryNumber(request, "button", 0, answer.button) && window.Dialog(answer, reply);
  } else if (action == "size") {
    PageGeometry geometry;
    ok = ReadGeometry(request, geometry) && window.Resize(geometry);
  } else {
    return NotFound();
  }
  // Set after the window has filled the reply, so no field of the window's can replace it.
  reply["ok"] = ok;
  // Requests for the state or an image have returned above, so reading a window announces nothing.
  if (ok && onChange_) onChange_(entry.name);
  return Answer(reply);
}

// Turns a menu label with & marks into HTML: a double && is a literal &, the first marked
// character is underlined, and later marks are dropped. "&File && &Edit" shows as "File & Edit"
// with the F underlined and the key 'f'. The key is 0 when nothing is marked or the marked
// character is a space or not ASCII.
std::string AccessKeyHtml(std::string_view utf8, char* key) {
  std::string out;
  char found = 0;
  bool underlined = false;
  for (size_t i = 0; i < utf8.size(); ++i) {
    // A lone & at the very end has nothing to mark and is shown as itself.
    if (utf8[i] != '&' || i + 1 == utf8.size()) {
      out += HtmlEscaped(utf8.substr(i, 1));
      continue;
    }
    ++i;
    if (utf8[i] == '&') {
      out += "&amp;";
      continue;
    }
    // The whole character: a UTF-8 lead byte and its continuation bytes.
    size_t end = i + 1;
    while (end < utf8.size() && (static_cast<uint8_t>(utf8[end]) & 0xC0) == 0x80) ++end;
    const std::string shown = HtmlEscaped(utf8.substr(i, end - i));
    if (underlined) {
      out += shown;
    } else {
      underlined = true;
      out += "<u>" + shown + "</u>";
      const auto c = static_cast<uint8_t>(utf8[i]);
      // Keys are given in lower case: 'F' (70) becomes 'f' (102).
      if (c > ' ' && c < 0x80) found = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    // The loop's own increment then steps to the byte after the character.
    i = end - 1;
  }
  if (key != nullptr) *key = found;
  return out;
}

WebResponse CWebApi::Menu() const {
  std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                     std::string(kIndexTitle) + "</title></head><body><ul>\n";
  for (const WebWindowKind& w : WebWindowKinds()) {
    if (w.plugin == nullptr) continue;
    ITolvaDebugPlugin* plugin = w.plugin();
    // Without a plug-in or a menu name, the window's own name is shown.
    const char* menuName = plugin != nullptr ? plugin->GetMenuName() : nullptr;
    const std::string text = menuName != nullptr ? platform::SjisToUtf8Lossy(menuName) : w.name;
    char key = 0;
    const std::string shown = AccessKeyHtml(text, &key);
    std::string frame;
    for (const Entry& entry : windows_) {
      if (entry.name != w.name) continue;
      const Json placement = entry.window->StoredPlacement();
      for (const char* field : {"x", "y", "w", "h"}) {
        // Only fields that are present and numeric are passed on, so a window may get fewer than
        // four of these attributes or none.
        if (placement.is_object() && placement.contains(field) && placement[field].is_number())
          frame += std::string(" data-") + field + "=\"" +
                   std::to_string(placement[field].get<int64_t>()) + "\"";
      }
    }
    html += "<li><a href=\"/" + std::string(w.name) + "/?token=" + token_ + "\" data-window=\"" +
            std::string(w.name) + "\"" + frame +
            (key != 0 ? " accesskey=\"" + HtmlEscaped(std::string(1, key)) + "\"" : "") + ">" +
            shown + "</a></li>\n";
  }
  // Its script opens each page as a window of its own (pages may run no inline script).
  html += "</ul>\n<script src=\"/kit/index.js?token=" + token_ + "\"></script></body></html>\n";
  return WebResponse{200, "text/html; charset=utf-8", std::move(html)};
}

WebResponse CWebApi::Page(const Entry& entry) const {
  std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                     HtmlEscaped(entry.name) + "</title></head><body data-window=\"" +
                     HtmlEscaped(entry.name) + "\"></body></html>\n";
  return WebResponse{200, "text/html; charset=utf-8", std::move(html)};
}

// ---- The process's server ----

namespace {

// Destroyed at exit: the server stops (its threads end, the URL file goes) before
// the API it calls.
struct WebDebugger {
  CWebApi api;
  // Members are destroyed in reverse order, so this one must stay declared after the API.
  platform::CWebServer server;
};

// A local static is built at first use, which frees it from the order in which units are
// initialised.
std::unique_ptr<WebDebugger>& TheDebugger() {
  static std::unique_ptr<WebDebugger> debugger;
  return debugger;
}

// Main thread only, as every call here.
bool g_ended = false;

}  // namespace

// Returns true without any change when the instance already exists. After EndWebDebugger() it
// fails until StopWebDebugger() has run.
bool StartWebDebugger() {
  if (g_ended) return false;
  std::unique_ptr<WebDebugger>& debugger = TheDebugger();
  if (debugger != nullptr) return true;
  // Built aside and stored only once the server has started, so a failed start leaves nothing
  // behind and a later call can try again.
  auto made = std::make_unique<WebDebugger>();
  // Stays valid after the move below, as moving a unique_ptr does not move the object it owns.
  WebDebugger* self = made.get();
  if (!made->server.Start(KitHandler(self->api, self->server), ServeKit, EndedPage)) return false;
  made->api.SetToken(made->server.Token());
  made->api.SetChangeListener([self](std::string_view name) { self->server.PostEvent(name); });
  debugger = std::move(made);
  return true;
}

// Stays true after EndWebDebugger(), until the instance is destroyed.
bool WebDebuggerRunning() {
  return TheDebugger() != nullptr;
}

void PumpWebDebugger() {
  WebDebugger* debugger = TheDebugger().get();
  if (debugger == nullptr || g_ended) return;
  // Requests come before the tick, so the changes they make are picked up in the same round.
  debugger->server.ServeQueued();
  debugger->api.Tick();
}

void EndWebDebugger() {
  g_ended = true;
  // Its listener is joined with the end's other threads, after the settings are
  // written (StopWebDebugger).
  if (WebDebugger* debugger = TheDebugger().get()) debugger->server.StopServing();
}

CWebApi* WebDebuggerApi() {
  WebDebugger* debugger = TheDebugger().get();
  return debugger != nullptr ? &debugger->api : nullptr;
}

const platform::CWebServer* WebDebuggerServer() {
  WebDebugger* debugger = TheDebugger().get();
  return debugger != nullptr ? &debugger->server : nullptr;
}

namespace {

// An empty name means the index page. "x" gives "/x/", the form with the closing slash that
// Handle() expects.
std::string PagePath(std::string_view name) {
  return name.empty() ? std::string("/") : "/" + std::string(name) + "/";
}

}  // namespace

std::string WebDebuggerPageUrl(std::string_view name) {
  WebDebugger* debugger = TheDebugger().get();
  return debugger != nullptr ? debugger->server.Url(PagePath(name)) : std::string();
}

bool OpenWebDebuggerPage(std::string_view name) {
  WebDebugger* debugger = TheDebugger().get();
  return debugger != nullptr && debugger->server.OpenPage(PagePath(name));
}

namespace {

// NAME's window once the server runs; null when it cannot start or has none such.
IWebWindow* StartedWindow(std::string_view name) {
  // The API pointer cannot be null here, as a successful start leaves the instance in place.
  return StartWebDebugger() ? WebDebuggerApi()->Find(name) : nullptr;
}

// NAME's window when the server runs and it is open.
IWebWindow* OpenWindowNamed(std::string_view name) {
  IWebWindow* window = WebDebuggerRunning() ? WebDebuggerApi()->Find(name) : nullptr;
  return window != nullptr && window->IsOpen() ? window : nullptr;
}

}  // namespace

// The page is shown only when this call opened the window; for one already open it returns true
// and does no more. A page that cannot be shown does not change the result.
bool OpenWebWindow(std::string_view name, bool showPage) {
  IWebWindow* window = StartedWindow(name);
  if (window == nullptr) return false;
  if (window->IsOpen()) return true;
  Json reply;
  if (!window->Open(reply)) return false;
  if (showPage) OpenWebDebuggerPage(name);
  return true;
}

// Closes an open window first, whatever that returns, so that its opening steps run again. It does
// not show the page.
bool ReopenWebWindow(std::string_view name) {
  IWebWindow* window = StartedWindow(name);
  if (window == nullptr) return false;
  Json reply;
  if (window->IsOpen()) window->Close(reply);
  return window->Open(reply);
}

bool WebWindowOpen(std::string_view name) {
  return OpenWindowNamed(name) != nullptr;
}

// An unknown name, a closed window or a server that is not running counts as closed, and the
// server is not started for it.
bool CloseWebWindow(std::string_view name) {
  IWebWindow* window = OpenWindowNamed(name);
  if (window == nullptr) return true;
  Json reply;
  return window->Close(reply);
}

void StopWebDebugger() {
  // Pointers obtained from WebDebuggerApi(), WebDebuggerServer() or Find() are invalid from here
  // on.
  TheDebugger().reset();
  g_ended = false;
}

}  // namespace debugger
