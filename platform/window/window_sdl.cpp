// The SDL backend of the window layer: SDL2 windows, their events translated into
// the queue's Windows-style messages, and on X11 the guards against a window or a
// connection lost from outside and the size hints a window manager keeps.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/debug_output.h"
#include "platform/process/gl_libraries.h"
#include "platform/process/lazy_library.h"
#include "platform/text.h"
#include "platform/window/text_input.h"
#include "platform/window/window_backend.h"
#include "platform/window/window_events.h"

namespace platform {
namespace {

constexpr uint64_t kSizeMinimized = 1;  // kSize wParam

// MK_* flags in mouse messages' wParam.
constexpr uint64_t kMkLButton = 0x01;
constexpr uint64_t kMkRButton = 0x02;
constexpr uint64_t kMkShift = 0x04;
constexpr uint64_t kMkControl = 0x08;
constexpr uint64_t kMkMButton = 0x10;

struct SdlWindow final : NativeWindow {
  using NativeWindow::NativeWindow;
  SDL_Window* sdl = nullptr;
  uint32_t sdlId = 0;
};

SDL_Window* Sdl(NativeWindow* window) {
  return static_cast<SdlWindow*>(window)->sdl;
}

bool IsSdlWindow(NativeWindow* window) {
  return &window->backend == &SdlWindowBackend();
}

NativeWindow* FindSdlWindow(uint32_t sdlId) {
  return windowqueue::Find([sdlId](NativeWindow* window) {
    return IsSdlWindow(window) && static_cast<SdlWindow*>(window)->sdlId == sdlId;
  });
}

bool g_videoStarted = false;  // we initialised SDL's video subsystem
bool g_keepVideoUntilExit = false;
std::atomic<bool> g_openGLWindowMade{false};

// Translation state.
bool g_zenkakuEnlw = false;  // the next zenkaku/hankaku press reports VK_OEM_ENLW
uint32_t g_zenkakuDown = 0;  // the code its key-down reported

// --- X11: a window or connection lost from outside ---

// Xlib's default handlers end the process with exit(1) when the window is destroyed
// by another client or the connection is killed (xkill): the settings would be lost.
// Both become the clean exit instead. Xlib is SDL's, reached through its loaded copy.
using XErrorHandlerFn = int (*)(Display*, XErrorEvent*);
XErrorHandlerFn g_previousXErrorHandler = nullptr;
std::atomic<unsigned long> g_mainXWindow{0};
std::atomic<bool> g_xLost{false};

// While SDL reads events: an error met elsewhere may come from inside a wait of
// SDL's for the window (its showing), which would then never end.
std::atomic<bool> g_inPump{false};
// While a software frame is copied to the window: those calls wait for nothing, so
// an error there on a window destroyed from outside is the loss, as in the pump.
std::atomic<bool> g_inBlit{false};

// The window or its connection is gone: the game ends through its clean exit, as at
// an end signal.
void NoteWindowLost() {
  if (!g_xLost.exchange(true)) DebugOutput("X: the game window was destroyed from outside");
  windowqueue::RequestEnd();
}

// Set while this thread asks X about windows that may go at any moment (another
// program's): an error then only fails the question.
thread_local bool t_askingX = false;
thread_local bool t_askFailed = false;

int OnXError(Display* display, XErrorEvent* error) {
  if (t_askingX) {
    t_askFailed = true;
    return 0;
  }
  // Once the window is gone, requests that still name it fail; they are expected.
  const bool ours = error->resourceid == g_mainXWindow.load();
  if (g_xLost.load() || (ours && (g_inPump.load() || g_inBlit.load()))) {
    NoteWindowLost();
    return 0;
  }
  return g_previousXErrorHandler != nullptr ? g_previousXErrorHandler(display, error) : 0;
}

// A call across a display loss (CallAcrossDisplayLoss) leaves by this jump when the
// display goes in it.
thread_local sigjmp_buf* t_lossExit = nullptr;

// Xlib's own handler would print and exit; this one only notes the loss.
int OnXIOError(Display*) {
  // Xlib has let go of its own lock before calling the handler.
  if (t_lossExit != nullptr) siglongjmp(*t_lossExit, 1);
  g_xLost.store(true);
  windowqueue::RequestEnd();
  return 0;
}

// Xlib calls the exit handler again each time a call finds the connection dead. A
// wait inside Xlib (SDL waiting for a map event) calls it without end: past this
// many calls without a pump in between, the process ends as Xlib's own handler
// would (the settings are lost only then).
constexpr int kMaxLostCallsBetweenPumps = 1000;
std::atomic<int> g_xLostCalls{0};

// The connection itself is gone (not only the window): nothing may read from it again.
std::atomic<bool> g_connectionLost{false};

// While SDL_PollEvent runs. A connection found dead there is left at once: Xlib
// answers the request that found it with a reply it never got (XGetModifierMapping
// goes on to read it and aborts in _XRead) or with null, which SDL's handling of a
// focus or keymap event uses unchecked. Only C frames of SDL, Xlib and xcb lie
// between the poll and the handler; Xlib has let go of its own lock before calling it.
sigjmp_buf g_pollExit;
std::atomic<bool> g_inPoll{false};

// Returning leaves the display marked dead: later requests answer failures at once.
void OnXConnectionLost(Display*, void*) {
  g_xLost.store(true);
  g_connectionLost.store(true);
  windowqueue::RequestEnd();
  if (g_inPoll.exchange(false)) siglongjmp(g_pollExit, 1);
  if (g_xLostCalls.fetch_add(1) >= kMaxLostCallsBetweenPumps) std::exit(1);
}

// --- X11: a display lost inside a call ---

// Whether `peer` is an X server's: its socket in /tmp/.X11-unix (or the abstract one
// of that name), or its TCP port.
bool XServerAddress(const sockaddr_storage& peer, socklen_t length) {
  if (peer.ss_family == AF_UNIX) {
    const auto& at = reinterpret_cast<const sockaddr_un&>(peer);
    const size_t size =
        length > offsetof(sockaddr_un, sun_path)
            ? std::min<size_t>(length - offsetof(sockaddr_un, sun_path), sizeof at.sun_path)
            : 0;
    return std::string_view(at.sun_path, size).find("/.X11-unix/X") != std::string_view::npos;
  }
  uint16_t port = 0;
  if (peer.ss_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port);
  if (peer.ss_family == AF_INET6)
    port = ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port);
  return port >= 6000 && port < 6100;
}

// The descriptors looked at for X's connections.
int g_descriptorLimit = 1024;

// Whether the X server has hung up one of the process's connections to it. Only calls
// a signal handler may make: the process's own connections, not the display's name,
// whose number a new server may have taken meanwhile.
bool XConnectionBroken() {
  for (int fd = 0; fd < g_descriptorLimit; ++fd) {
    sockaddr_storage peer = {};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        !XServerAddress(peer, length))
      continue;
    pollfd connection{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&connection, 1, 0) == 1 &&
        (connection.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0)
      return true;
  }
  return false;
}

