#include "platform/process/proc_stat.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

bool ParseProcStat(std::string_view line, ProcStat& out) {
  const size_t close = line.rfind(')');
  if (close == std::string_view::npos || close + 2 >= line.size() || line[close + 1] != ' ') {
    return false;
  }
  // From the state on: the state is field 1, ppid 2, utime to cstime 12 to 15.
  std::string rest(line.substr(close + 2));
  ProcStat stat;
  stat.state = rest[0];
  const char* at = rest.c_str() + 1;
  for (int field = 2; field <= 15; ++field) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(at, &end, 10);
    if (end == at) return false;
    at = end;
    switch (field) {
      case 2:
        stat.parent = static_cast<pid_t>(value);
        break;
      case 12:
        stat.userTicks = value;
        break;
      case 13:
        stat.systemTicks = value;
        break;
      case 14:
        stat.childUserTicks = value;
        break;
      case 15:
        stat.childSystemTicks = value;
        break;
      default:
        break;
    }
  }
  out = stat;
  return true;
}

bool ReadProcStat(const std::string& path, ProcStat& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The kernel writes the line in one go; a name is at most 16 bytes, the line well
  // under a page.
  char line[1024];
  const ssize_t n = ::read(fd, line, sizeof line);
  ::close(fd);
  return n > 0 && ParseProcStat(std::string_view(line, static_cast<size_t>(n)), out);
}

bool ReadProcStat(pid_t pid, ProcStat& out) {
  return ReadProcStat("/proc/" + std::to_string(pid) + "/stat", out);
}

std::vector<pid_t> ListedProcesses() {
  std::vector<pid_t> pids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return pids;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && pid > 0) pids.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return pids;
}

double ProcSeconds(const ProcStat& stat, bool withReapedChildren) {
  unsigned long long ticks = stat.userTicks + stat.systemTicks;
  if (withReapedChildren) ticks += stat.childUserTicks + stat.childSystemTicks;
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace platform
