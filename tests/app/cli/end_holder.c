/* A game's own extension library whose calls never return and never look whether the
   game is ending: what no call of the runtime's may do, and a library of someone
   else's may. */
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

/* Asleep: each signal wakes it, and it sleeps again. */
void Forever(void) {
  for (;;) pause();
}

/* Busy on a core. */
void Spin(void) {
  volatile unsigned long turns = 0;
  for (;;) ++turns;
}

/* Asleep with every signal blocked on its thread: the end signal goes to another. */
void Masked(void) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, 0);
  for (;;) pause();
}

/* Sleeps `ms` whatever signal comes, after adding a byte to "naps.log" in the current
   folder: a call that lasts long, then returns, without looking at the end. */
void Nap(int ms) {
  FILE* log = fopen("naps.log", "a");
  if (log != 0) {
    fputc('n', log);
    fclose(log);
  }
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += ms / 1000;
  until.tv_nsec += (long)(ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, 0) != 0) {
  }
}