struct sigaction g_crashBefore[2];
constexpr int kCrashSignals[2] = {SIGSEGV, SIGBUS};

// The graphics driver reads the server's replies through xcb, which answers null
// once the connection is broken, and Mesa's GLX goes on with them: a crash inside a
// call across the loss, a connection hung up, is the loss. Any other crash is left to
// the handler there was before, the fault met again.
void OnCrashInCall(int signal) {
  if (t_lossExit != nullptr && XConnectionBroken()) siglongjmp(*t_lossExit, 1);
  for (int i = 0; i < 2; ++i)
    if (kCrashSignals[i] == signal) ::sigaction(signal, &g_crashBefore[i], nullptr);
}

using SetIOErrorFn = int (*(*)(int (*)(Display*)))(Display*);

}  // namespace

bool CallAcrossDisplayLoss(void (*call)(void*), void* data) {
  if (g_connectionLost.load()) return false;
  const char* display = std::getenv("DISPLAY");
  // Without X nothing of this can happen.
  if (display == nullptr || display[0] == '\0' || t_lossExit != nullptr) {
    call(data);
    return true;
  }
  // The crash handlers are the process's: one call at a time sets them. Left by a
  // jump, the call lands here again, where the lock is let go.
  static std::mutex calling;
  calling.lock();
  // Xlib is loaded here when SDL has not yet loaded it, and stays: its handler is the
  // process's, and the toolkit's own would end the process at once.
  if (void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NODELETE)) {
    if (const auto set = reinterpret_cast<SetIOErrorFn>(dlsym(xlib, "XSetIOErrorHandler")))
      set(OnXIOError);
    dlclose(xlib);
  }
  rlimit descriptors = {};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0)
    g_descriptorLimit = static_cast<int>(std::min<rlim_t>(descriptors.rlim_cur, 65536));
  struct sigaction crash = {};
  crash.sa_handler = OnCrashInCall;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_NODEFER;
  for (int i = 0; i < 2; ++i) ::sigaction(kCrashSignals[i], &crash, &g_crashBefore[i]);
  sigjmp_buf lossExit;
  const bool lost = sigsetjmp(lossExit, 1) != 0;
  if (!lost) {
    t_lossExit = &lossExit;
    call(data);
  }
  t_lossExit = nullptr;
  for (int i = 0; i < 2; ++i) ::sigaction(kCrashSignals[i], &g_crashBefore[i], nullptr);
  calling.unlock();
  if (!lost) return true;
  // What the call left part-way is never touched again: no window is made on it.
  // Before the game window a start fails for it; a game window lost ends the game.
  g_xLost.store(true);
  g_connectionLost.store(true);
  if (g_mainXWindow.load() != 0) windowqueue::RequestEnd();
  return false;
}

bool DisplayLost() {
  return g_connectionLost.load();
}

bool DisplayConnectionBroken() {
  return XConnectionBroken();
}

