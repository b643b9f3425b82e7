/*
 * Turns decoded images into 32-bit texture surfaces and shrinks such surfaces by whole powers of
 * two. The combining functions check their inputs, then share one path that makes a surface, fills
 * its colour and finally settles its alpha byte. The reduction first works out per axis which
 * source pixels each destination pixel overlaps, then sums bytes with those weights and divides
 * once at the end. Nothing is kept between calls, and a surface that fails halfway is released
 * before null is returned.
 */
#include "engine3d/resource/texture_surfaces.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/resource_manager.h"

namespace harroengine {
namespace {

// Where one source byte per pixel comes from: the pixel rows (byte `offset` of each
// `step`-byte pixel) or the alpha plane (one byte a pixel).
struct ByteSource {
  bool plane = false;
  int32_t offset = 0;
  int32_t step = 1;
};

// Equal sizes and a 32-bit destination let the copy loops walk both surfaces with one pair of
// bounds. The source's depth and pixels are not tested, because the callers have a rule for a
// source that has none.
bool IsTarget(ISurface* destination, ISurface* source) {
  return destination != nullptr && source != nullptr && destination->HasPixel() &&
         destination->GetBitsPerPixel() == 32 && destination->GetWidth() == source->GetWidth() &&
         destination->GetHeight() == source->GetHeight();
}

// The first colour byte of a pixel; false for a depth without one.
bool ColourByte(int32_t bitsPerPixel, ByteSource& out) {
  switch (bitsPerPixel) {
    case 32:
      out = {false, 0, 4};
      return true;
    case 24:
      out = {false, 0, 3};
      return true;
    case 8:
      out = {false, 0, 1};
      return true;
    default:
      return false;
  }
}

// Needs a source that has alpha. At 32 bits it is byte 3 of every 4-byte pixel; at other depths it
// is read from the separate plane, one byte a pixel.
ByteSource AlphaByte(ISurface* source) {
  if (source->GetBitsPerPixel() == 32) return {false, 3, 4};
  return {true, 0, 1};
}

// Sets each destination alpha to the source byte, or to 255 minus it. A source whose
// alpha plane is missing changes nothing.
void WriteAlpha(ISurface* destination, ISurface* source, ByteSource from, bool invert) {
  const int32_t width = destination->GetWidth();
  const int32_t height = destination->GetHeight();
  // For a byte, XOR with 255 equals 255 minus the value (200 becomes 55), and XOR with 0 leaves it
  // alone, so one loop serves both cases.
  const uint8_t flip = invert ? 255 : 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in =
        from.plane ? source->GetSecondPlaneAddress(0, y) : source->GetPixelAddress(0, y);
    if (in == nullptr) return;
    in += from.offset;
    // Starts at the alpha byte of the first pixel and moves on by 4, so blue, green and red are
    // not touched.
    uint8_t* out = destination->GetPixelAddress(0, y) + 3;
    for (int32_t x = 0; x < width; ++x, in += from.step, out += 4) *out = *in ^ flip;
  }
}

// A depth without a colour byte, such as 16, still answers true and leaves the destination's alpha
// as it was.
bool WriteAlphaFromColour(ISurface* destination, ISurface* source, bool invert) {
  ByteSource from;
  if (ColourByte(source->GetBitsPerPixel(), from)) WriteAlpha(destination, source, from, invert);
  return true;
}

}  // namespace

bool FillAlpha(ISurface* destination, uint8_t value) {
  if (destination == nullptr || destination->GetBitsPerPixel() != 32) return false;
  const int32_t width = destination->GetWidth();
  const int32_t height = destination->GetHeight();
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = destination->GetPixelAddress(0, y) + 3;
    for (int32_t x = 0; x < width; ++x, out += 4) *out = value;
  }
  return true;
}

