#include "platform/process_wait.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// Long enough to stay off the processor, short enough for the pump to stay lively.
constexpr int kPollSliceMs = 50;

}  // namespace

bool WaitForProcessExit(int32_t pid, const std::function<void()>& pump) {
  if (pid <= 0) return false;
  // A pidfd becomes readable when the process ends, and cannot be fooled by a
  // recycled process id once opened.
  const long fd = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd < 0) return false;
  for (;;) {
    pollfd entry{static_cast<int>(fd), POLLIN, 0};
    const int ready = poll(&entry, 1, kPollSliceMs);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    if (pump) pump();
  }
  close(static_cast<int>(fd));
  return true;
}

}  // namespace platform
