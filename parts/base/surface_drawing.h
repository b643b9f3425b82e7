// Painting into the surface of a sprite a content owns: fills, blends, pastes,
// colour filters and one-pixel lines, each clipped to the surface first. Main thread
// only.
#pragma once

#include <cstdint>

#include "common/surface.h"
#include "parts/base/sprite_handle.h"

namespace partsengine {

// The clipping rules on a width x height surface. Rectangles may have a negative
// width or height (extending left or up).
namespace SurfaceClip {
// Cut to 0..width by 0..height; the right and bottom edges are summed in 64 bits, so
// no rectangle wraps round.
void ClipRect(int32_t width, int32_t height, int32_t& x, int32_t& y, int32_t& w, int32_t& h);
// Outside the surface or empty (after normalising to a positive size).
bool IsRectRejected(int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h);
// Kept within 0..width and 0..height (one past the last pixel on purpose: the line
// clip moves such an end back and keeps the slope it then has).
void ClampPoint(int32_t width, int32_t height, int32_t& x, int32_t& y);
// Cut to 0..width-1 by 0..height-1; false when nothing of the line is left.
bool ClipLine(int32_t width, int32_t height, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
}  // namespace SurfaceClip

// Every operation answers false when the handle cannot make sprites, has no sprite,
// needs the graphics library and has none, or when nothing is left after clipping.
class SurfaceDrawing {
 public:
  // Both borrowed for the drawing's lifetime.
  SurfaceDrawing(SpriteHandle& sprite, const SpriteHandleContext& context)
      : sprite_(sprite), context_(context) {}

  bool FillRGB(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g, int32_t b);
  bool FillAlpha(int32_t x, int32_t y, int32_t w, int32_t h, int32_t alpha);
  bool BlendColor(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g, int32_t b,
                  int32_t rate);
  bool FillRGBA(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g, int32_t b,
                int32_t alpha);
  // The source is read from its (0, 0), also when the destination is cut on the left
  // or top; the size is also kept within the source.
  bool BlendSurface(int32_t x, int32_t y, ISurface* source, int32_t w, int32_t h);
  bool CopySurface(int32_t x, int32_t y, ISurface* source, int32_t w, int32_t h);
  // (306 R + 601 G + 117 B) >> 10 into all three; alpha kept.
  bool GrayFilter(int32_t x, int32_t y, int32_t w, int32_t h);
  bool AddFilter(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g, int32_t b);
  bool MulFilter(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g, int32_t b);
  bool DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r, int32_t g, int32_t b);
  // False on a surface without alpha.
  bool DrawLineAlpha(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t alpha);

 private:
  struct Target {
    ISurface* surface = nullptr;
    IGraph* graph = nullptr;
    int32_t width = 0;
    int32_t height = 0;
  };
  // The writable surface and its size; false without one (or without IGraph when
  // `needsGraph`).
  bool Open(bool needsGraph, Target& target);
  // Opens and clips; false when the rectangle is rejected.
  bool OpenRect(bool needsGraph, Target& target, int32_t& x, int32_t& y, int32_t& w, int32_t& h);
  bool Paste(int32_t x, int32_t y, ISurface* source, int32_t w, int32_t h, bool blend);
  bool Filter(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g, int32_t b,
              bool add);
  // Writes bytes [first, first + count) of each pixel of the line.
  bool Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const uint8_t value[4], int first,
            int count, bool needsAlpha);

  SpriteHandle& sprite_;
  const SpriteHandleContext& context_;
};

}  // namespace partsengine
