// A small X client for the cli tests, apart from them: Xlib's macros (None, Bool,
// Status) clash with GoogleTest.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xclient {

// Starts Xvfb on a free display; empty when there is no Xvfb or it does not start.
// `server` is its process, to stop with SIGTERM.
std::string StartXvfb(pid_t& server, const char* screen = "1024x768x24");

// Starts openbox on `display` and, when `await`, waits until it manages windows; -1
// when there is no openbox or it does not come up. Stop it with SIGTERM.
pid_t StartWindowManager(const std::string& display, bool await = true);

// Runs xdotool with `args` on `display`; false when it is missing or fails.
bool RunXdotool(const std::string& display, const std::vector<std::string>& args);

// What the window manager and the server say of a window.
struct WindowState {
  bool viewable = false;                    // mapped, on a mapped parent
  bool iconic = false;                      // WM_STATE says so (minimized)
  bool fullScreen = false;                  // _NET_WM_STATE_FULLSCREEN
  bool hidden = false;                      // _NET_WM_STATE_HIDDEN
  bool active = false;                      // the root's _NET_ACTIVE_WINDOW
  bool focused = false;                     // the input focus is the window or one inside it
  int x = 0, y = 0, width = 0, height = 0;  // the client area on the screen
};

// One connection that watches the top-level windows of the display.
class Watcher {
 public:
  explicit Watcher(const std::string& display);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  bool Connected() const { return display_ != nullptr; }
  // Waits until a window titled `title` is mapped (0 when `ended`, a pidfd, becomes
  // readable first).
  unsigned long WaitForWindow(const std::string& title, int ended);
  // Under a window manager: the viewable window titled `title`, searched until it
  // shows (0 when `ended`, a pidfd, becomes readable first).
  unsigned long FindViewable(const std::string& title, int ended);
  // The window's client area on the screen.
  bool ClientRect(unsigned long window, int& x, int& y, int& width, int& height);
  void KillClientOf(unsigned long window);
  // Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW),
  // with no window manager and whatever has the focus: a dialog answers as closed.
  // False when the window is gone.
  bool AskToClose(unsigned long window);
  void Destroy(unsigned long window);
  // What the screen shows of the window: blue, green, red bytes, rows top to bottom.
  bool Capture(unsigned long window, int32_t& width, int32_t& height, std::vector<uint8_t>& bgr);
  WindowState State(unsigned long window);
  // The root's _NET_ACTIVE_WINDOW (0 when none), and the window another stands over
  // (WM_TRANSIENT_FOR, 0 when none).
  unsigned long ActiveWindow();
  unsigned long TransientFor(unsigned long window);
  // Another program's window as this connection's: titled `title`, naming the process
  // `pid` (_NET_WM_PID, none when 0) on `machine` (WM_CLIENT_MACHINE, none when
  // empty), mapped. It lives as long as the watcher.
  unsigned long OpenWindow(const std::string& title, long pid, const std::string& machine);

 private:
  void* display_ = nullptr;
};

// The key presses X reports on one window (a box's) and the windows inside it, each
// of the server's auto-repeats one: a connection of its own, which selects them as the
// window's own client does, through the input extension (`extension`, as GTK does) or
// the core protocol (as SDL does). The server tells a window's extension clients alone
// when it has any: a core selection beside GTK's would hear nothing, an extension one
// beside SDL's would take the keys from it.
class KeyPresses {
 public:
  KeyPresses(const std::string& display, unsigned long window, bool extension);
  ~KeyPresses();
  KeyPresses(const KeyPresses&) = delete;
  KeyPresses& operator=(const KeyPresses&) = delete;
  // Those reported since the watch began.
  int Count();

 private:
  void* display_ = nullptr;
  int opcode_ = -1;  // the input extension's, when selected through it
  int count_ = 0;
};

}  // namespace xclient
