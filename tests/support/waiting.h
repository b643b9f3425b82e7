// Waits as the tests wait: for an event or a settled state, never for a fixed time, so
// that a test passes as well on a machine with every core busy.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process/proc_stat.h"
#include "tools/process_look.h"

namespace testsupport {

// The bound on a wait for what must happen, which only a fault keeps from happening:
// far beyond what a machine with every core busy takes. It only ends a broken run.
inline constexpr std::chrono::seconds kEventLimit{300};

// Polls `done` until it holds; false when `limit` passes first.
template <class Done>
bool Await(Done done, std::chrono::milliseconds limit = kEventLimit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// How a wait over a process's own time ended.
enum class Work { kDone, kSpent, kStalled, kGone };

// Whose processor time a wait counts: the process's alone, or with every process it
// started, running or reaped (a test program's game, a game's shader compiler).
enum class Counted { kProcess, kWithDescendants };

// The processor time of `pid` and its descendants so far; -1 once `pid` cannot be
// read. Each reaped process is counted once, in its parent's children's time.
inline double ProcessTreeCpuSeconds(pid_t pid) {
  std::map<pid_t, platform::ProcStat> all;
  for (const pid_t id : platform::ListedProcesses()) {
    platform::ProcStat stat;
    if (platform::ReadProcStat(id, stat)) all[id] = stat;
  }
  if (all.count(pid) == 0) return -1;
  double seconds = 0;
  for (const auto& [id, stat] : all) {
    pid_t up = id;
    for (int depth = 0; depth < 64 && up > 1 && up != pid; ++depth) {
      const auto parent = all.find(up);
      up = parent == all.end() ? 0 : parent->second.parent;
    }
    if (up == pid) seconds += platform::ProcSeconds(stat, true);
  }
  return seconds;
}

// Polls `done` until it holds, for a condition that `pid` reaches by working (a size
// settled over its processor time, a number of its own seconds passed). The bound is
// that same time, never the clock's, which a busy machine stretches: kSpent once `pid`
// used `cpuSeconds` more without `done` holding. Beside it, kStalled once it gained no
// processor time at all over kEventLimit of the clock (it hangs, is stopped, or the
// machine gives it none), and kGone once it cannot be read. The time is `counted`'s.
template <class Done>
Work AwaitWork(pid_t pid, double cpuSeconds, Done done, Counted counted = Counted::kProcess) {
  const auto cpuOf = [counted](pid_t of) {
    return counted == Counted::kProcess ? tools::ProcessCpuSeconds(of) : ProcessTreeCpuSeconds(of);
  };
  const double start = cpuOf(pid);
  double last = start;
  auto gained = std::chrono::steady_clock::now();
  while (!done()) {
    const double cpu = cpuOf(pid);
    if (cpu < 0 || tools::ProcessEnded(pid)) return done() ? Work::kDone : Work::kGone;
    if (cpu - start >= cpuSeconds) return done() ? Work::kDone : Work::kSpent;
    const auto now = std::chrono::steady_clock::now();
    if (cpu > last) {
      last = cpu;
      gained = now;
    } else if (now - gained > kEventLimit) {
      return Work::kStalled;
    }
    // A look at the whole tree reads every process: not as often.
    std::this_thread::sleep_for(std::chrono::milliseconds(counted == Counted::kProcess ? 2 : 50));
  }
  return Work::kDone;
}

// What a wait that did not end in kDone says of `pid` after `cpuSeconds`.
inline std::string WorkNotDone(Work end, double cpuSeconds) {
  switch (end) {
    case Work::kDone:
      return "done";
    case Work::kSpent:
      return "not within " + std::to_string(cpuSeconds) + " s of its processor time";
    case Work::kStalled:
      return "it got no processor time for " + std::to_string(kEventLimit.count()) +
             " s: it hangs, is stopped, or the machine gives it none";
    case Work::kGone:
      return "it ended";
  }
  return "";
}

// The calling thread's id, as /proc/self/task names it.
inline pid_t ThisThread() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The state letter of one of our threads ('S': asleep in a wait); 0 once it ended.
inline char ThreadState(pid_t thread) {
  platform::ProcStat stat;
  return platform::ReadProcStat("/proc/self/task/" + std::to_string(thread) + "/stat", stat)
             ? stat.state
             : 0;
}

// Until `thread` is asleep, which for the callers means blocked in the wait under
// test; false when it ended first.
inline bool AwaitAsleep(pid_t thread) {
  char state = 0;
  Await([&] {
    state = ThreadState(thread);
    return state == 'S' || state == 0 || state == 'Z' || state == 'X';
  });
  return state == 'S';
}

// Nanoseconds a thread of this process (`task`: its id, or "thread-self" for the
// calling one) has spent runnable but waiting for a processor, as the kernel counts
// them; 0 once it has ended. A busy machine adds that time to whatever the thread does.
inline uint64_t RunQueueWaitNs(const std::string& task = "thread-self") {
  std::ifstream stat(task == "thread-self" ? "/proc/thread-self/schedstat"
                                           : "/proc/self/task/" + task + "/schedstat");
  uint64_t running = 0, waiting = 0;
  return stat >> running >> waiting ? waiting : 0;
}

// Every thread of this process with its wait so far.
inline std::map<std::string, uint64_t> RunQueueWaits() {
  std::map<std::string, uint64_t> waits;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec))
    waits[task.path().filename().string()] = RunQueueWaitNs(task.path().filename().string());
  return waits;
}

// What the threads seen at both looks waited for a processor between them, summed
// (waits at the same time count once each: the sum only ever allows too much).
inline std::chrono::nanoseconds RunQueueWaitBetween(const std::map<std::string, uint64_t>& before,
                                                    const std::map<std::string, uint64_t>& after) {
  uint64_t total = 0;
  for (const auto& [task, waited] : after)
    if (const auto was = before.find(task); was != before.end() && waited > was->second)
      total += waited - was->second;
  return std::chrono::nanoseconds(total);
}

using tools::ProcessCpuSeconds;

}  // namespace testsupport
