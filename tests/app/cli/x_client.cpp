#include "tests/app/cli/x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace xclient {

std::string StartXvfb(pid_t& server) {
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
    ::execl(kXvfb, "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
            "1024x768x24", static_cast<char*>(nullptr));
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

bool StartWindowManager(const std::string& display, pid_t& manager) {
  constexpr char kOpenbox[] = "/usr/bin/openbox";
  manager = -1;
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr || ::access(kOpenbox, X_OK) != 0) {
    if (x != nullptr) XCloseDisplay(x);
    return false;
  }
  manager = ::fork();
  if (manager == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 ||
        ::setenv("DISPLAY", display.c_str(), 1) != 0)
      ::_exit(126);
    ::execl(kOpenbox, "openbox", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // A window manager that runs names its check window on the root.
  const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
  bool running = false;
  for (int i = 0; i < 200 && !running && manager > 0; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      running = count == 1;
      XFree(data);
    }
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  XCloseDisplay(x);
  return running;
}

Watcher::Watcher(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return;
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
      if (event.type != MapNotify) continue;
      char* name = nullptr;
      if (XFetchName(x, event.xmap.window, &name) == 0 || name == nullptr) continue;
      const bool found = title == name;
      XFree(name);
      if (found) return event.xmap.window;
    }
    pollfd fds[2] = {{ConnectionNumber(x), POLLIN, 0}, {ended, POLLIN, 0}};
    if (::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) != 0) return 0;
  }
}

void Watcher::KillClientOf(unsigned long window) {
  Display* x = static_cast<Display*>(display_);
  XKillClient(x, window);
  XSync(x, False);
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

}  // namespace xclient
