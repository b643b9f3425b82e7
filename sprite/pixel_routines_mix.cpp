// The second half of the pixel routines' table: methods 2 and 3 (multiply, screen).
#include <array>
#include <utility>

#include "sprite/pixel_routine_bodies.h"

namespace fenno::pixel_bodies {

const PixelRoutine* MixRoutines() {
  static constexpr auto kRoutines =
      Slice<kHalf>(std::make_integer_sequence<int32_t, kPixelRoutineCount - kHalf>());
  return kRoutines.data();
}

}  // namespace fenno::pixel_bodies
