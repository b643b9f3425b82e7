// The plain model of the 3D textures' box reduction, for tests and benchmarks: each
// destination pixel walks every source pixel its rectangle overlaps and weighs it by
// the overlap area, in double precision. Coordinates are kept in units of 1/w of a source column
// and 1/h of a source row, so every product is a whole number that a double holds
// exactly and the truncated quotient is the exact one.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tools {

// Rows of packed 4-byte pixels, no padding.
struct BgraImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bytes;
  uint8_t* Pixel(int32_t x, int32_t y) {
    return bytes.data() +
           (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  }
};

inline BgraImage ReferenceBoxReduce(BgraImage& source, int32_t width, int32_t height) {
  BgraImage out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  const double sw = source.width, sh = source.height, dw = width, dh = height;
  for (int32_t y = 0; y < height; ++y) {
    const double top = y * sh, bottom = (y + 1) * sh;
    for (int32_t x = 0; x < width; ++x) {
      const double left = x * sw, right = (x + 1) * sw;
      double sum[4] = {0, 0, 0, 0};
      for (int32_t j = static_cast<int32_t>(std::floor(top / dh)); j * dh < bottom; ++j) {
        const double overlapY = std::min(bottom, (j + 1) * dh) - std::max(top, j * dh);
        for (int32_t i = static_cast<int32_t>(std::floor(left / dw)); i * dw < right; ++i) {
          const double area = (std::min(right, (i + 1) * dw) - std::max(left, i * dw)) * overlapY;
          const uint8_t* p = source.Pixel(i, j);
          for (int c = 0; c < 4; ++c) sum[c] += p[c] * area;
        }
      }
      for (int c = 0; c < 4; ++c) out.Pixel(x, y)[c] = static_cast<uint8_t>(sum[c] / (sw * sh));
    }
  }
  return out;
}

}  // namespace tools
