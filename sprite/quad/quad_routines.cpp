/*
 * Builds two 128-entry tables of pixel routines and looks a routine up by its key. The routines in
 * kPlain are joined with the game path's at start-up, and with the portable ones at the first
 * lookup that has a valid key. The last two functions pass on the shared geometry helpers of the
 * quad namespace.
 */
#include "sprite/quad/quad_routines.h"

#include <array>
#include <utility>

#include "sprite/quad/quad_routine_bodies.h"

namespace fenno {

namespace {

constexpr std::array<QuadRoutine, 128> kPlain =
    quad_bodies::KindTable<false, quad_bodies::Path::kScalar>(std::make_index_sequence<128>());

// The plain routines with one path's SSE2 routines in their places.
std::array<QuadRoutine, 128> Merged(const QuadRoutine* vector) {
  std::array<QuadRoutine, 128> table{};
  for (size_t key = 0; key < table.size(); ++key)
    table[key] = kPlain[key] != nullptr ? kPlain[key] : vector[key];
  return table;
}

// Must stay above QuadRoutineTable, which copies it at start-up: objects of one file are
// initialised in the order of their definitions.
const std::array<QuadRoutine, 128> kTable = Merged(quad_bodies::GamePathRoutines());

}  // namespace

// Eight entries of the table at a time: a plain array cannot be initialised from a
// std::array.
#define FENNO_QUAD_ROW(n)                                                               \
  kTable[n], kTable[n + 1], kTable[n + 2], kTable[n + 3], kTable[n + 4], kTable[n + 5], \
      kTable[n + 6], kTable[n + 7]
#define FENNO_QUAD_BLOCK(n) \
  FENNO_QUAD_ROW(n), FENNO_QUAD_ROW(n + 8), FENNO_QUAD_ROW(n + 16), FENNO_QUAD_ROW(n + 24)
const QuadRoutine QuadRoutineTable[128] = {FENNO_QUAD_BLOCK(0), FENNO_QUAD_BLOCK(32),
                                           FENNO_QUAD_BLOCK(64), FENNO_QUAD_BLOCK(96)};
#undef FENNO_QUAD_BLOCK
#undef FENNO_QUAD_ROW

QuadRoutine QuadRoutineFor(int key, QuadPath path) {
  if (key < 0 || key >= 128) return nullptr;
  static const std::array<QuadRoutine, 128> portable = Merged(quad_bodies::PortableRoutines());
  return path == QuadPath::kPortable ? portable[key] : QuadRoutineTable[key];
}

float QuadReciprocal(float value) {
  return quad::ApproxReciprocal(value);
}

// Corners out of line with equal z give 8, lined-up corners with unequal z give 16, and both
// together give 24.
int32_t QuadShapeKey(const QuadCorner corners[4]) {
  return (quad::IsRotated(corners) ? kQuadRotated : 0) |
         (quad::IsPerspective(corners) ? kQuadPerspective : 0);
}

}  // namespace fenno
