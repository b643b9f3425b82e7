// The web API every debugger window shares, and the one server of the process that
// carries it. NAME is dpanalysis, dpvariable, dplogviewer, dpparts, dpsound or
// wendle.
//
//   GET  /                       the plug-in menu, linking /NAME/
//   GET  /NAME/                  the window's page
//   POST /api/NAME/open | close | command?id=N | dialog?button=ID&text=T
//        /api/NAME/input?pane=P&kind=K&row=R&col=C (select: x, y, x2, y2; text: text)
//        /api/NAME/size?rows=R&cols=C&x=X&y=Y&w=W&h=H&own=1|0 (0: the page is a
//        tab, whose size is the browser's)
//   GET  /api/NAME/state | image?which=W
//
// Each POST answers {"ok":bool} plus what the window adds; an unknown window or
// pane, or a bad number, answers {"ok":false}; an unknown path 404. After a POST
// that went through, the event stream names the window.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/web_window.h"
#include "platform/web/web_server.h"

namespace debugger {

class CWebApi {
 public:
  // With every debugger window, closed (debugger/web_windows.h).
  CWebApi();

  platform::WebResponse Handle(const platform::WebRequest& request);
  // The token the menu's links carry.
  void SetToken(std::string token) { token_ = std::move(token); }
  // Called with the window's name after a POST that went through.
  void SetChangeListener(std::function<void(std::string_view)> listener) {
    onChange_ = std::move(listener);
  }

  // Puts `window` in the place of NAME's window; false for an unknown name.
  bool Replace(std::string_view name, std::unique_ptr<IWebWindow> window);
  IWebWindow* Find(std::string_view name);
  // Runs the timers of the open windows and tells the pages of changed ones.
  void Tick();

 private:
  struct Entry {
    std::string name;
    std::unique_ptr<IWebWindow> window;
  };

  platform::WebResponse Menu() const;
  platform::WebResponse Page(const Entry& entry) const;
  platform::WebResponse Call(Entry& entry, std::string_view action,
                             const platform::WebRequest& request);

  std::vector<Entry> windows_;
  std::string token_;
  std::function<void(std::string_view)> onChange_;
};

// A menu text as Windows draws it, in HTML: the character after the first "&" is
// underlined and is the access key (`key`: lower case, 0 when none or not ASCII),
// "&&" is a plain "&", any other "&" goes, a last one stays.
std::string AccessKeyHtml(std::string_view utf8, char* key = nullptr);

// Starts the process's server once (debug plug-ins attached, or the first log
// viewer opened); it lasts until the run ends. False when it could not start
// (logged), and once the run's end has begun.
bool StartWebDebugger();
// True while the windows exist: from the start until StopWebDebugger, so the
// tear-down still closes them (and they store their placements) after the end.
bool WebDebuggerRunning();
// From the message pump: answers the queued requests, runs the open windows' timers.
// Nothing once the end has begun.
void PumpWebDebugger();
// The run's end begins: the server stops serving at once (its URL and page files go,
// what is queued is refused, the pages find the game gone and say it has ended) and
// no start follows, so no request reaches a window while the VM, the plug-ins and the
// engines it shows are taken down. The windows stay for the tear-down to close, and
// the server's listener for StopWebDebugger to join.
void EndWebDebugger();
// The server's API; null until started.
CWebApi* WebDebuggerApi();
// The server itself (stopped once the end has begun); null until started.
const platform::CWebServer* WebDebuggerServer();
// "http://127.0.0.1:PORT/NAME/?token=..." (the menu for an empty name); empty when
// not running.
std::string WebDebuggerPageUrl(std::string_view name);
// Opens the window's page in the desktop's browser (recorded when headless).
bool OpenWebDebuggerPage(std::string_view name);
// Starts the server when needed, opens NAME's window unless it is open, and opens
// its page then (unless `showPage` is false: the shell shows a plug-in's page);
// false when the server or the window cannot.
bool OpenWebWindow(std::string_view name, bool showPage = true);
// Starts the server when needed and opens NAME's window afresh: an open one closes
// first (keeping its placement). False when the server or the window cannot.
bool ReopenWebWindow(std::string_view name);
// True when the server runs and NAME's window is open.
bool WebWindowOpen(std::string_view name);
// Closes NAME's window when the server runs and it is open; true otherwise.
bool CloseWebWindow(std::string_view name);
// Ends the server and its windows now (also done at exit); a later start begins
// afresh.
void StopWebDebugger();

}  // namespace debugger
