#include "platform/process/process_wait.h"

#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>

#include "platform/end_signal.h"

namespace platform {

namespace {

// Long enough to stay off the processor, short enough for the pump to stay lively.
constexpr int kPollSliceMs = 50;

// Per thread: a fork copies only the forking thread, whose values the child sees.
thread_local bool t_tied = false;
thread_local pid_t t_parent = 0;
std::once_flag g_atforkOnce;

void TieForkedChild() {
  if (!t_tied) return;
  // The parent may have died between the fork and the prctl: then nobody sends it.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != t_parent) ::_exit(1);
}

}  // namespace

ScopedChildTie::ScopedChildTie() : outer_(t_tied) {
  std::call_once(g_atforkOnce, [] { ::pthread_atfork(nullptr, nullptr, TieForkedChild); });
  t_parent = ::getpid();
  t_tied = true;
}

ScopedChildTie::~ScopedChildTie() {
  t_tied = outer_;
}

bool WaitForProcessExit(int32_t pid, const std::function<void()>& pump) {
  if (pid <= 0) return false;
  // A pidfd becomes readable when the process ends, and cannot be fooled by a
  // recycled process id once opened.
  const long fd = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd < 0) return false;
  bool ended = false;
  while (!Ending()) {
    pollfd entry{static_cast<int>(fd), POLLIN, 0};
    const int ready = poll(&entry, 1, kPollSliceMs);
    if (ready > 0 || (ready < 0 && errno != EINTR)) {
      ended = true;
      break;
    }
    if (pump) pump();
  }
  close(static_cast<int>(fd));
  return ended;
}

}  // namespace platform
