#include "tests/app/cli/x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string_view>

#include "platform/process/spawn_program.h"
#include "tests/support/waiting.h"

extern char** environ;

namespace xclient {

std::string StartXvfb(pid_t& server, const char* screen) {
  constexpr char kXvfb[] = "/usr/bin/Xvfb";
  server = -1;
  int ready[2];
  if (::access(kXvfb, X_OK) != 0 || ::pipe(ready) != 0) return "";
  server = ::fork();
  if (server == 0) {
    ::close(ready[0]);
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(126);
    const std::string fd = std::to_string(ready[1]);
    ::execl(kXvfb, "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen,
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  // Xvfb writes its display number once it accepts clients (EOF if it fails).
  std::string number;
  char c;
  while (::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(ready[0]);
  return number.empty() ? "" : ":" + number;
}

namespace {

// `args` on `display`, its standard streams on /dev/null; -1 when it cannot start.
pid_t Spawn(const std::string& display, std::vector<std::string> args) {
  std::vector<std::string> env = {"DISPLAY=" + display};
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
  return platform::SpawnProgram(std::move(args), std::move(env));
}

// The window manager announces itself on the root window.
bool Managed(Display* x) {
  const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool found =
      XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      count == 1;
  if (data != nullptr) XFree(data);
  return found;
}

// The window's WM_NAME as its bytes, whatever their encoding (SDL's boxes name
// themselves in UTF-8, which XFetchName does not return).
std::string NameOf(Display* x, Window window) {
  XTextProperty name{};
  if (XGetWMName(x, window, &name) == 0 || name.value == nullptr) return "";
  std::string text(reinterpret_cast<const char*>(name.value), name.nitems);
  XFree(name.value);
  return text;
}

unsigned long FindIn(Display* x, Window parent, const std::string& title) {
  Window root = 0;
  Window up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(x, parent, &root, &up, &children, &count) == 0) return 0;
  unsigned long found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable && NameOf(x, children[i]) == title)
      found = children[i];
    if (found == 0) found = FindIn(x, children[i], title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

pid_t StartWindowManager(const std::string& display, bool await) {
  constexpr char kOpenbox[] = "/usr/bin/openbox";
  if (::access(kOpenbox, X_OK) != 0) return -1;
  if (!await) return Spawn(display, {kOpenbox});
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return -1;
  const pid_t pid = Spawn(display, {kOpenbox});
  // Until it manages the screen, or it ended: a busy machine starts it slowly.
  bool ended = false;
  const bool up = pid > 0 && testsupport::Await([&] {
                    ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
                    return ended || Managed(x);
                  }) &&
                  !ended;
  XCloseDisplay(x);
  if (pid > 0 && !up) {
    if (!ended) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    return -1;
  }
  return pid;
}

bool RunXdotool(const std::string& display, const std::vector<std::string>& args) {
  constexpr char kXdotool[] = "/usr/bin/xdotool";
  if (::access(kXdotool, X_OK) != 0) return false;
  std::vector<std::string> command = {kXdotool};
  command.insert(command.end(), args.begin(), args.end());
  const pid_t pid = Spawn(display, command);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

namespace {

// The windows a watcher looks at come and go (a box closing while its tree is walked):
// a request about one that has gone fails that look alone, where Xlib's own handler
// would end the test program.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

Watcher::Watcher(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return;
  XSetErrorHandler(IgnoreXError);
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  XSync(x, False);
  display_ = x;
}

Watcher::~Watcher() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

unsigned long Watcher::WaitForWindow(const std::string& title, int ended) {
  Display* x = static_cast<Display*>(display_);
  for (;;) {
    while (XPending(x) > 0) {
      XEvent event;
      XNextEvent(x, &event);
      if (event.type == MapNotify && NameOf(x, event.xmap.window) == title)
        return event.xmap.window;
    }
    pollfd fds[2] = {{ConnectionNumber(x), POLLIN, 0}, {ended, POLLIN, 0}};
    if (::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) != 0) return 0;
  }
}

unsigned long Watcher::FindViewable(const std::string& title, int ended) {
  Display* x = static_cast<Display*>(display_);
  for (;;) {
    if (const unsigned long found = FindIn(x, DefaultRootWindow(x), title)) return found;
    pollfd fd = {ended, POLLIN, 0};
    if (::poll(&fd, 1, 50) > 0) return 0;
  }
}

bool Watcher::ClientRect(unsigned long window, int& x, int& y, int& width, int& height) {
  Display* d = static_cast<Display*>(display_);
  XWindowAttributes attributes;
  Window child = 0;
  if (XGetWindowAttributes(d, window, &attributes) == 0 ||
      XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child) == 0)
    return false;
  width = attributes.width;
  height = attributes.height;
  return true;
}

void Watcher::KillClientOf(unsigned long window) {
  Display* x = static_cast<Display*>(display_);
  XKillClient(x, window);
  XSync(x, False);
}

namespace {

int g_xError = 0;

int NoteXError(Display*, XErrorEvent* error) {
  g_xError = error->error_code;
  return 0;
}

}  // namespace

bool Watcher::AskToClose(unsigned long window) {
  Display* x = static_cast<Display*>(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // A window already gone is an error of the request, not of the test process.
  XSync(x, False);
  g_xError = 0;
  const XErrorHandler before = XSetErrorHandler(NoteXError);
  XSendEvent(x, window, False, NoEventMask, &event);
  XSync(x, False);
  XSetErrorHandler(before);
  return g_xError == 0;
}

void Watcher::Destroy(unsigned long window) {
  Display* x = static_cast<Display*>(display_);
  XDestroyWindow(x, window);
  XSync(x, False);
}

bool Watcher::Capture(unsigned long window, int32_t& width, int32_t& height,
                      std::vector<uint8_t>& bgr) {
  Display* x = static_cast<Display*>(display_);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(x, window, &attributes) == 0) return false;
  XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  width = attributes.width;
  height = attributes.height;
  bgr.clear();
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t px = 0; px < width; ++px) {
      const unsigned long pixel = XGetPixel(image, px, y);
      bgr.push_back(static_cast<uint8_t>(pixel & image->blue_mask));
      bgr.push_back(static_cast<uint8_t>((pixel & image->green_mask) >> 8));
      bgr.push_back(static_cast<uint8_t>((pixel & image->red_mask) >> 16));
    }
  }
  XDestroyImage(image);
  return true;
}

namespace {

// The atoms of a window's list property `name` (empty when it has none).
std::vector<Atom> AtomList(Display* x, Window window, const char* name) {
  std::vector<Atom> atoms;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32)
    atoms.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
  if (data != nullptr) XFree(data);
  return atoms;
}

// The first word of a window's property `name` of `type`; 0 when it has none.
unsigned long FirstWord(Display* x, Window window, const char* name, Atom type) {
  Atom got = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  unsigned long word = 0;
  if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 1, False, type, &got, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 1)
    word = *reinterpret_cast<unsigned long*>(data);
  if (data != nullptr) XFree(data);
  return word;
}

bool Contains(const std::vector<Atom>& atoms, Atom atom) {
  for (const Atom a : atoms)
    if (a == atom) return true;
  return false;
}

// Whether `inner` is `window` or lies inside it.
bool Inside(Display* x, Window inner, Window window) {
  for (Window w = inner; w != 0;) {
    if (w == window) return true;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, w, &root, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    if (w == root) return false;
    w = parent;
  }
  return false;
}

}  // namespace

WindowState Watcher::State(unsigned long window) {
  Display* x = static_cast<Display*>(display_);
  WindowState state;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(x, window, &attributes) == 0) return state;
  state.viewable = attributes.map_state == IsViewable;
  state.iconic = FirstWord(x, window, "WM_STATE", XInternAtom(x, "WM_STATE", False)) ==
                 static_cast<unsigned long>(IconicState);
  const std::vector<Atom> wmState = AtomList(x, window, "_NET_WM_STATE");
  state.fullScreen = Contains(wmState, XInternAtom(x, "_NET_WM_STATE_FULLSCREEN", False));
  state.hidden = Contains(wmState, XInternAtom(x, "_NET_WM_STATE_HIDDEN", False));
  state.active = ActiveWindow() == window;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(x, &focus, &revert);
  state.focused = focus != None && focus != PointerRoot && Inside(x, focus, window);
  ClientRect(window, state.x, state.y, state.width, state.height);
  return state;
}

