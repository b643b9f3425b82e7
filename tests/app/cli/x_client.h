// A small X client for the cli tests, apart from them: Xlib's macros (None, Bool,
// Status) clash with GoogleTest.
#pragma once

#include <sys/types.h>

#include <string>

namespace xclient {

// Starts Xvfb on a free display; empty when there is no Xvfb or it does not start.
// `server` is its process, to stop with SIGTERM.
std::string StartXvfb(pid_t& server);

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
  void KillClientOf(unsigned long window);
  void Destroy(unsigned long window);

 private:
  void* display_ = nullptr;
};

}  // namespace xclient
