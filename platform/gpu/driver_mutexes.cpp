#include "platform/gpu/driver_mutexes.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZORNA_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ZORNA_THREAD_SANITIZER 1
#endif

namespace {

// How long a destruction waits for a rasterizer thread: one leaves within microseconds
// unless preempted; one that never lets go is the driver's fault, and the destruction
// then goes on as it always did.
constexpr time_t kMutexHolderWaitSeconds = 1;

// The C library's mark of a robust mutex in its kind (PTHREAD_MUTEX_ROBUST_NORMAL_NP,
// not in its public headers).
[[maybe_unused]] constexpr int kRobustMutexKind = 16;

// Mesa's llvmpipe names its rasterizer threads "llvmpipe-0", "llvmpipe-1", ...
constexpr char kRasterizerThreadName[] = "llvmpipe-";

std::atomic<uint64_t> g_mutexDestructionsWaited{0};

using MutexDestroyFunction = int (*)(pthread_mutex_t*);

[[maybe_unused]] MutexDestroyFunction RealMutexDestroy() {
  static std::atomic<MutexDestroyFunction> real{nullptr};
  MutexDestroyFunction found = real.load(std::memory_order_acquire);
  if (found == nullptr) {
    found = reinterpret_cast<MutexDestroyFunction>(dlsym(RTLD_NEXT, "pthread_mutex_destroy"));
    real.store(found, std::memory_order_release);
  }
  return found;
}

// By the holder's name, not by the caller's module: the name is the race's own thread
// (a driver's other threads and mutexes keep the C library's answer), and a look-up of
// the caller's module would take the loader's lock inside any library's destruction.
// A thread of another process (a shared mutex) has no entry here.
[[maybe_unused]] bool IsRasterizerThread(pid_t tid) {
  if (tid <= 0) return false;
  char path[48];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", static_cast<int>(tid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char name[17] = {};
  const ssize_t got = ::read(fd, name, sizeof name - 1);
  ::close(fd);
  return got > 0 &&
         std::strncmp(name, kRasterizerThreadName, sizeof kRasterizerThreadName - 1) == 0;
}

// Lets a rasterizer thread that holds the mutex finish: once this thread has had the
// mutex, the holder's unlock has written all it writes. Any other holder, this thread
// included, is left to the C library's answer. Never for a robust mutex, whose trylock
// would take it from an owner that died.
[[maybe_unused]] void WaitForRasterizerHolder(pthread_mutex_t* mutex) {
  const int tried = pthread_mutex_trylock(mutex);
  if (tried == 0) {
    pthread_mutex_unlock(mutex);
    return;
  }
  if (tried != EBUSY) return;
  const pid_t holder = __atomic_load_n(&mutex->__data.__owner, __ATOMIC_RELAXED);
  if (holder == ::gettid() || !IsRasterizerThread(holder)) return;
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += kMutexHolderWaitSeconds;
  if (pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &until) != 0) return;
  pthread_mutex_unlock(mutex);
  g_mutexDestructionsWaited.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

namespace platform::gpu {

bool DestroyedMutexesWaitForTheRasterizer() {
#ifdef ZORNA_THREAD_SANITIZER
  return false;
#else
  return RealMutexDestroy() != nullptr;
#endif
}

uint64_t MutexDestructionsThatWaited() {
  return g_mutexDestructionsWaited.load(std::memory_order_relaxed);
}

}  // namespace platform::gpu

#ifndef ZORNA_THREAD_SANITIZER
extern "C" int pthread_mutex_destroy(pthread_mutex_t* mutex) {
  const MutexDestroyFunction real = RealMutexDestroy();
  if (real == nullptr) return EINVAL;
  if ((__atomic_load_n(&mutex->__data.__kind, __ATOMIC_RELAXED) & kRobustMutexKind) == 0) {
    WaitForRasterizerHolder(mutex);
  }
  return real(mutex);
}
#endif
