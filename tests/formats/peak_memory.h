// The resident memory a piece of work adds at its peak, measured in a forked
// child: the kernel starts a child's peak at its size at the fork, so the test's
// own heap does not count and a huge allocation cannot hurt the test process.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>

namespace testsupport {

inline constexpr int64_t kPeakFailed = -1;

// Bytes `work` adds to the child's resident peak; kPeakFailed when `work` answers
// false (an outcome other than the test expects) or the child does not end
// normally. The child's output goes nowhere.
inline int64_t PeakGrowth(const std::function<bool()>& work) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return kPeakFailed;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeEnds[0]);
    if (std::freopen("/dev/null", "w", stdout) == nullptr ||
        std::freopen("/dev/null", "w", stderr) == nullptr)
      ::_exit(1);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const bool expected = work();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const int64_t grown = (int64_t{after.ru_maxrss} - before.ru_maxrss) * 1024;
    const bool sent = ::write(pipeEnds[1], &grown, sizeof grown) == sizeof grown;
    ::_exit(sent && expected ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  int64_t grown = kPeakFailed;
  if (pid < 0 || ::read(pipeEnds[0], &grown, sizeof grown) != sizeof grown) grown = kPeakFailed;
  ::close(pipeEnds[0]);
  int status = 0;
  if (pid > 0 &&
      (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0))
    grown = kPeakFailed;
  return grown;
}

inline constexpr int64_t kHostilePeakLimit = int64_t{64} << 20;

}  // namespace testsupport