bool CopyColour(ISurface* destination, ISurface* source) {
  if (!IsTarget(destination, source)) return false;
  const int32_t width = destination->GetWidth();
  const int32_t height = destination->GetHeight();
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  const bool hasPixel = source->HasPixel();
  const int32_t depth = source->GetBitsPerPixel();
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = destination->GetPixelAddress(0, y);
    if (!hasPixel) {
      // A source without pixels gives opaque white: all four bytes become 255, alpha included.
      std::memset(out, 255, rowBytes);
      continue;
    }
    const uint8_t* in = source->GetPixelAddress(0, y);
    if (depth == 32) {
      // This brings the source's alpha byte along, so an alpha rule has to run after the colour
      // copy or its result is overwritten.
      std::memcpy(out, in, rowBytes);
    } else if (depth == 24) {
      for (int32_t x = 0; x < width; ++x, in += 3, out += 4) std::memcpy(out, in, 3);
    } else if (depth == 8) {
      // An 8-bit pixel is taken as grey: 90 becomes blue, green and red 90, with alpha kept.
      for (int32_t x = 0; x < width; ++x, ++in, out += 4) out[0] = out[1] = out[2] = *in;
    } else {
      // Reached on the first row, before anything has been written, since the depth is the same
      // for the whole surface.
      return true;
    }
  }
  return true;
}

// An ordinary grey image works as an alpha map: without alpha of its own, its byte 128 becomes
// alpha 128. With neither alpha nor pixels the result is fully opaque.
bool CopyAlpha(ISurface* destination, ISurface* source) {
  if (!IsTarget(destination, source)) return false;
  if (source->HasAlpha()) {
    WriteAlpha(destination, source, AlphaByte(source), false);
    return true;
  }
  if (source->HasPixel()) return WriteAlphaFromColour(destination, source, false);
  return FillAlpha(destination, 255);
}

bool CopyInvertedAlpha(ISurface* destination, ISurface* source) {
  if (!IsTarget(destination, source)) return false;
  // A 32-bit normal or height image keeps its height in blue even when it has alpha.
  if (source->HasPixel() && source->GetBitsPerPixel() == 32) {
    // Offset 0 with step 4 picks blue, so a blue of 200 is stored as alpha 55. This test must stay
    // ahead of the HasAlpha test, which would pick byte 3 instead.
    WriteAlpha(destination, source, {false, 0, 4}, true);
    return true;
  }
  if (source->HasAlpha()) {
    WriteAlpha(destination, source, AlphaByte(source), true);
    return true;
  }
  if (source->HasPixel()) return WriteAlphaFromColour(destination, source, true);
  // 0 is the inverse of the 255 that CopyAlpha uses for a source with neither alpha nor pixels.
  return FillAlpha(destination, 0);
}

namespace {

// A new 32-bit surface of the source's size, colour from `colour` first (a 32-bit
// copy carries the source's alpha byte along), then its alpha step; null and nothing
// kept when the factory or a step fails.
template <typename AlphaStep>
ISurface* Compose(ISurfaceFactory* factory, bool withAlpha, ISurface* colour, AlphaStep alpha) {
  // Both calls ask for 32 bits, so byte 3 exists for the alpha step even when no alpha surface is
  // requested.
  ISurface* made = withAlpha
                       ? factory->CreateWithAlpha(colour->GetWidth(), colour->GetHeight(), 32)
                       : factory->CreatePixelOnly(colour->GetWidth(), colour->GetHeight(), 32);
  if (made == nullptr) return nullptr;
  // Colour goes first because copying a 32-bit image also writes byte 3; the alpha step then
  // replaces that value.
  if (!CopyColour(made, colour) || !alpha(made)) {
    made->Release();
    return nullptr;
  }
  return made;
}

}  // namespace

ISurface* CombineAlphaMap(ISurface* alphaMap, ISurfaceFactory* factory, ISurface* colour) {
  // Only the colour image must have pixels. An alpha map may come without them, since CopyAlpha
  // has a fallback for that.
  if (alphaMap == nullptr || colour == nullptr || factory == nullptr || !colour->HasPixel()) {
    return nullptr;
  }
  // Checked before a surface is made so that both sizes can be reported; the size test inside
  // CopyAlpha would only fail silently.
  if (colour->GetWidth() != alphaMap->GetWidth() || colour->GetHeight() != alphaMap->GetHeight()) {
    ReportEngineError(messages::engine3d::kCombineSizeMismatch, colour->GetWidth(),
                      colour->GetHeight(), alphaMap->GetWidth(), alphaMap->GetHeight());
    return nullptr;
  }
  return Compose(factory, true, colour, [&](ISurface* made) { return CopyAlpha(made, alphaMap); });
}

