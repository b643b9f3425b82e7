// The free-quad routines of the SSE2 keys on the game's path (SIMD where the compiler has SSE2).
#include <array>
#include <utility>

#include "sprite/quad/quad_routine_bodies.h"

namespace fenno::quad_bodies {

const QuadRoutine* GamePathRoutines() {
  static constexpr auto kRoutines = KindTable<true, kGamePath>(std::make_index_sequence<128>());
  return kRoutines.data();
}

}  // namespace fenno::quad_bodies