namespace {

// --- X11: a loss seen without the pump ---

// SDL's connection hears of the window's loss only in what the pump reads: a script
// that does not pump would never see it. A connection of our own watches the window
// from a thread of its own, which ends the game as an end signal does once the window
// is destroyed (by another client, or with its client's connection) or the server
// goes. libxcb is Xlib's own transport, in the process with SDL's Xlib: no handler
// of the process is shared with it.
#define ZORNA_XCB_WATCH_FUNCTIONS(X)                               \
  X(xcb_connect, xcb_connection_t*, (const char*, int*))           \
  X(xcb_connection_has_error, int, (xcb_connection_t*))            \
  X(xcb_get_file_descriptor, int, (xcb_connection_t*))             \
  X(xcb_change_window_attributes, xcb_void_cookie_t,               \
    (xcb_connection_t*, xcb_window_t, uint32_t, const void*))      \
  X(xcb_flush, int, (xcb_connection_t*))                           \
  X(xcb_poll_for_event, xcb_generic_event_t*, (xcb_connection_t*)) \
  X(xcb_disconnect, void, (xcb_connection_t*))

struct XcbWatchApi {
  ZORNA_XCB_WATCH_FUNCTIONS(ZORNA_OPTIONAL_SLOT)
};

const XcbWatchApi* LoadXcbWatchApi() {
  static const XcbWatchApi* const loaded =
      LoadOptionalApi<XcbWatchApi>("libxcb.so.1", ZORNA_OPTIONAL_BINDER(ZORNA_XCB_WATCH_FUNCTIONS));
  return loaded;
}

// What the watch's thread and the main thread share: the game's own destroying of the
// window wakes the thread through `wake`, closed with the last of the two.
struct XWatchWake {
  int fd = -1;
  ~XWatchWake() {
    if (fd >= 0) ::close(fd);
  }
};

// Main thread only: the watch of the main window.
std::shared_ptr<XWatchWake> g_xWatch;

void RunXWatch(const XcbWatchApi* xcb, xcb_connection_t* connection, xcb_window_t window,
               std::shared_ptr<XWatchWake> wake) {
  bool lost = false;
  while (!lost) {
    pollfd fds[2] = {{xcb->xcb_get_file_descriptor(connection), POLLIN, 0}, {wake->fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;  // the game destroys the window itself
    while (xcb_generic_event_t* event = xcb->xcb_poll_for_event(connection)) {
      const uint8_t type = event->response_type & 0x7F;
      if (type == XCB_DESTROY_NOTIFY &&
          reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window)
        lost = true;
      // The watch's own request failed: the window had gone before it.
      if (type == 0 && reinterpret_cast<xcb_generic_error_t*>(event)->resource_id == window)
        lost = true;
      std::free(event);
    }
    // The server has gone, or has closed the connection.
    if (xcb->xcb_connection_has_error(connection) != 0) lost = true;
  }
  // Still the game's window: not one it destroyed itself a moment ago.
  if (lost && g_mainXWindow.load() == window) NoteWindowLost();
  xcb->xcb_disconnect(connection);
}

// Starts the watch of `window` on `display`'s server; without libxcb, a connection or
// a thread, the pump alone sees the loss, as before.
void WatchX11Window(Display* display, unsigned long window) {
  const XcbWatchApi* xcb = LoadXcbWatchApi();
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  const auto nameOf = xlib != nullptr
                          ? reinterpret_cast<char* (*)(Display*)>(dlsym(xlib, "XDisplayString"))
                          : nullptr;
  const std::string name = nameOf != nullptr ? nameOf(display) : "";
  if (xlib != nullptr) dlclose(xlib);
  if (xcb == nullptr || name.empty()) return;
  xcb_connection_t* connection = xcb->xcb_connect(name.c_str(), nullptr);
  auto wake = std::make_shared<XWatchWake>();
  wake->fd = ::eventfd(0, EFD_CLOEXEC);
  if (xcb->xcb_connection_has_error(connection) != 0 || wake->fd < 0) {
    xcb->xcb_disconnect(connection);
    return;
  }
  const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb->xcb_change_window_attributes(connection, static_cast<xcb_window_t>(window),
                                    XCB_CW_EVENT_MASK, &events);
  xcb->xcb_flush(connection);
  try {
    std::thread(RunXWatch, xcb, connection, static_cast<xcb_window_t>(window), wake).detach();
  } catch (const std::system_error&) {
    xcb->xcb_disconnect(connection);
    return;
  }
  g_xWatch = std::move(wake);
}

// Our own destroying of the window is no loss.
void ForgetX11Window(SDL_Window* sdl) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(sdl, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  unsigned long window = info.info.x11.window;
  if (!g_mainXWindow.compare_exchange_strong(window, 0) || g_xWatch == nullptr) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_xWatch->fd, &one, sizeof one);
  g_xWatch.reset();
}

// SDL does not report its window destroyed by another client; X does.
void NoteXEvent(const SDL_SysWMmsg& message) {
  if (message.subsystem != SDL_SYSWM_X11 || message.msg.x11.event.type != DestroyNotify) return;
  const unsigned long main = g_mainXWindow.load();
  if (main == 0 || message.msg.x11.event.xdestroywindow.window != main) return;
  NoteWindowLost();
}

void GuardX11Window(SDL_Window* sdl) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(sdl, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  static std::once_flag once;
  std::call_once(once, [display = info.info.x11.display] {
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (xlib == nullptr) return;
    using SetErrorFn = XErrorHandlerFn (*)(XErrorHandlerFn);
    using IOErrorFn = int (*)(Display*);
    using SetIOErrorFn = IOErrorFn (*)(IOErrorFn);
    using ExitHandlerFn = void (*)(Display*, void*);
    using SetExitFn = void (*)(Display*, ExitHandlerFn, void*);
    const auto setError = reinterpret_cast<SetErrorFn>(dlsym(xlib, "XSetErrorHandler"));
    const auto setIOError = reinterpret_cast<SetIOErrorFn>(dlsym(xlib, "XSetIOErrorHandler"));
    const auto setExit = reinterpret_cast<SetExitFn>(dlsym(xlib, "XSetIOErrorExitHandler"));
    if (setError != nullptr) g_previousXErrorHandler = setError(OnXError);
    // libX11 1.7 and later; older ones keep exiting on a lost connection.
    if (setIOError != nullptr && setExit != nullptr) {
      setIOError(OnXIOError);
      setExit(display, OnXConnectionLost, nullptr);
    }
    dlclose(xlib);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  });
  unsigned long none = 0;
  if (g_mainXWindow.compare_exchange_strong(none, info.info.x11.window))
    WatchX11Window(info.info.x11.display, info.info.x11.window);
}

// The window manager keeps the client area at width:height through every drag
// (WM_NORMAL_HINTS' aspect); SDL reads the hints back before it changes its own, so
// they stay. 0 x 0 lifts the rule. False where X is not there to keep it.
bool SetX11Aspect(SDL_Window* sdl, int32_t width, int32_t height) {
  if (g_xLost.load()) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(sdl, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (xlib == nullptr) return false;
  using AllocFn = XSizeHints* (*)();
  using GetFn = int (*)(Display*, Window, XSizeHints*, long*);
  using SetFn = void (*)(Display*, Window, XSizeHints*);
  using FreeFn = int (*)(void*);
  using FlushFn = int (*)(Display*);
  const auto alloc = reinterpret_cast<AllocFn>(dlsym(xlib, "XAllocSizeHints"));
  const auto get = reinterpret_cast<GetFn>(dlsym(xlib, "XGetWMNormalHints"));
  const auto set = reinterpret_cast<SetFn>(dlsym(xlib, "XSetWMNormalHints"));
  const auto release = reinterpret_cast<FreeFn>(dlsym(xlib, "XFree"));
  const auto flush = reinterpret_cast<FlushFn>(dlsym(xlib, "XFlush"));
  XSizeHints* hints = alloc != nullptr ? alloc() : nullptr;
  const bool kept = hints != nullptr && get != nullptr && set != nullptr && flush != nullptr;
  if (kept) {
    Display* display = info.info.x11.display;
    const Window xwindow = info.info.x11.window;
    long supplied = 0;
    if (get(display, xwindow, hints, &supplied) == 0) hints->flags = 0;
    if (width > 0 && height > 0) {
      // The reduced ratio: a window manager compares it in floating point.
      int32_t a = width;
      int32_t b = height;
      while (b != 0) a = std::exchange(b, a % b);
      hints->min_aspect = {width / a, height / a};
      hints->max_aspect = hints->min_aspect;
      hints->flags |= PAspect;
    } else {
      hints->flags &= ~PAspect;
    }
    set(display, xwindow, hints);
    flush(display);
  }
  if (hints != nullptr && release != nullptr) release(hints);
  dlclose(xlib);
  return kept;
}

// --- X11: whose window takes the focus ---

// What Xlib answers about the window holding the focus and the client that made it.
#define ZORNA_XLIB_FOCUS_FUNCTIONS(X)                                                             \
  X(XFree, int, (void*))                                                                          \
  X(XGetInputFocus, int, (Display*, Window*, int*))                                               \
  X(XGetWindowProperty, int,                                                                      \
    (Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*, \
     unsigned char**))                                                                            \
  X(XInternAtom, Atom, (Display*, const char*, Bool))                                             \
  X(XQueryTree, Status, (Display*, Window, Window*, Window*, Window**, unsigned int*))

struct XlibFocusApi {
  ZORNA_XLIB_FOCUS_FUNCTIONS(ZORNA_OPTIONAL_SLOT)
};

// Null where SDL runs on no Xlib (or an Xlib without one of them).
const XlibFocusApi* LoadXlibFocusApi() {
  static const XlibFocusApi* const loaded = LoadOptionalApi<XlibFocusApi>(
      "libX11.so.6", ZORNA_OPTIONAL_BINDER(ZORNA_XLIB_FOCUS_FUNCTIONS));
  return loaded;
}

enum class Owner { kThisProcess, kOther, kUnknown };

// The window's client as its _NET_WM_PID and WM_CLIENT_MACHINE name it; kUnknown
// when the window names no process.
Owner OwnerNamedBy(const XlibFocusApi& x, Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom pidAtom = x.XInternAtom(display, "_NET_WM_PID", False);
  long pid = -1;
  if (x.XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 1)
    pid = *reinterpret_cast<long*>(data);
  if (data != nullptr) x.XFree(data);
  if (pid < 0 || t_askFailed) return Owner::kUnknown;
  if (pid != static_cast<long>(getpid())) return Owner::kOther;
  // A process number is the machine's own: the client must run on this one (a
  // window that does not say where its client runs is taken for a local one's).
  data = nullptr;
  bool sameMachine = true;
  if (x.XGetWindowProperty(display, window, XA_WM_CLIENT_MACHINE, 0, 64, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 8) {
    char host[256] = {};
    sameMachine = gethostname(host, sizeof host - 1) == 0 &&
                  std::string_view(reinterpret_cast<const char*>(data), count) == host;
  }
  if (data != nullptr) x.XFree(data);
  if (t_askFailed) return Owner::kUnknown;
  return sameMachine ? Owner::kThisProcess : Owner::kOther;
}

constexpr int kMaxTreeDepth = 8;

// The client of a window manager's frame: the first window inside it that names one.
Owner OwnerInside(const XlibFocusApi& x, Display* display, Window frame, int depth) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (x.XQueryTree(display, frame, &root, &parent, &children, &count) == 0) return Owner::kUnknown;
  Owner found = Owner::kUnknown;
  for (unsigned int i = 0; i < count && found == Owner::kUnknown; ++i) {
    found = OwnerNamedBy(x, display, children[i]);
    if (found == Owner::kUnknown && depth < kMaxTreeDepth)
      found = OwnerInside(x, display, children[i], depth + 1);
  }
  if (children != nullptr) x.XFree(children);
  return found;
}

// Whether the window holding X's input focus now is one of this process's: the
// focus window or one around it names this process, or, when the climb reaches a
// top-level window (a window manager's frame) that names none, the client inside
// it does. No focus (None, PointerRoot) is no window of ours. No RAII here: a lost
// connection leaves Xlib's calls by a jump (g_pollExit).
bool X11FocusInThisProcess(Display* display) {
  const XlibFocusApi* x = LoadXlibFocusApi();
  if (x == nullptr || g_xLost.load()) return false;
  t_askingX = true;
  t_askFailed = false;
  Window focus = 0;
  int revert = 0;
  x->XGetInputFocus(display, &focus, &revert);
  Owner owner = Owner::kUnknown;
  Window window = focus;
  for (int depth = 0; window != None && window != PointerRoot && depth < kMaxTreeDepth &&
                      owner == Owner::kUnknown && !t_askFailed;
       ++depth) {
    owner = OwnerNamedBy(*x, display, window);
    if (owner != Owner::kUnknown) break;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (x->XQueryTree(display, window, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) x->XFree(children);
    // The root itself is no window of anyone's.
    if (window == root) break;
    if (parent == root || parent == None) {
      owner = OwnerInside(*x, display, window, 0);
      break;
    }
    window = parent;
  }
  t_askingX = false;
  return owner == Owner::kThisProcess && !t_askFailed;
}

// Focus losses of our windows in the order SDL queued them, each with whether the
// window that took the focus was this process's own, judged when SDL read the loss
// (the shell reads it later, maybe after that window has gone). Only on the thread
// that started the video, which reads the display; a loss another thread queued
// would be judged when the shell reads it.
std::thread::id g_videoThread;
struct FocusLoss {
  uint32_t sdlId;
  bool toOwnWindow;
};
constexpr size_t kMaxFocusLosses = 16;
FocusLoss g_focusLosses[kMaxFocusLosses];
size_t g_focusLossFirst = 0;
size_t g_focusLossCount = 0;

bool FocusGoesToOwnWindow(uint32_t sdlId) {
  if (OwnWindowsShown()) return true;
  SDL_Window* sdl = SDL_GetWindowFromID(sdlId);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (sdl == nullptr || SDL_GetWindowWMInfo(sdl, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11)
    return false;
  return X11FocusInThisProcess(info.info.x11.display);
}

int WatchFocusLoss(void*, SDL_Event* event) {
  if (event->type != SDL_WINDOWEVENT || event->window.event != SDL_WINDOWEVENT_FOCUS_LOST ||
      std::this_thread::get_id() != g_videoThread)
    return 0;
  const bool own = FocusGoesToOwnWindow(event->window.windowID);
  // Full: the oldest goes (its window never read its events).
  if (g_focusLossCount == kMaxFocusLosses) {
    g_focusLossFirst = (g_focusLossFirst + 1) % kMaxFocusLosses;
    --g_focusLossCount;
  }
  g_focusLosses[(g_focusLossFirst + g_focusLossCount) % kMaxFocusLosses] = {event->window.windowID,
                                                                            own};
  ++g_focusLossCount;
  return 0;
}

// The judgement made when SDL queued the window's oldest focus loss still unread;
// made now for a loss the watch did not see.
bool TakeFocusLoss(uint32_t sdlId) {
  for (size_t i = 0; i < g_focusLossCount; ++i) {
    const size_t at = (g_focusLossFirst + i) % kMaxFocusLosses;
    if (g_focusLosses[at].sdlId != sdlId) continue;
    const bool own = g_focusLosses[at].toOwnWindow;
    // The ones before it, of windows that never read theirs, go with it.
    g_focusLossFirst = (at + 1) % kMaxFocusLosses;
    g_focusLossCount -= i + 1;
    return own;
  }
  return FocusGoesToOwnWindow(sdlId);
}

// --- SDL ---

// With no runtime folder (a bare environment) the Wayland client library can reach no
// compositor, and says so on stderr when SDL tries it: there SDL tries its other
// drivers, in its own order, unless the user named the drivers.
void LeaveOutUnreachableWayland() {
  if (SDL_GetHint(SDL_HINT_VIDEODRIVER) != nullptr) return;
  const char* socket = std::getenv("WAYLAND_SOCKET");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if ((socket != nullptr && socket[0] != '\0') || (display != nullptr && display[0] == '/') ||
      (runtime != nullptr && runtime[0] == '/'))
    return;
  std::string others;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (name == nullptr || SDL_strcasecmp(name, "wayland") == 0) continue;
    others += (others.empty() ? "" : ",") + std::string(name);
  }
  if (!others.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, others.c_str());
}

// SDL's drivers that show nothing, which SDL falls back on when no display answers.
bool ShowsNothing(const char* driver) {
  for (const char* name : {"offscreen", "dummy", "evdev"})
    if (driver != nullptr && SDL_strcasecmp(driver, name) == 0) return true;
  return false;
}

// Whether the environment names a display (X's or Wayland's) the game is to be seen on.
bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

// Whether the user's list of drivers names `driver`.
bool NamedDriver(const std::string& named, const char* driver) {
  size_t start = 0;
  while (start <= named.size()) {
    const size_t end = std::min(named.find(',', start), named.size());
    if (SDL_strcasecmp(named.substr(start, end - start).c_str(), driver) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool StartVideo() {
  // A connection lost part-way leaves SDL's video as it was: it is not started again.
  if (g_connectionLost.load()) return false;
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
  // Closing the last window is a close request to the shell, never a quit of its own.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Whether losing the focus minimises a full-screen window is the shell's setting.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // The software frame is copied through the video driver's own framebuffer: a
  // renderer-backed one would recreate the window (and its OpenGL state) under us.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The click that activates the window is the game's, as Windows delivers it.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // A composition longer than an event's 32 bytes comes whole (SDL_TEXTEDITING_EXT)
  // with its cursor, not cut into pieces without one.
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  LeaveOutUnreachableWayland();
  int started = -1;
  const auto start = [&started] { started = SDL_InitSubSystem(SDL_INIT_VIDEO); };
  if (!CallAcrossDisplayLoss(start)) return false;
  if (started != 0) {
    DebugOutput(Utf8ToSjisLossy(std::string("SDL video: ") + SDL_GetError()));
    return false;
  }
  // A display named that does not answer (its server gone as the game starts) is no
  // display: a game on a driver that shows nothing would run unseen, and never end.
  // With none named at all, a driver that shows nothing is what SDL has, as before.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* named = std::getenv("SDL_VIDEODRIVER");
  if (ShowsNothing(driver) && DisplayNamed() &&
      !NamedDriver(named != nullptr ? named : "", driver)) {
    DebugOutputOnce("SDL video: no display",
                    Utf8ToSjisLossy(std::string("SDL video: no display answers (only ") + driver +
                                    " was left)"));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  g_focusLossCount = 0;
  g_videoThread = std::this_thread::get_id();
  SDL_AddEventWatch(WatchFocusLoss, nullptr);
  g_videoStarted = true;
  return true;
}

// Stops the video subsystem with our last window, when we started it.
void StopVideoIfUnused() {
  if (windowqueue::Find([](NativeWindow* window) { return IsSdlWindow(window); }) != nullptr)
    return;
  if (!g_videoStarted || g_keepVideoUntilExit) return;
  g_videoStarted = false;
  CancelComposition(nullptr);
  SDL_DelEventWatch(WatchFocusLoss, nullptr);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool VideoReady() {
  return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

void Borders(SDL_Window* window, int& top, int& left, int& bottom, int& right) {
  top = left = bottom = right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) {
    top = left = bottom = right = 0;
  }
}

// A window manager states its decorations (_NET_FRAME_EXTENTS) a moment after it
// maps the window; a placement made before would leave them out of the sizes and
// put the frame past the screen's edge. The events read meanwhile stay queued.
constexpr uint32_t kDecorationWaitMs = 250;

void WaitForDecorations(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  const uint64_t until = SDL_GetTicks64() + kDecorationWaitMs;
  for (;;) {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    Borders(window, top, left, bottom, right);
    if (top != 0 || left != 0 || bottom != 0 || right != 0 || g_xLost.load() ||
        SDL_GetTicks64() >= until)
      return;
    if (!PumpDisplayEvents()) return;
    SDL_Delay(5);
  }
}

uint64_t MouseKeys() {
  const uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
  const SDL_Keymod mod = SDL_GetModState();
  uint64_t keys = 0;
  if (buttons & SDL_BUTTON_LMASK) keys |= kMkLButton;
  if (buttons & SDL_BUTTON_RMASK) keys |= kMkRButton;
  if (buttons & SDL_BUTTON_MMASK) keys |= kMkMButton;
  if (mod & KMOD_SHIFT) keys |= kMkShift;
  if (mod & KMOD_CTRL) keys |= kMkControl;
  return keys;
}

void TranslateKey(const SDL_KeyboardEvent& key) {
  NativeWindow* window = FindSdlWindow(key.windowID);
  if (window == nullptr) return;
  uint32_t code = VirtualKeyFromScancode(key.keysym.scancode);
  if (code == 0) return;
  if ((key.keysym.mod & KMOD_NUM) == 0) code = NumLockOffVirtualKey(code);
  const bool down = key.type == SDL_KEYDOWN;
  if (code == vk::kOemAuto) {
    // Windows alternates the two codes press by press; the release repeats the press's.
    if (down && key.repeat == 0) {
      g_zenkakuDown = g_zenkakuEnlw ? vk::kOemEnlw : vk::kOemAuto;
      g_zenkakuEnlw = !g_zenkakuEnlw;
    }
    code = g_zenkakuDown != 0 ? g_zenkakuDown : vk::kOemAuto;
  }
  code = GenericVirtualKey(code);
  // Alt (not AltGr, which comes with Ctrl) and F10 go to the system-key messages.
  const bool alt = (key.keysym.mod & KMOD_ALT) != 0 && (key.keysym.mod & KMOD_CTRL) == 0;
  const bool system = alt || code == vk::kMenu || code == vk::kF10;
  uint32_t message = down ? wm::kKeyDown : wm::kKeyUp;
  if (system) message = down ? wm::kSysKeyDown : wm::kSysKeyUp;
  // lParam: repeat count 1, context bit (Alt), previous state, transition.
  uint64_t flags = 1;
  if (alt) flags |= 1u << 29;
  if (!down || key.repeat != 0) flags |= 1u << 30;
  if (!down) flags |= 1u << 31;
  windowqueue::Append({window, message, code, static_cast<int64_t>(flags)});
}

void TranslateButton(const SDL_MouseButtonEvent& button) {
  NativeWindow* window = FindSdlWindow(button.windowID);
  if (window == nullptr) return;
  const bool down = button.type == SDL_MOUSEBUTTONDOWN;
  uint32_t message = 0;
  switch (button.button) {
    case SDL_BUTTON_LEFT:
      message = down ? wm::kLButtonDown : wm::kLButtonUp;
      break;
    case SDL_BUTTON_RIGHT:
      message = down ? wm::kRButtonDown : wm::kRButtonUp;
      break;
    case SDL_BUTTON_MIDDLE:
      message = down ? wm::kMButtonDown : wm::kMButtonUp;
      break;
    default:
      return;
  }
  // The window class has no CS_DBLCLKS, so a second click is a plain button-down.
  windowqueue::Append({window, message, MouseKeys(), PackPoint(button.x, button.y)});
}

void TranslateWheel(const SDL_MouseWheelEvent& wheel) {
  NativeWindow* window = FindSdlWindow(wheel.windowID);
  if (window == nullptr) return;
  double notches = wheel.preciseY != 0.0f ? wheel.preciseY : static_cast<double>(wheel.y);
  if (wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
  const long delta = std::clamp(std::lround(notches * 120.0), -32768L, 32767L);
  if (delta == 0) return;
  int x = 0;
  int y = 0;
  SDL_GetMouseState(&x, &y);
  const uint64_t wParam = static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16 | MouseKeys();
  windowqueue::Append({window, wm::kMouseWheel, wParam, PackPoint(x, y)});
}

void TranslateText(const SDL_TextInputEvent& text) {
  NativeWindow* window = FindSdlWindow(text.windowID);
  if (window == nullptr) {
    window = windowqueue::MainWindow();
  }
  TextCommitted(window, text.text);
}

void TranslateEditing(uint32_t windowId, const char* text, int32_t start, int32_t length) {
  NativeWindow* window = FindSdlWindow(windowId);
  if (window == nullptr) {
    window = windowqueue::MainWindow();
  }
  TextEditing(window, text != nullptr ? text : "", start, length);
}

void TranslateWindowEvent(const SDL_WindowEvent& event) {
  NativeWindow* window = FindSdlWindow(event.windowID);
  if (window == nullptr) return;
  int width = 0;
  int height = 0;
  switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      windowqueue::Append({window, wm::kActivate, wm::kActive, 0});
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      windowqueue::Append({window, wm::kActivate, wm::kInactive,
                           TakeFocusLoss(event.windowID) ? wm::kActivatedOwnWindow : 0});
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      windowqueue::Append({window, wm::kActivate, wm::kInactive | 1u << 16, 0});
      windowqueue::Append({window, wm::kSize, kSizeMinimized, 0});
      break;
    case SDL_WINDOWEVENT_RESTORED:
      SDL_GetWindowSize(Sdl(window), &width, &height);
      windowqueue::Append({window, wm::kSize, 0, PackPoint(width, height)});
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      // The maximise box: the shell answers SC_MAXIMIZE with its full-screen mode.
      if ((SDL_GetWindowFlags(Sdl(window)) & SDL_WINDOW_FULLSCREEN) == 0)
        windowqueue::Append({window, wm::kSysCommand, wm::kScMaximize, 0});
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      windowqueue::Append({window, wm::kSize, 0, PackPoint(event.data1, event.data2)});
      break;
    case SDL_WINDOWEVENT_MOVED:
      windowqueue::Append({window, wm::kMove, 0, PackPoint(event.data1, event.data2)});
      break;
    // A window just shown must be painted; the offscreen driver sends no exposure
    // for it at all.
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
      windowqueue::AppendPaint(window);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      windowqueue::Append({window, wm::kClose, 0, 0});
      break;
    default:
      break;
  }
}

void TranslateSdlEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      TranslateKey(event.key);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      TranslateButton(event.button);
      break;
    case SDL_MOUSEMOTION:
      if (NativeWindow* window = FindSdlWindow(event.motion.windowID))
        windowqueue::Append(
            {window, wm::kMouseMove, MouseKeys(), PackPoint(event.motion.x, event.motion.y)});
      break;
    case SDL_MOUSEWHEEL:
      TranslateWheel(event.wheel);
      break;
    case SDL_TEXTINPUT:
      TranslateText(event.text);
      break;
    case SDL_TEXTEDITING:
      TranslateEditing(event.edit.windowID, event.edit.text, event.edit.start, event.edit.length);
      break;
    case SDL_TEXTEDITING_EXT:
      TranslateEditing(event.editExt.windowID, event.editExt.text, event.editExt.start,
                       event.editExt.length);
      SDL_free(event.editExt.text);
      break;
    case SDL_WINDOWEVENT:
      TranslateWindowEvent(event.window);
      break;
    case SDL_SYSWMEVENT:
      NoteXEvent(*event.syswm.msg);
      break;
    case SDL_QUIT:
    case SDL_APP_TERMINATING:
      // The session ending: nobody is there to answer a question.
      windowqueue::RequestEnd();
      break;
    default:
      break;
  }
}

// `read` (a read of the display's events through SDL) left at once when it finds the
// connection lost: false then.
template <typename Read>
bool ReadAcrossLoss(const Read& read) {
  // Inside another read (an event watch's), that read's guard holds.
  if (g_inPoll.load()) {
    read();
    return true;
  }
  if (sigsetjmp(g_pollExit, 0) != 0) {
    t_askingX = false;
    return false;
  }
  g_inPoll.store(true);
  read();
  g_inPoll.store(false);
  return true;
}

// False when no event waits, and once the connection is lost.
bool PollSdlEvent(SDL_Event& event) {
  bool polled = false;
  return ReadAcrossLoss([&] { polled = SDL_PollEvent(&event) == 1; }) && polled;
}

}  // namespace

bool PumpDisplayEvents() {
  if (!VideoReady() || g_connectionLost.load()) return false;
  return ReadAcrossLoss([] { SDL_PumpEvents(); });
}

namespace {

void PumpSdlEvents() {
  if (!VideoReady() || g_connectionLost.load()) return;
  SDL_Event event;
  g_inPump.store(true);
  while (PollSdlEvent(event)) TranslateSdlEvent(event);
  g_inPump.store(false);
}

bool IsSdlKeyDown(uint32_t virtualKey) {
  if (!VideoReady()) return false;
  const uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
  switch (virtualKey) {
    case vk::kLButton:
      return (buttons & SDL_BUTTON_LMASK) != 0;
    case vk::kRButton:
      return (buttons & SDL_BUTTON_RMASK) != 0;
    case vk::kMButton:
      return (buttons & SDL_BUTTON_MMASK) != 0;
    default:
      break;
  }
  if (virtualKey == vk::kOemEnlw) virtualKey = vk::kOemAuto;
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  for (int scancode = 0; scancode < count; ++scancode) {
    if (state[scancode] == 0) continue;
    const uint32_t code = VirtualKeyFromScancode(scancode);
    if (code != 0 && (code == virtualKey || GenericVirtualKey(code) == virtualKey)) return true;
  }
  return false;
}

// The bounding box of all displays; without displays nothing limits.
void VirtualScreenSize(const std::vector<DisplayBounds>& displays, int32_t& width,
                       int32_t& height) {
  if (displays.empty()) {
    width = height = INT32_MAX;
    return;
  }
  int64_t left = INT64_MAX;
  int64_t top = INT64_MAX;
  int64_t right = INT64_MIN;
  int64_t bottom = INT64_MIN;
  for (const DisplayBounds& d : displays) {
    left = std::min<int64_t>(left, d.x);
    top = std::min<int64_t>(top, d.y);
    right = std::max<int64_t>(right, int64_t{d.x} + d.width);
    bottom = std::max<int64_t>(bottom, int64_t{d.y} + d.height);
  }
  width = static_cast<int32_t>(std::min<int64_t>(right - left, INT32_MAX));
  height = static_cast<int32_t>(std::min<int64_t>(bottom - top, INT32_MAX));
}

std::vector<DisplayBounds> SdlDisplays() {
  std::vector<DisplayBounds> displays;
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) == 0 && r.w > 0 && r.h > 0)
      displays.push_back({r.x, r.y, r.w, r.h});
  }
  return displays;
}

// The window's pixels are laid out as the frame's (blue, green, red, then a byte that
// is no part of the picture): the frame is then read in the window's own format,
// which SDL's filtered scaling needs.
bool SameLayoutAsFrame(const SDL_PixelFormat& f) {
  return f.BytesPerPixel == 4 && f.Rmask == 0x00FF0000 && f.Gmask == 0x0000FF00 &&
         f.Bmask == 0x000000FF;
}

bool BlitFrame(SDL_Window* sdl, const uint8_t* bgra, int32_t width, int32_t height, int32_t pitch,
               ClientRect to) {
  SDL_Surface* target = SDL_GetWindowSurface(sdl);
  if (target == nullptr) return false;
  if (bgra == nullptr || width <= 0 || height <= 0 || to.width <= 0 || to.height <= 0) to = {};
  // What of `to` lies in the window.
  const auto clampTo = [](int64_t v, int32_t low, int32_t high) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, low, high));
  };
  const int32_t left = clampTo(to.x, 0, target->w);
  const int32_t top = clampTo(to.y, 0, target->h);
  const int32_t right = clampTo(int64_t{to.x} + to.width, left, target->w);
  const int32_t bottom = clampTo(int64_t{to.y} + to.height, top, target->h);
  // Only what the picture leaves uncovered, so the picture itself never flickers.
  const uint32_t black = SDL_MapRGB(target->format, 0, 0, 0);
  const SDL_Rect bands[] = {{0, 0, target->w, top},
                            {0, bottom, target->w, target->h - bottom},
                            {0, top, left, bottom - top},
                            {right, top, target->w - right, bottom - top}};
  for (const SDL_Rect& band : bands)
    if (band.w > 0 && band.h > 0) SDL_FillRect(target, &band, black);
  if (right > left && bottom > top) {
    const bool sameLayout = SameLayoutAsFrame(*target->format);
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(bgra), width, height, 32, pitch,
        sameLayout ? target->format->format : Uint32{SDL_PIXELFORMAT_ARGB8888});
    if (source == nullptr) return false;
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_Rect at{to.x, to.y, to.width, to.height};
    bool copied = false;
    if (to.width == width && to.height == height) {
      copied = SDL_BlitSurface(source, nullptr, target, &at) == 0;
    } else if (sameLayout && left == to.x && top == to.y && right - left == to.width &&
               bottom - top == to.height) {
      // Filtered, as the device scales it. SDL's filter takes only a rectangle wholly
      // inside the window: one that sticks out (the window shrank, the frame has not
      // followed yet) is cut, and scaled by the nearest pixels.
      copied = SDL_SoftStretchLinear(source, nullptr, target, &at) == 0;
    } else {
      copied = SDL_BlitScaled(source, nullptr, target, &at) == 0;
    }
    SDL_FreeSurface(source);
    if (!copied) return false;
  }
  return SDL_UpdateWindowSurface(sdl) == 0;
}

