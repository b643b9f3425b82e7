// The free-quad routines of the SSE2 keys on the portable path.
#include <array>
#include <utility>

#include "sprite/quad/quad_routine_bodies.h"

namespace fenno::quad_bodies {

const QuadRoutine* PortableRoutines() {
  static constexpr auto kRoutines =
      KindTable<true, Path::kPortable>(std::make_index_sequence<128>());
  return kRoutines.data();
}

}  // namespace fenno::quad_bodies
