#include "platform/cpu.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {

bool CpuidLeaf1Edx(uint32_t& edx) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  edx = d;
  return true;
#else
  (void)edx;
  return false;
#endif
}

namespace {

SimdLevel DetectSimdLevel() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("popcnt") ||
      !__builtin_cpu_supports("bmi")) {
    return SimdLevel::kSse2;
  }
  // The run-time checks include the kernel's saving of the wider registers.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vpopcntdq") &&
      __builtin_cpu_supports("gfni") && __builtin_cpu_supports("bmi2")) {
    return SimdLevel::kAvx512;
  }
  return SimdLevel::kAvx2;
#endif
  return SimdLevel::kSse2;
}

std::atomic<SimdLevel>& ActiveLevel() {
  static std::atomic<SimdLevel> level{BestSimdLevel()};
  return level;
}

}  // namespace

SimdLevel BestSimdLevel() {
  static const SimdLevel best = DetectSimdLevel();
  return best;
}

SimdLevel ActiveSimdLevel() {
  return ActiveLevel().load(std::memory_order_relaxed);
}

SimdLevel UseSimdLevel(SimdLevel level) {
  const SimdLevel taken = std::min(level, BestSimdLevel());
  ActiveLevel().store(taken, std::memory_order_relaxed);
  return taken;
}

bool WorkingSetBytes(uint64_t& bytes) {
  int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[256];
  ssize_t n = ::read(fd, buf, sizeof(buf) - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  // "size resident shared text lib data dt", in pages.
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(buf, "%llu %llu", &size, &resident) != 2) return false;
  long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return false;
  bytes = static_cast<uint64_t>(resident) * static_cast<uint64_t>(page);
  return true;
}

bool PhysicalMemoryBytes(uint64_t& bytes) {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return false;
  bytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
  return true;
}

bool EnvironmentCount(const char* name, uint64_t& value) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  value = n;
  return true;
}

bool EnvironmentText(const char* name, std::string& value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  value = text;
  return true;
}

}  // namespace platform
