// What a load costs, as the processor time of the thread that runs it: a bound that
// a machine busy with other test runs does not stretch as it stretches the wall
// clock. The tests hold loads that used to take minutes to a bound of a second.
#pragma once

#include <time.h>

namespace testsupport {

// Seconds of processor time the calling thread spends in `load`.
template <class Load>
double ThreadSecondsOf(Load&& load) {
  auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  const double start = now();
  load();
  return now() - start;
}

}  // namespace testsupport
