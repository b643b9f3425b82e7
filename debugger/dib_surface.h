// The 24-bit surface the debugger windows draw pictures into (tab strips,
// thumbnails, zoomed sprites), served to their pages as PNG. Pixels are blue, green,
// red; rows start on 16-byte boundaries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debugger/kit_layout.h"

namespace debugger {

class CDibSurface {
 public:
  // True, unchanged, when already created; false for a size that is not positive or
  // is too large to hold.
  bool Create(int32_t width, int32_t height);
  void Release();
  bool Created() const { return !bits_.empty(); }

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Pitch() const { return pitch_; }
  // Null outside the surface or without pixels.
  uint8_t* Pixel(int32_t x, int32_t y);
  const uint8_t* Pixel(int32_t x, int32_t y) const;

  // The picture as a PNG file; empty without pixels.
  std::string Png() const;

 private:
  int32_t width_ = 0, height_ = 0, pitch_ = 0;
  std::vector<uint8_t> bits_;
};

// Fills the rectangle, cut to the surface.
void FillRect24(CDibSurface& surface, int32_t x, int32_t y, int32_t width, int32_t height,
                Rgb colour);
// Copies width x height pixels from the source's top left to the target's (2, 1), as a
// tab strip places its tabs; cut to both surfaces.
void CopyBlock24(const CDibSurface& source, CDibSurface& target, int32_t width, int32_t height);

}  // namespace debugger
