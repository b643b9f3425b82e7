// Waiting for another process to end (the start-up option P), without a busy loop;
// children that must not outlive this process.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Waits until process `pid` has ended, calling `pump` between short waits. False
// at once (no wait) when the process does not exist or cannot be watched, and
// false once the game is ending: an end signal never waits behind another process.
bool WaitForProcessExit(int32_t pid, const std::function<void()>& pump);

// While one lives on a thread, a child that this thread forks (SDL's X11 message
// box runs in one) is killed when this process ends: it would otherwise keep the
// window's X connection and stay on screen after a kill -9. Nests.
class ScopedChildTie {
 public:
  ScopedChildTie();
  ~ScopedChildTie();
  ScopedChildTie(const ScopedChildTie&) = delete;
  ScopedChildTie& operator=(const ScopedChildTie&) = delete;

 private:
  bool outer_;
};

}  // namespace platform
