// The per-pixel rules that build the 3D engine's 32-bit texture surfaces from decoded
// images (colour, alpha maps, normal maps, height images), and the box reduction that
// shrinks a texture by the resolution level.
//
// Sources may be 8, 24 or 32 bits a pixel. A 32-bit source keeps its alpha in byte 3
// of each pixel; any other source with alpha gives it through its alpha plane.
#pragma once

#include <cstdint>

#include "common/surface.h"

namespace harroengine {

class CResourceManager;

// Each needs a destination with pixels, of 32 bits a pixel and of the source's size;
// otherwise nothing changes and the answer is false.
// Colour: a source without pixels makes every byte 255; 24 and 8 bits set blue, green
// and red (alpha kept); 32 bits copy all four bytes; other depths change nothing.
bool CopyColour(ISurface* destination, ISurface* source);
// Alpha from the source's alpha, else from its first colour byte, else 255.
bool CopyAlpha(ISurface* destination, ISurface* source);
// 255 minus: the blue byte of a 32-bit source with pixels (even one with alpha), else
// its alpha, else its first colour byte; a source with neither gives 0.
bool CopyInvertedAlpha(ISurface* destination, ISurface* source);
// False for a destination that is not 32 bits a pixel.
bool FillAlpha(ISurface* destination, uint8_t value);

// New surfaces (count 1, the caller's) or null; the inputs keep their references.
// Colour from `colour`, alpha from the alpha map; sizes that differ are reported.
ISurface* CombineAlphaMap(ISurface* alphaMap, ISurfaceFactory* factory, ISurface* colour);
ISurface* CombineAlphaMap(ISurface* alphaMap, CResourceManager& manager, ISurface* colour);
// A normal map whose alpha holds the inverted height image; sizes must agree.
ISurface* CombineNormalPair(ISurface* height, ISurfaceFactory* factory, ISurface* normal);
ISurface* CombineNormalPair(ISurface* height, CResourceManager& manager, ISurface* normal);
// A normal map whose alpha is its own inverted alpha rule, or 0 without alpha.
ISurface* MakeNormalSurface(ISurface* source, ISurfaceFactory* factory);
ISurface* MakeNormalSurface(ISurface* source, CResourceManager& manager);

// Sides the box reduction takes: its sums stay exact in 64 bits.
inline constexpr int32_t kMaxBoxReduceSide = 1 << 16;

// side >> shift, at least 1; the side itself for a shift of 0 or less. Any shift is
// allowed (a resolution level comes from a script).
int32_t ReducedSide(int32_t side, int64_t shift);

// Area-weighted average of the source over each destination pixel, exact in integers:
// destination pixel (x, y) covers source columns x*W/w to (x+1)*W/w and rows likewise,
// each overlapping source pixel weighs by its overlap area, and the sums of the four
// bytes divided by W*H are truncated. Both surfaces 32 bits with pixels, sides 1 to
// kMaxBoxReduceSide; otherwise false with nothing written.
bool BoxReduce(ISurface* destination, ISurface* source);

// The reduced copy of a texture: a 32-bit surface without alpha plane, each side
// reduced by the shift, box-reduced from `full` when it has pixels (left as made when
// it has none). Null for a shift of 0 or less, a side outside 1 to kMaxBoxReduceSide
// (refused before anything is allocated), a source with pixels that is not 32 bits,
// or when the factory gives nothing.
ISurface* MakeReducedSurface(ISurface* full, int64_t shift, ISurfaceFactory* factory);

}  // namespace harroengine
