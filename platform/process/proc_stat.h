// A process's or a thread's line of /proc (…/stat) as the kernel writes it, read in one
// place. The name in brackets may hold anything, spaces and brackets too, so the fields
// are counted from its last ')'. A process that ends while it is read fails the read
// (ESRCH), and the listing of /proc changes as processes come and go: both are an
// answer of "not there", never an exception.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ProcStat {
  char state = 0;  // 'R' running or runnable, 'S' asleep, 'D', 'T', 't', 'Z', 'X'...
  pid_t parent = 0;
  // Clock ticks (sysconf(_SC_CLK_TCK) a second): its own, and its reaped children's.
  unsigned long long userTicks = 0;
  unsigned long long systemTicks = 0;
  unsigned long long childUserTicks = 0;
  unsigned long long childSystemTicks = 0;
};

// The fields of one stat line; false when it is not one.
bool ParseProcStat(std::string_view line, ProcStat& out);
// The stat file at `path` ("/proc/PID/stat", "/proc/self/task/TID/stat"); false when it
// cannot be read.
bool ReadProcStat(const std::string& path, ProcStat& out);
// Of process `pid`.
bool ReadProcStat(pid_t pid, ProcStat& out);
// Every process /proc lists at the call.
std::vector<pid_t> ListedProcesses();
// Its own and its reaped children's processor time, in seconds.
double ProcSeconds(const ProcStat& stat, bool withReapedChildren);

}  // namespace platform
