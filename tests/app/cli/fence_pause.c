/* Preloaded into zornarun by FenceSignalRunTest. The software rasterizer's threads
   broadcast a fence's signal while they hold the fence's mutex, after counting it
   done; here each such broadcast first pauses, as a thread preempted at that point
   on a loaded machine does. The driver's main thread may meanwhile free the fence.
   Under AddressSanitizer the paused thread then finds the fence's memory freed: it
   says so and ends the game with kFreedUnderItsSignaller. The first pause creates the
   file ZORNA_TEST_FENCE_PAUSED names, so the test knows the threads ran. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

enum { kPauseUs = 200, kFreedUnderItsSignaller = 86 };

typedef int (*Broadcast)(pthread_cond_t*);
typedef int (*PoisonQuery)(const volatile void*);

static Broadcast real_broadcast;
static PoisonQuery poisoned;
static pthread_once_t resolved = PTHREAD_ONCE_INIT;
static __thread int rasterizer = -1; /* this thread is one of the rasterizer's */
static int marked;

static void Resolve(void) {
  real_broadcast = (Broadcast)dlvsym(RTLD_NEXT, "pthread_cond_broadcast", "GLIBC_2.3.2");
  poisoned = (PoisonQuery)dlsym(RTLD_DEFAULT, "__asan_address_is_poisoned");
}

static void MarkPaused(void) {
  if (__atomic_exchange_n(&marked, 1, __ATOMIC_RELAXED)) return;
  const char* path = getenv("ZORNA_TEST_FENCE_PAUSED");
  if (path == NULL) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
}

int pthread_cond_broadcast(pthread_cond_t* cond) {
  pthread_once(&resolved, Resolve);
  if (rasterizer < 0) {
    char name[16] = {0};
    prctl(PR_GET_NAME, name);
    rasterizer = strncmp(name, "llvmpipe", 8) == 0;
  }
  if (rasterizer) {
    MarkPaused();
    usleep(kPauseUs);
    if (poisoned != NULL && poisoned(cond)) {
      static const char kText[] = "fence_pause: a fence was freed while its signaller held it\n";
      write(2, kText, sizeof kText - 1);
      _exit(kFreedUnderItsSignaller);
    }
  }
  return real_broadcast(cond);
}
