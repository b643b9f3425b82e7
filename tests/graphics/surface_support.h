// Helpers the pixel-operation tests share.
#pragma once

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

}  // namespace graphtest
