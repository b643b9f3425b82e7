/*
 * Precomputes the products a * c / 255 in one block, reached through a pointer per row.
 */
#include "graphics/transition/kind_base.h"

namespace viewtrans {

// Adding 255 before halving rounds to nearest: a * c = 127 gives 509 / 510 = 0, 128 gives 511 /
// 510 = 1.
MultiplyTable::MultiplyTable() : block_(new uint8_t[kRowLength * kRowCount]) {
  for (int32_t a = 0; a < kRowCount; ++a) {
    rows_[a] = block_.get() + a * kRowLength;
    // floor(a * c / 255 + 0.5) in integers
    for (int32_t c = 0; c < kRowLength; ++c)
      rows_[a][c] = static_cast<uint8_t>((2 * a * c + 255) / 510);
  }
}

}  // namespace viewtrans
