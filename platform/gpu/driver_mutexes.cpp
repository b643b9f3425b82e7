#include "platform/gpu/driver_mutexes.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

// How long a destruction waits for a holder: a signalling thread leaves within
// microseconds unless preempted; one that never lets go is its program's fault, and
// the destruction then goes on as it always did.
constexpr time_t kMutexHolderWaitSeconds = 1;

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

// Lets a holder finish: once this thread has had the mutex, the holder's unlock has
// written all it writes. A mutex this thread holds itself is left as it is.
[[maybe_unused]] void WaitForMutexHolder(pthread_mutex_t* mutex) {
  const int tried = pthread_mutex_trylock(mutex);
  if (tried == 0) {
    pthread_mutex_unlock(mutex);
    return;
  }
  if (tried != EBUSY || mutex->__data.__owner == static_cast<int>(::gettid())) return;
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += kMutexHolderWaitSeconds;
  if (pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &until) != 0) return;
  pthread_mutex_unlock(mutex);
  g_mutexDestructionsWaited.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

namespace platform::gpu {

bool DestroyedMutexesWaitForTheirHolder() {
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
  WaitForMutexHolder(mutex);
  return real(mutex);
}
#endif
