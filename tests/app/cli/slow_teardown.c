/* Preloaded into zornarun by a desktop test: a library whose tear-down waits, as a
   graphics driver's does when it joins its threads and writes its shader cache.
   Closing SDL's video and the process's exit handlers each wait 20 s. Each wait is
   told first, in the file ZORNA_SLOW_TEARDOWN_LOG names: the test reads whether an end
   waited, whatever the machine's speed. */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kWaitSeconds = 20 };

/* A sanitizer build ends through the normal exit, where its leak check runs: there
   only the display's close is slowed. */
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORNA_NORMAL_EXIT 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define ZORNA_NORMAL_EXIT 1
#endif

static void Wait(const char* what) {
  const char* log = getenv("ZORNA_SLOW_TEARDOWN_LOG");
  const int fd = log != NULL ? open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
  if (fd >= 0) {
    (void)!write(fd, what, strlen(what));
    close(fd);
  }
  sleep(kWaitSeconds);
}

#if !defined(ZORNA_NORMAL_EXIT)
__attribute__((destructor)) static void WaitAtExit(void) {
  Wait("exit handler\n");
}
#endif

void SDL_QuitSubSystem(Uint32 flags) {
  typedef void (*QuitFn)(Uint32);
  const QuitFn real = (QuitFn)dlsym(RTLD_NEXT, "SDL_QuitSubSystem");
  if ((flags & SDL_INIT_VIDEO) != 0) Wait("video closed\n");
  if (real != NULL) real(flags);
}
