/*
 * Averages texels on the CPU to make a mip level from the one above it, and only in the part that
 * changed. A caller picks the averaging kind from the format, maps a changed region to the next
 * level with HalvedRegion, and passes that result to HalveRegion, repeating with each level's
 * output as the next source. HalveRegion gathers the source texels under each target texel and
 * hands them to the averager for the kind, with a faster path for rows of 8-bit channels. Nothing
 * is kept between calls.
 */
#include "platform/gpu/mip_levels.h"

#include <algorithm>
#include <cstring>

#include "platform/gpu/device.h"

namespace platform::gpu {
namespace {

// The source texels under one target texel: one or two columns, one or two rows.
struct Footprint {
  const uint8_t* texels[4];
  uint32_t count;
};

// Adding half the count before dividing rounds halves up: a sum of 10 over 4 texels gives (10 + 2)
// / 4 = 3. The count must not be zero; HalveRegion gathers at least one texel.
uint32_t Rounded(uint32_t sum, uint32_t count) {
  return (sum + count / 2) / count;
}

void AverageUnorm8(const Footprint& f, uint32_t bytes, uint8_t* out) {
  for (uint32_t c = 0; c < bytes; ++c) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < f.count; ++i) sum += f.texels[i][c];
    out[c] = static_cast<uint8_t>(Rounded(sum, f.count));
  }
}

// The bulk of an 8-bit level: two rows, texels [left, right) each over two columns.
// Plain loops over bytes, which the compiler vectorises.
void HalveUnorm8Span(const uint8_t* row0, const uint8_t* row1, uint32_t bytes, uint32_t left,
                     uint32_t right, uint8_t* out) {
  for (uint32_t x = left; x < right; ++x) {
    const uint8_t* a = row0 + size_t{2 * x} * bytes;
    const uint8_t* b = row1 + size_t{2 * x} * bytes;
    uint8_t* o = out + size_t{x} * bytes;
    for (uint32_t c = 0; c < bytes; ++c) {
      // The same rounding as Rounded with a count of 4, so both 8-bit paths give equal results.
      o[c] = static_cast<uint8_t>((a[c] + a[c + bytes] + b[c] + b[c + bytes] + 2u) >> 2);
    }
  }
}

void AverageR5G6B5(const Footprint& f, uint8_t* out) {
  uint32_t r = 0, g = 0, b = 0;
  for (uint32_t i = 0; i < f.count; ++i) {
    uint16_t word;
    std::memcpy(&word, f.texels[i], 2);
    r += word >> 11;
    g += (word >> 5) & 0x3F;
    b += word & 0x1F;
  }
  // A rounded mean never exceeds the largest value averaged, so no field spills into its
  // neighbour: four reds of 31 give (124 + 2) / 4 = 31.
  const auto word = static_cast<uint16_t>(Rounded(r, f.count) << 11 | Rounded(g, f.count) << 5 |
                                          Rounded(b, f.count));
  std::memcpy(out, &word, 2);
}

void AverageFloat32(const Footprint& f, uint32_t bytes, uint8_t* out) {
  for (uint32_t c = 0; c < bytes; c += 4) {
    float sum = 0;
    for (uint32_t i = 0; i < f.count; ++i) {
      float v;
      std::memcpy(&v, f.texels[i] + c, 4);
      sum += v;
    }
    const float mean = sum / static_cast<float>(f.count);
    std::memcpy(out + c, &mean, 4);
  }
}

}  // namespace

MipTexels MipTexelsOf(uint32_t format) {
  switch (format) {
    case fmt::kA8R8G8B8:
    case fmt::kX8R8G8B8:
    case fmt::kA8:
      return MipTexels::kUnorm8;
    case fmt::kR5G6B5:
      return MipTexels::kR5G6B5;
    case fmt::kR32F:
    case fmt::kA32B32G32R32F:
      return MipTexels::kFloat32;
    default:
      return MipTexels::kNone;
  }
}

// Rounds the left and top down and the right and bottom up, so a target texel only partly touched
// is remade too: columns 3 to 5 of 8, given as [3, 6), become [1, 3).
MipRegion HalvedRegion(const MipRegion& region, uint32_t width, uint32_t height) {
  const uint32_t w = HalvedSide(width), h = HalvedSide(height);
  return {std::min(region.left / 2, w - 1), std::min(region.top / 2, h - 1),
          std::min((region.right + 1) / 2, w), std::min((region.bottom + 1) / 2, h)};
}

// The region is in the target's coordinates, while both pointers address the first texel of a
// whole level. An empty region, or kNone, writes nothing.
void HalveRegion(MipTexels kind, uint32_t texelBytes, const uint8_t* source, uint32_t width,
                 uint32_t height, uint8_t* target, const MipRegion& region) {
  const uint32_t targetWidth = HalvedSide(width);
  const size_t sourcePitch = size_t{width} * texelBytes;
  const size_t targetPitch = size_t{targetWidth} * texelBytes;
  for (uint32_t y = region.top; y < region.bottom; ++y) {
    const uint32_t y0 = std::min(2 * y, height - 1);
    const bool twoRows = 2 * y + 1 < height;
    uint32_t x = region.left;
    if (kind == MipTexels::kUnorm8 && twoRows) {
      // Every texel but an odd last column covers two full columns.
      const uint32_t full = std::min(region.right, width / 2);
      // A source one texel wide has no full pair of columns, so it goes to the loop below.
      if (x < full) {
        HalveUnorm8Span(source + y0 * sourcePitch, source + (y0 + 1) * sourcePitch, texelBytes, x,
                        full, target + y * targetPitch);
        x = full;
      }
    }
    for (; x < region.right; ++x) {
      const uint32_t x0 = std::min(2 * x, width - 1);
      const bool twoColumns = 2 * x + 1 < width;
      Footprint f{};
      for (uint32_t row = 0; row < (twoRows ? 2u : 1u); ++row)
        for (uint32_t column = 0; column < (twoColumns ? 2u : 1u); ++column)
          f.texels[f.count++] =
              source + (y0 + row) * sourcePitch + size_t{x0 + column} * texelBytes;
      uint8_t* out = target + y * targetPitch + size_t{x} * texelBytes;
      switch (kind) {
        case MipTexels::kUnorm8:
          AverageUnorm8(f, texelBytes, out);
          break;
        case MipTexels::kR5G6B5:
          AverageR5G6B5(f, out);
          break;
        case MipTexels::kFloat32:
          AverageFloat32(f, texelBytes, out);
          break;
        case MipTexels::kNone:
          break;
      }
    }
  }
}

}  // namespace platform::gpu
