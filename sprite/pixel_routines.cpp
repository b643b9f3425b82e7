/*
 * Joins the two separately compiled halves of the routine table into one array, built on the first
 * call and reused afterwards.
 */
#include "sprite/pixel_routines.h"

#include <algorithm>
#include <array>
#include <utility>

#include "sprite/pixel_routine_bodies.h"

namespace fenno {

const PixelRoutine* PixelRoutineTable() {
  // ORDER: routine number = method * 32 + key.
  static const std::array<PixelRoutine, kPixelRoutineCount> table = [] {
    using namespace pixel_bodies;
    constexpr auto low = Slice<0>(std::make_integer_sequence<int32_t, kHalf>());
    std::array<PixelRoutine, kPixelRoutineCount> all{};
    std::copy(low.begin(), low.end(), all.begin());
    // The mix half must start at kHalf = 64, the number of method 2 with key 0 (2 * 32 + 0).
    std::copy_n(MixRoutines(), kHalf, all.begin() + kHalf);
    return all;
  }();
  return table.data();
}

}  // namespace fenno