class SdlBackend final : public IWindowBackend {
 public:
  bool Seen() const override { return true; }

  NativeWindow* Create(const WindowOptions& options) override {
    if (!StartVideo()) return nullptr;
    auto* window = new SdlWindow(*this);
    window->minClientWidth = std::max(options.minClientWidth, 0);
    window->minClientHeight = std::max(options.minClientHeight, 0);
    // Hidden until shown, like a window made without WS_VISIBLE.
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (options.openGL) {
      flags |= SDL_WINDOW_OPENGL;
      // SDL opens EGL for such a window on some drivers and closes it with its video;
      // what EGL's driver allocated stays with the process, so EGL stays too (as the
      // graphics device keeps it). One that cannot be loaded only leaves SDL to try.
      EglLibraryReady();
    }
    const std::string title = SjisToUtf8Lossy(options.title);
    const auto create = [&] {
      window->sdl = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                     SDL_WINDOWPOS_UNDEFINED, std::max(options.clientWidth, 1),
                                     std::max(options.clientHeight, 1), flags);
    };
    if (!CallAcrossDisplayLoss(create)) {
      delete window;
      return nullptr;
    }
    if (window->sdl == nullptr) {
      DebugOutput(Utf8ToSjisLossy(std::string("SDL window: ") + SDL_GetError()));
      delete window;
      StopVideoIfUnused();
      return nullptr;
    }
    window->sdlId = SDL_GetWindowID(window->sdl);
    if (options.openGL) g_openGLWindowMade.store(true);
    GuardX11Window(window->sdl);
    ApplyMinimumSize(window);
    return window;
  }

  void ApplyMinimumSize(NativeWindow* window) override {
    SDL_SetWindowMinimumSize(Sdl(window), std::max(window->minClientWidth, 1),
                             std::max(window->minClientHeight, 1));
  }

  void Destroy(NativeWindow* window) override {
    SDL_Window* sdl = Sdl(window);
    delete static_cast<SdlWindow*>(window);
    // SDL would hide it first and wait for an unmap that never comes: the process
    // is ending, so the dead window and the video subsystem are left as they are.
    if (g_xLost.load()) return;
    ForgetX11Window(sdl);
    SDL_DestroyWindow(sdl);
    StopVideoIfUnused();
  }

  void* SdlHandle(NativeWindow* window) override { return Sdl(window); }

  void SetTitle(NativeWindow* window, std::string_view title) override {
    SDL_SetWindowTitle(Sdl(window), SjisToUtf8Lossy(title).c_str());
  }

  // Once lost, SDL would wait for the map or unmap event, which never comes: also when
  // the display goes as it waits.
  void Show(NativeWindow* window, bool show) override {
    if (g_xLost.load()) return;
    SDL_Window* sdl = Sdl(window);
    if (!show) {
      CallAcrossDisplayLoss([sdl] { SDL_HideWindow(sdl); });
      return;
    }
    if (CallAcrossDisplayLoss([sdl] { SDL_ShowWindow(sdl); })) WaitForDecorations(sdl);
  }

  void AwaitDecorations(NativeWindow* window) override {
    if (!g_xLost.load()) WaitForDecorations(Sdl(window));
  }

  void Minimize(NativeWindow* window) override {
    if (!g_xLost.load()) SDL_MinimizeWindow(Sdl(window));
  }

  void Restore(NativeWindow* window) override {
    SDL_Window* sdl = Sdl(window);
    if (!g_xLost.load()) CallAcrossDisplayLoss([sdl] { SDL_RestoreWindow(sdl); });
  }

  bool IsMinimized(NativeWindow* window) override {
    return (SDL_GetWindowFlags(Sdl(window)) & SDL_WINDOW_MINIMIZED) != 0;
  }

  bool IsFocused(NativeWindow* window) override {
    return (SDL_GetWindowFlags(Sdl(window)) & SDL_WINDOW_INPUT_FOCUS) != 0;
  }

  void ClientSize(NativeWindow* window, int32_t& width, int32_t& height) override {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(Sdl(window), &w, &h);
    width = w;
    height = h;
  }

  // The window's position is its outer top-left; SDL places the client area.
  void Position(NativeWindow* window, int32_t& x, int32_t& y) override {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    Borders(Sdl(window), top, left, bottom, right);
    int cx = 0;
    int cy = 0;
    SDL_GetWindowPosition(Sdl(window), &cx, &cy);
    x = cx - left;
    y = cy - top;
  }

  bool SetPlacement(NativeWindow* window, int32_t x, int32_t y, int32_t clientWidth,
                    int32_t clientHeight) override {
    if (g_xLost.load()) return false;
    SDL_Window* sdl = Sdl(window);
    // A maximised window ignores a new size on most window managers.
    if ((SDL_GetWindowFlags(sdl) & SDL_WINDOW_MAXIMIZED) != 0) SDL_RestoreWindow(sdl);
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    Borders(sdl, top, left, bottom, right);
    const int32_t askedWidth = clientWidth;
    const int32_t askedHeight = clientHeight;
    const std::vector<DisplayBounds> displays = SdlDisplays();
    int32_t largestWidth = 0;
    int32_t largestHeight = 0;
    VirtualScreenSize(displays, largestWidth, largestHeight);
    clientWidth = std::clamp(clientWidth, 1, std::max(largestWidth, 1));
    clientHeight = std::clamp(clientHeight, 1, std::max(largestHeight, 1));
    KeepOnDisplays(x, y, clientWidth + left + right, clientHeight + top + bottom, std::max(top, 1),
                   displays, clientWidth < askedWidth || clientHeight < askedHeight);
    SDL_SetWindowSize(sdl, clientWidth, clientHeight);
    SDL_SetWindowPosition(sdl, x + left, y + top);
    return true;
  }

  bool KeepAspect(NativeWindow* window, int32_t width, int32_t height) override {
    return SetX11Aspect(Sdl(window), width, height);
  }

  void ClientOrigin(NativeWindow* window, int32_t& x, int32_t& y) override {
    int originX = 0;
    int originY = 0;
    SDL_GetWindowPosition(Sdl(window), &originX, &originY);
    x = originX;
    y = originY;
  }

  bool Blit(NativeWindow* window, const uint8_t* bgra, int32_t width, int32_t height, int32_t pitch,
            const ClientRect& to) override {
    if (g_xLost.load()) return false;
    g_inBlit.store(true);
    const bool shown = BlitFrame(Sdl(window), bgra, width, height, pitch, to);
    g_inBlit.store(false);
    return shown && !g_xLost.load();
  }

  ScreenMetrics Metrics() override {
    if (!StartVideo()) return HeadlessWindowBackend().Metrics();
    ScreenMetrics m;
    SDL_Rect primary{0, 0, 0, 0};
    SDL_GetDisplayBounds(0, &primary);
    m.screenWidth = primary.w;
    m.screenHeight = primary.h;
    int right = primary.x + primary.w;
    int bottomEdge = primary.y + primary.h;
    m.virtualLeft = primary.x;
    m.virtualTop = primary.y;
    const int displays = SDL_GetNumVideoDisplays();
    for (int i = 1; i < displays; ++i) {
      SDL_Rect r;
      if (SDL_GetDisplayBounds(i, &r) != 0) continue;
      m.virtualLeft = std::min(m.virtualLeft, r.x);
      m.virtualTop = std::min(m.virtualTop, r.y);
      right = std::max(right, r.x + r.w);
      bottomEdge = std::max(bottomEdge, r.y + r.h);
    }
    // Decorations as the window manager draws them on our main window; the menu is
    // drawn inside the client area, so it takes no height of its own.
    NativeWindow* main = windowqueue::Find(IsSdlWindow);
    if (main != nullptr) {
      int top = 0;
      int left = 0;
      int bottom = 0;
      int rightBorder = 0;
      Borders(Sdl(main), top, left, bottom, rightBorder);
      m.frameWidth = left;
      m.frameHeight = bottom;
      m.captionHeight = std::max(top - bottom, 0);
    }
    m.maxTrackWidth = right - m.virtualLeft + 2 * m.frameWidth;
    m.maxTrackHeight = bottomEdge - m.virtualTop + 2 * m.frameHeight + m.captionHeight;
    // The work area of the display the main window is on (the window manager's, on X
    // the desktop's _NET_WORKAREA), else of the primary one.
    const int index = main != nullptr ? std::max(SDL_GetWindowDisplayIndex(Sdl(main)), 0) : 0;
    SDL_Rect work{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(index, &work) != 0 || work.w <= 0 || work.h <= 0)
      SDL_GetDisplayBounds(index, &work);
    m.workLeft = work.x;
    m.workTop = work.y;
    m.workWidth = work.w;
    m.workHeight = work.h;
    return m;
  }

  void Pump() override {
    g_xLostCalls.store(0);
    PumpSdlEvents();
  }

  bool CursorClientPosition(NativeWindow* window, int32_t& x, int32_t& y) override {
    SDL_Window* sdl = Sdl(window);
    int cx = 0;
    int cy = 0;
    if (SDL_GetMouseFocus() == sdl) {
      SDL_GetMouseState(&cx, &cy);
    } else {
      SDL_GetGlobalMouseState(&cx, &cy);
      int originX = 0;
      int originY = 0;
      SDL_GetWindowPosition(sdl, &originX, &originY);
      cx -= originX;
      cy -= originY;
    }
    x = cx;
    y = cy;
    return true;
  }

  bool SetCursorClientPosition(NativeWindow* window, int32_t x, int32_t y) override {
    SDL_WarpMouseInWindow(Sdl(window), x, y);
    return true;
  }

  bool IsScrollLockOn() override { return VideoReady() && (SDL_GetModState() & KMOD_SCROLL) != 0; }

  bool IsKeyDown(uint32_t virtualKey) override { return IsSdlKeyDown(virtualKey); }

  void CaptureMouse(NativeWindow*, bool capture) override {
    SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
  }

  void BeginTextInput(NativeWindow*) override { SDL_StartTextInput(); }

  void EndTextInput(NativeWindow* window) override {
    SDL_StopTextInput();
    CancelComposition(window);
  }

  void SetTextInputPosition(NativeWindow*, int32_t x, int32_t y) override {
    SDL_Rect rect{x, y, 1, 1};
    SDL_SetTextInputRect(&rect);
  }
};

}  // namespace

IWindowBackend& SdlWindowBackend() {
  static SdlBackend backend;
  return backend;
}

void KeepVideoUntilExit() {
  g_keepVideoUntilExit = true;
}

bool OpenGLWindowWasMade() {
  return g_openGLWindowMade.load();
}

void KeepSdlOffSignals() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

}  // namespace platform