ISurface* CombineNormalPair(ISurface* height, ISurfaceFactory* factory, ISurface* normal) {
  // Differing sizes give null without a report, unlike in CombineAlphaMap; the caller has to tell.
  if (height == nullptr || normal == nullptr || factory == nullptr || !normal->HasPixel() ||
      normal->GetWidth() != height->GetWidth() || normal->GetHeight() != height->GetHeight()) {
    return nullptr;
  }
  return Compose(factory, false, normal,
                 [&](ISurface* made) { return CopyInvertedAlpha(made, height); });
}

ISurface* MakeNormalSurface(ISurface* source, ISurfaceFactory* factory) {
  if (source == nullptr || factory == nullptr || !source->HasPixel()) return nullptr;
  return Compose(factory, false, source, [&](ISurface* made) {
    // HasAlpha only decides whether the rule applies. For a 32-bit source CopyInvertedAlpha then
    // reads blue, not the alpha byte; for 8 and 24 bits it reads the alpha plane.
    return source->HasAlpha() ? CopyInvertedAlpha(made, source) : FillAlpha(made, 0);
  });
}

ISurface* CombineAlphaMap(ISurface* alphaMap, CResourceManager& manager, ISurface* colour) {
  return CombineAlphaMap(alphaMap, manager.GetSurfaceFactory(), colour);
}

ISurface* CombineNormalPair(ISurface* height, CResourceManager& manager, ISurface* normal) {
  return CombineNormalPair(height, manager.GetSurfaceFactory(), normal);
}

ISurface* MakeNormalSurface(ISurface* source, CResourceManager& manager) {
  return MakeNormalSurface(source, manager.GetSurfaceFactory());
}

// ---- box reduction

int32_t ReducedSide(int32_t side, int64_t shift) {
  if (shift <= 0) return side;
  // No positive 32-bit side has a bit left after 31 shifts, and shifting by 32 or more is
  // undefined, so large shifts are answered without shifting.
  if (shift >= 31) return 1;
  // 300 with a shift of 2 gives 75; 5 with a shift of 3 would give 0 and is raised to 1.
  return std::max<int32_t>(side >> shift, 1);
}

namespace {

bool ReducibleSide(int32_t side) {
  return side >= 1 && side <= kMaxBoxReduceSide;
}

// For each destination index along one axis: the source indices it overlaps and each
// overlap, measured in units of 1/destinationSide of a source pixel (exact integers).
struct AxisSpans {
  std::vector<int32_t> first;   // per destination index
  std::vector<int32_t> offset;  // into weight, per destination index, plus the end
  std::vector<uint32_t> weight;

  // Lays both sides on one scale where a source pixel is destinationSide units long and a
  // destination pixel sourceSide units. From 5 to 2, index 0 covers units 0 to 5 and weighs source
  // pixels 0, 1, 2 by 2, 2, 1; index 1 covers 5 to 10 and weighs pixels 2, 3, 4 by 1, 2, 2. The
  // weights of one index add up to sourceSide.
  AxisSpans(int32_t sourceSide, int32_t destinationSide) {
    first.resize(static_cast<size_t>(destinationSide));
    offset.resize(static_cast<size_t>(destinationSide) + 1);
    const int64_t unit = destinationSide;
    for (int32_t d = 0; d < destinationSide; ++d) {
      // 64 bits are needed: with sides up to 65536 the product comes close to 2^32.
      const int64_t start = int64_t{d} * sourceSide;
      const int64_t end = start + sourceSide;
      const int64_t from = start / unit;
      first[static_cast<size_t>(d)] = static_cast<int32_t>(from);
      offset[static_cast<size_t>(d)] = static_cast<int32_t>(weight.size());
      for (int64_t i = from; i * unit < end; ++i) {
        weight.push_back(
            static_cast<uint32_t>(std::min(end, (i + 1) * unit) - std::max(start, i * unit)));
      }
    }
    // The extra end offset lets Count subtract neighbours for the last index too.
    offset[static_cast<size_t>(destinationSide)] = static_cast<int32_t>(weight.size());
  }
  int32_t Count(int32_t d) const {
    return offset[static_cast<size_t>(d) + 1] - offset[static_cast<size_t>(d)];
  }
  const uint32_t* Weights(int32_t d) const {
    return weight.data() + offset[static_cast<size_t>(d)];
  }
};

}  // namespace

