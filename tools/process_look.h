// What a test or a soak reads of a game it runs: the files it wrote, and its resident
// size and processor time from /proc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process/proc_stat.h"

namespace tools {

// A file's bytes; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// How often `what` stands in `text`, overlaps included.
inline size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Resident bytes of a running process; 0 once it cannot be read.
inline int64_t ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return 0;
}

// A process's processor time so far (its threads', user and system); -1 once it
// cannot be read. A process that ended and is not reaped yet still says.
inline double ProcessCpuSeconds(pid_t pid) {
  platform::ProcStat stat;
  return platform::ReadProcStat(pid, stat) ? platform::ProcSeconds(stat, false) : -1;
}

// Whether a process has ended: gone, or a zombie its parent has not reaped yet.
inline bool ProcessEnded(pid_t pid) {
  platform::ProcStat stat;
  return !platform::ReadProcStat(pid, stat) || stat.state == 'Z' || stat.state == 'X';
}

}  // namespace tools
