#include "platform/address_space.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/debug_output.h"

namespace platform {
namespace {

constexpr int kHeapsUnderLimit = 2;
// Below this limit the rasterizer's threads are few too: each has its stack, and the
// sample's view took 590 MiB at its peak with eight, 490 MiB with two.
constexpr rlim_t kFewThreadsBelow = rlim_t{1} << 30;
constexpr const char* kRasterizerThreadsUnderLimit = "2";

bool Limit(rlim_t& bytes) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  bytes = limit.rlim_cur;
  return true;
}

// The bytes mapped now: the first field of /proc/self/statm, in pages.
int64_t Mapped() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return -1;
  long long pages = -1;
  const bool read = std::fscanf(file, "%lld", &pages) == 1;
  std::fclose(file);
  return read ? pages * ::sysconf(_SC_PAGESIZE) : -1;
}

}  // namespace

void FitAddressSpaceLimit() {
  rlim_t bytes = 0;
  if (!Limit(bytes)) return;
  ::mallopt(M_ARENA_MAX, kHeapsUnderLimit);
  if (bytes < kFewThreadsBelow) ::setenv("LP_NUM_THREADS", kRasterizerThreadsUnderLimit, 0);
}

int64_t AddressSpaceHeadroom() {
  rlim_t bytes = 0;
  if (!Limit(bytes)) return -1;
  const int64_t mapped = Mapped();
  // Unknown use under a limit: as good as none left.
  if (mapped < 0) return 0;
  const auto limit = static_cast<int64_t>(bytes);
  return limit > mapped ? limit - mapped : 0;
}

bool RoomInAddressSpace(std::string_view what, int64_t bytes) {
  const int64_t headroom = AddressSpaceHeadroom();
  if (headroom < 0 || headroom >= bytes) return true;
  DebugOutputOnce(std::string("address space: ") + std::string(what),
                  std::string(what) + ": " + std::to_string(headroom >> 20) +
                      " MiB of address space left under the limit, " + std::to_string(bytes >> 20) +
                      " MiB needed");
  return false;
}

}  // namespace platform