bool BoxReduce(ISurface* destination, ISurface* source) {
  if (destination == nullptr || source == nullptr) return false;
  const int32_t sw = source->GetWidth();
  const int32_t sh = source->GetHeight();
  const int32_t dw = destination->GetWidth();
  const int32_t dh = destination->GetHeight();
  // Everything is tested before the first write. Sides of at least 1 also keep the divisor below
  // from being 0.
  if (!ReducibleSide(sw) || !ReducibleSide(sh) || !ReducibleSide(dw) || !ReducibleSide(dh) ||
      !source->HasPixel() || !destination->HasPixel() || source->GetBitsPerPixel() != 32 ||
      destination->GetBitsPerPixel() != 32) {
    return false;
  }
  // A source pixel's weight is its column weight times its row weight. Column weights add up to sw
  // and row weights to sh, so the weights of each destination pixel add up to sw * sh and one
  // divisor fits them all.
  const AxisSpans columns(sw, dw);
  const AxisSpans rows(sh, dh);
  // A row weight times a column sum stays below 2^16 * 255 * 2^16: 64 bits hold the
  // sums of a whole destination pixel.
  std::vector<uint64_t> sums(static_cast<size_t>(dw) * 4);
  // The sums are integers below 2^53 and the total at most 2^32, so the quotient in
  // double precision truncates to exactly the integer quotient, and divides faster.
  const double total = static_cast<double>(sw) * static_cast<double>(sh);
  for (int32_t y = 0; y < dh; ++y) {
    // The sums belong to one destination row and must start from 0 for the next.
    std::fill(sums.begin(), sums.end(), 0);
    const int32_t rowCount = rows.Count(y);
    const uint32_t* rowWeights = rows.Weights(y);
    for (int32_t r = 0; r < rowCount; ++r) {
      const uint8_t* line = source->GetPixelAddress(0, rows.first[static_cast<size_t>(y)] + r);
      const uint64_t rowWeight = rowWeights[r];
      uint64_t* sum = sums.data();
      for (int32_t x = 0; x < dw; ++x, sum += 4) {
        const uint8_t* pixel =
            line + static_cast<size_t>(columns.first[static_cast<size_t>(x)]) * 4;
        const int32_t count = columns.Count(x);
        const uint32_t* weights = columns.Weights(x);
        // A column sum stays below 2^16 * 255: 32 bits.
        uint32_t b = 0, g = 0, red = 0, a = 0;
        // Adds up the overlapped pixels of one source line first; the row weight is then applied
        // once per channel instead of once per pixel.
        for (int32_t c = 0; c < count; ++c, pixel += 4) {
          b += weights[c] * pixel[0];
          g += weights[c] * pixel[1];
          red += weights[c] * pixel[2];
          a += weights[c] * pixel[3];
        }
        sum[0] += rowWeight * b;
        sum[1] += rowWeight * g;
        sum[2] += rowWeight * red;
        sum[3] += rowWeight * a;
      }
    }
    uint8_t* out = destination->GetPixelAddress(0, y);
    for (size_t i = 0; i < sums.size(); ++i) {
      // The cast drops the fraction: bytes 10 and 15 reduced to one pixel give 25 / 2 = 12.5,
      // stored as 12. A weighted average of bytes cannot exceed 255, so the value fits.
      out[i] = static_cast<uint8_t>(static_cast<double>(sums[i]) / total);
    }
  }
  return true;
}

// The result is a new reference for the caller. Null also stands for "no reduction asked for", so
// a caller that must tell this from a failure has to look at the shift itself.
ISurface* MakeReducedSurface(ISurface* full, int64_t shift, ISurfaceFactory* factory) {
  if (full == nullptr || factory == nullptr || shift <= 0) return nullptr;
  const int32_t width = full->GetWidth();
  const int32_t height = full->GetHeight();
  if (!ReducibleSide(width) || !ReducibleSide(height)) return nullptr;
  if (full->HasPixel() && full->GetBitsPerPixel() != 32) return nullptr;
  ISurface* reduced =
      factory->CreatePixelOnly(ReducedSide(width, shift), ReducedSide(height, shift), 32);
  if (reduced == nullptr) return nullptr;
  // Without source pixels there is nothing to average, and the new surface is returned as the
  // factory made it.
  if (full->HasPixel() && !BoxReduce(reduced, full)) {
    reduced->Release();
    return nullptr;
  }
  return reduced;
}

}  // namespace harroengine
