// A benchmark's body run before its timing, so that a run of one iteration (what the
// benchmark stage's single pass gives every row above a millisecond) times a steady
// iteration. Twice: a body whose blocks are large gets them mapped fresh from the
// kernel at its first run and from a heap grown for them at its second (glibc raises
// its mapping threshold when the first block is freed); from the third it reuses
// them. One run missed 4-11x of that in the rows that allocate most.
#pragma once

#include <type_traits>

namespace benchsupport {

inline constexpr int kWarmUpRuns = 2;

// False at the first run of a body answering bool that answers false.
template <class Body>
bool WarmUp(Body&& body, int runs = kWarmUpRuns) {
  for (int run = 0; run < runs; ++run) {
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
      body();
    } else if (!body()) {
      return false;
    }
  }
  return true;
}

}  // namespace benchsupport
