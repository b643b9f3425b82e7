/* A game's own extension library whose calls never return and never look whether the
   game is ending: what no call of the runtime's may do, and a library of someone
   else's may. */
#include <pthread.h>
#include <signal.h>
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