unsigned long Watcher::ActiveWindow() {
  Display* x = static_cast<Display*>(display_);
  return FirstWord(x, DefaultRootWindow(x), "_NET_ACTIVE_WINDOW", XA_WINDOW);
}

unsigned long Watcher::TransientFor(unsigned long window) {
  Display* x = static_cast<Display*>(display_);
  Window over = 0;
  return XGetTransientForHint(x, window, &over) != 0 ? over : 0;
}

unsigned long Watcher::OpenWindow(const std::string& title, long pid, const std::string& machine) {
  Display* x = static_cast<Display*>(display_);
  const Window window =
      XCreateSimpleWindow(x, DefaultRootWindow(x), 40, 40, 240, 120, 0, 0, WhitePixel(x, 0));
  XStoreName(x, window, title.c_str());
  if (pid != 0)
    XChangeProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  if (!machine.empty())
    XChangeProperty(x, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(machine.data()),
                    static_cast<int>(machine.size()));
  // It takes the focus when the window manager gives it (ICCCM's passive input).
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(x, window, &hints);
  XMapWindow(x, window);
  XSync(x, False);
  return window;
}

namespace {

// Key presses on `window` and inside it: GTK gives the focus to a child of its own.
void SelectKeyPresses(Display* x, Window window, bool extension, int depth) {
  if (extension) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_KeyPress);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(x, window, &mask, 1);
  } else {
    XSelectInput(x, window, KeyPressMask);
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (depth > 8 || XQueryTree(x, window, &root, &parent, &children, &count) == 0) return;
  for (unsigned int i = 0; i < count; ++i) SelectKeyPresses(x, children[i], extension, depth + 1);
  if (children != nullptr) XFree(children);
}

}  // namespace

KeyPresses::KeyPresses(const std::string& display, unsigned long window, bool extension) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return;
  XSetErrorHandler(IgnoreXError);
  int event = 0;
  int error = 0;
  int major = 2;
  int minor = 0;
  if (extension && (!XQueryExtension(x, "XInputExtension", &opcode_, &event, &error) ||
                    XIQueryVersion(x, &major, &minor) != Success)) {
    XCloseDisplay(x);
    return;
  }
  SelectKeyPresses(x, window, extension, 0);
  XSync(x, False);
  display_ = x;
}

KeyPresses::~KeyPresses() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

int KeyPresses::Count() {
  Display* x = static_cast<Display*>(display_);
  if (x == nullptr) return 0;
  while (XPending(x) > 0) {
    XEvent event;
    XNextEvent(x, &event);
    if (event.type == KeyPress) ++count_;
    if (event.type == GenericEvent && event.xcookie.extension == opcode_ &&
        event.xcookie.evtype == XI_KeyPress)
      ++count_;
  }
  return count_;
}

}  // namespace xclient
