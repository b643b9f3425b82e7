// The pixels a reader writes: a surface from CreateImageSurface (reader_util.h),
// which is already checked to be 32-bit and of the size asked for, seen as rows of
// 4-byte pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/surface.h"

namespace decodecg {

struct PixelTarget {
  uint8_t* base = nullptr;
  size_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;

  static PixelTarget Of(ISurface* surface) {
    return {surface->GetPixelAddress(0, 0), static_cast<size_t>(surface->GetPitch()),
            surface->GetWidth(), surface->GetHeight()};
  }

  uint8_t* Row(int32_t y) const { return base + static_cast<size_t>(y) * pitch; }
  uint8_t* Pixel(int32_t x, int32_t y) const { return Row(y) + static_cast<size_t>(x) * 4; }
};

}  // namespace decodecg
