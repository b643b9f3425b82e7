// The QNT plane coding that the reader and the encoder share: each value is
// stored as its difference from a prediction made from its upper and left
// neighbours, and colour channels are stored in 2 x 2 blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace decodecg::qnt {

inline constexpr int32_t kHeaderSizeV0 = 48;
inline constexpr int32_t kHeaderSize = 68;  // versions 1 and 2; what the encoder writes

// Planes are coded at even sizes; the extra column and row are dropped on reading.
inline int32_t Padded(int32_t side) {
  return side + (side & 1);
}

// The prediction for (x, y) from values already known in a plane of `stride`
// values a row; (0, 0) has none and is stored as itself. The pair is averaged at full width: up 200
// and left 100 give 150.
inline uint8_t Predict(const uint8_t* plane, size_t stride, int32_t x, int32_t y) {
  const uint8_t* at = plane + static_cast<size_t>(y) * stride + static_cast<size_t>(x);
  if (y == 0) return at[-1];
  if (x == 0) return at[-static_cast<ptrdiff_t>(stride)];
  return static_cast<uint8_t>((int{at[-static_cast<ptrdiff_t>(stride)]} + int{at[-1]}) >> 1);
}

// Index of (x, y) inside one channel of the 2 x 2 block order: per pair of rows,
// per pair of columns, (x, y), (x, y+1), (x+1, y), (x+1, y+1).
inline size_t BlockIndex(int32_t paddedWidth, int32_t x, int32_t y) {
  return static_cast<size_t>(y >> 1) * static_cast<size_t>(paddedWidth) * 2 +
         static_cast<size_t>(x >> 1) * 4 + static_cast<size_t>((x & 1) * 2 + (y & 1));
}

}  // namespace decodecg::qnt
