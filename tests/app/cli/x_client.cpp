#include "tests/app/cli/x_client.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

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

}  // namespace xclient
