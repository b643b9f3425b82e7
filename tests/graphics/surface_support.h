// Helpers the pixel-operation tests share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/surface/surface_factory.h"

namespace graphtest {

struct SurfaceReleaser {
  void operator()(ISurface* s) const { s->Release(); }
};
using Surface = std::unique_ptr<ISurface, SurfaceReleaser>;

// Every byte of every row, padding included.
inline std::vector<uint8_t> Bytes(ISurface* s) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < s->GetHeight(); ++y) {
    const uint8_t* row = s->GetPixelAddress(0, y);
    out.insert(out.end(), row, row + s->GetPitch());
  }
  return out;
}

// While it lives, the largest side and the most pixels of any surface asked of the
// factories; every request is still served.
class LargestSurfaceRequest {
 public:
  LargestSurfaceRequest() {
    side_ = 0;
    pixels_ = 0;
    surfacefactory::SetSurfaceRequestWatchForTesting(&Watch);
  }
  ~LargestSurfaceRequest() { surfacefactory::SetSurfaceRequestWatchForTesting(nullptr); }
  LargestSurfaceRequest(const LargestSurfaceRequest&) = delete;
  LargestSurfaceRequest& operator=(const LargestSurfaceRequest&) = delete;

  int32_t Side() const { return side_; }
  int64_t Pixels() const { return pixels_; }
  bool WithinRequestedLimits() const {
    return side_ <= surfacefactory::kMaxRequestedSide &&
           pixels_ <= surfacefactory::kMaxRequestedPixels;
  }
  bool WithinSpriteLimits() const {
    return side_ <= surfacefactory::kMaxSurfaceSide &&
           pixels_ <= surfacefactory::kMaxRequestedPixels;
  }

 private:
  static bool Watch(int32_t width, int32_t height) {
    side_ = std::max({side_, width, height});
    pixels_ = std::max(pixels_, int64_t{std::max(width, 0)} * std::max(height, 0));
    return true;
  }
  static inline int32_t side_ = 0;
  static inline int64_t pixels_ = 0;
};

}  // namespace graphtest
