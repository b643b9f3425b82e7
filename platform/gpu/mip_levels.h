// Mip levels made on the CPU, for textures that ask the device to make them. The
// driver's own path (glGenerateMipmap) runs internal shaders that llvmpipe compiles
// anew at every start and keeps in no cache: tens of milliseconds on a game's first 3D
// frame, where averaging the texels here takes well under one.
#pragma once

#include <cstdint>

namespace platform::gpu {

// How a format's texels are averaged.
enum class MipTexels {
  kNone,     // not here: left to the driver
  kUnorm8,   // every byte a channel
  kR5G6B5,   // one 16-bit word of three fields
  kFloat32,  // every four bytes a float channel
};

MipTexels MipTexelsOf(uint32_t format);

struct MipRegion {
  uint32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom excluded
};

// The next level's side from this one's.
inline uint32_t HalvedSide(uint32_t side) {
  return side > 1 ? side / 2 : 1;
}

// The region of the next level that `region` of this level feeds.
MipRegion HalvedRegion(const MipRegion& region, uint32_t width, uint32_t height);

// Writes `region` of the level below `source` (width x height texels of texelBytes,
// rows packed) into `target` (rows packed too): each texel is the mean of the 2 x 2
// source texels it covers, rounded to nearest, or of the one or two left at an odd
// edge.
void HalveRegion(MipTexels kind, uint32_t texelBytes, const uint8_t* source, uint32_t width,
                 uint32_t height, uint8_t* target, const MipRegion& region);

}  // namespace platform::gpu
