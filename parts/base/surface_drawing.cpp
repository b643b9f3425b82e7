/*
 * Draws on the surface of one sprite: fills, pastes, filters and lines. Each operation first goes
 * through Open, which fetches a writable surface and its size, and the rectangle operations add
 * clipping in OpenRect. Fills, blends and copies are then left to the graphics library, while the
 * grey filter and lines write pixel bytes themselves. An operation answers false when it has no
 * target or nothing of its shape is left to draw.
 */
#include "parts/base/surface_drawing.h"

#include <algorithm>
#include <cstdlib>

namespace partsengine {
namespace {

int32_t Clamp255(int32_t value) {
  return std::clamp(value, 0, 255);
}

}  // namespace

namespace SurfaceClip {

// Also accepts negative sizes: x 10 with w -4 covers 6 to 10 and becomes x 6, w 4. On a width of
// 100, x -5 with w 20 becomes x 0, w 15, and x 120 with w 10 becomes x 100, w 0, an empty
// rectangle for IsRectRejected to refuse. The sums are taken in 64 bits because x + w can pass the
// 32-bit range.
void ClipRect(int32_t width, int32_t height, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
  const int64_t left = std::min<int64_t>(x, int64_t{x} + w);
  const int64_t right = std::max<int64_t>(x, int64_t{x} + w);
  const int64_t top = std::min<int64_t>(y, int64_t{y} + h);
  const int64_t bottom = std::max<int64_t>(y, int64_t{y} + h);
  const int64_t cx = std::min<int64_t>(std::max<int64_t>(left, 0), width);
  const int64_t cy = std::min<int64_t>(std::max<int64_t>(top, 0), height);
  x = static_cast<int32_t>(cx);
  y = static_cast<int32_t>(cy);
  w = static_cast<int32_t>(std::min<int64_t>(width, std::max<int64_t>(right, 0)) - cx);
  h = static_cast<int32_t>(std::min<int64_t>(height, std::max<int64_t>(bottom, 0)) - cy);
}

// Refuses a rectangle that is empty or sticks out on any side. After ClipRect only the empty case
// can remain.
bool IsRectRejected(int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h) {
  const int64_t left = std::min<int64_t>(x, int64_t{x} + w);
  const int64_t right = std::max<int64_t>(x, int64_t{x} + w);
  const int64_t top = std::min<int64_t>(y, int64_t{y} + h);
  const int64_t bottom = std::max<int64_t>(y, int64_t{y} + h);
  return left < 0 || top < 0 || right > width || bottom > height || left == right || top == bottom;
}

// The upper bound is width itself, one past the last column, so a point can still lie just
// outside; ClipLine deals with that.
void ClampPoint(int32_t width, int32_t height, int32_t& x, int32_t& y) {
  x = std::max(0, std::min(width, x));
  y = std::max(0, std::min(height, y));
}

namespace {

// One axis of the line clip: a is the clipped coordinate, b the other one. The
// products are taken in 64 bits; the results are those of 32-bit arithmetic
// wherever that does not overflow.
void ClipAxis(int32_t limit, int32_t& a1, int32_t& b1, int32_t& a2, int32_t& b2) {
  // The line does not move along this axis, and the divisions below would divide by zero.
  if (a1 == a2) return;
  auto cut = [](int64_t v) { return static_cast<int32_t>(v); };
  // Moves an end below 0 to 0 and shifts b along the line. From (-10, 0) to (10, 20), b1 becomes 0
  // - 20 * -10 / 20 = 10, so the line now starts at (0, 10).
  if (a1 < 0) {
    b1 = cut(b1 - int64_t{b2 - b1} * a1 / (a2 - a1));
    a1 = 0;
  }
  if (a2 < 0 && a2 != a1) {
    b2 = cut(b1 - int64_t{b2 - b1} * a1 / (a2 - a1));
    a2 = 0;
  }
  // The far side cuts to limit - 1, the last valid position. With limit 100, from (110, 0) to (90,
  // 20), b1 becomes -11 * 20 / -20 + 0 = 11, so the line starts at (99, 11).
  if (a1 >= limit && a2 != a1) {
    b1 = cut(int64_t{limit - a1 - 1} * (b2 - b1) / (a2 - a1) + b1);
    a1 = limit - 1;
  }
  if (a2 >= limit && a2 != a1) {
    b2 = cut(int64_t{limit - a1 - 1} * (b2 - b1) / (a2 - a1) + b1);
    a2 = limit - 1;
  }
}

}  // namespace

bool ClipLine(int32_t width, int32_t height, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if ((x1 < 0 && x2 < 0) || (x1 >= width && x2 >= width) || (y1 < 0 && y2 < 0) ||
      (y1 >= height && y2 >= height)) {
    return false;
  }
  ClipAxis(width, x1, y1, x2, y2);
  ClipAxis(height, y1, x1, y2, x2);
  auto inside = [](int32_t v, int32_t limit) { return v >= 0 && v < limit; };
  // Catches lines that pass a corner without touching the surface. On 100 by 100, (-50, 10) to
  // (10, -50) survives the first test, but the cuts end with both x at -40, which is refused here.
  return inside(x1, width) && inside(x2, width) && inside(y1, height) && inside(y2, height);
}

}  // namespace SurfaceClip

// On success target holds a writable surface and a size valid for it; graph may still be null when
// needsGraph is false.
bool SurfaceDrawing::Open(bool needsGraph, Target& target) {
  if (context_.firstSpriteNumber == nullptr || !sprite_.HasSprite()) return false;
  target.graph = context_.graphics != nullptr ? *context_.graphics : nullptr;
  if (needsGraph && target.graph == nullptr) return false;
  if (!SpriteEngineBridge::GetSpriteSize(sprite_.Number(), &target.width, &target.height)) {
    return false;
  }
  target.surface = sprite_.GetSurfaceForWrite();
  if (target.surface == nullptr) return false;
  // The record's size follows its surface; the smaller keeps every write inside.
  target.width = std::min(target.width, target.surface->GetWidth());
  target.height = std::min(target.height, target.surface->GetHeight());
  return true;
}

// Changes the caller's x, y, w and h in place, so the drawing code after it works with the clipped
// values.
bool SurfaceDrawing::OpenRect(bool needsGraph, Target& target, int32_t& x, int32_t& y, int32_t& w,
                              int32_t& h) {
  if (!Open(needsGraph, target)) return false;
  SurfaceClip::ClipRect(target.width, target.height, x, y, w, h);
  return !SurfaceClip::IsRectRejected(target.width, target.height, x, y, w, h);
}

bool SurfaceDrawing::FillRGB(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g,
                             int32_t b) {
  Target t;
  if (!OpenRect(true, t, x, y, w, h)) return false;
  t.graph->FillRGB(t.surface, x, y, w, h, Clamp255(r), Clamp255(g), Clamp255(b));
  return true;
}

bool SurfaceDrawing::FillAlpha(int32_t x, int32_t y, int32_t w, int32_t h, int32_t alpha) {
  Target t;
  if (!OpenRect(true, t, x, y, w, h)) return false;
  // The alpha goes to the library as given, whereas FillRGBA clamps its alpha to 0..255 first.
  t.graph->FillAlpha(t.surface, x, y, w, h, alpha);
  return true;
}

bool SurfaceDrawing::BlendColor(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g,
                                int32_t b, int32_t rate) {
  Target t;
  if (!OpenRect(true, t, x, y, w, h)) return false;
  t.graph->BlendColorRate(t.surface, x, y, w, h, Clamp255(r), Clamp255(g), Clamp255(b), rate);
  return true;
}

bool SurfaceDrawing::FillRGBA(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g,
                              int32_t b, int32_t alpha) {
  Target t;
  if (!OpenRect(true, t, x, y, w, h)) return false;
  t.graph->FillRGBA(t.surface, x, y, w, h, Clamp255(r), Clamp255(g), Clamp255(b), Clamp255(alpha));
  return true;
}

bool SurfaceDrawing::Paste(int32_t x, int32_t y, ISurface* source, int32_t w, int32_t h,
                           bool blend) {
  Target t;
  if (source == nullptr || !OpenRect(true, t, x, y, w, h)) return false;
  // Read from the source's (0, 0): never past its own edges.
  w = std::min(w, source->GetWidth());
  h = std::min(h, source->GetHeight());
  // The rectangle is non-empty after OpenRect, but a source without width or height can still
  // bring it to zero.
  if (w <= 0 || h <= 0) return false;
  if (blend) {
    t.graph->BlendRGBBySrcAlpha(t.surface, x, y, source, 0, 0, w, h);
  } else {
    t.graph->CopyRGBA(t.surface, x, y, source, 0, 0, w, h);
  }
  return true;
}

bool SurfaceDrawing::BlendSurface(int32_t x, int32_t y, ISurface* source, int32_t w, int32_t h) {
  return Paste(x, y, source, w, h, true);
}

bool SurfaceDrawing::CopySurface(int32_t x, int32_t y, ISurface* source, int32_t w, int32_t h) {
  return Paste(x, y, source, w, h, false);
}

bool SurfaceDrawing::GrayFilter(int32_t x, int32_t y, int32_t w, int32_t h) {
  Target t;
  if (!OpenRect(false, t, x, y, w, h)) return false;
  for (int32_t row = y; row < y + h; ++row) {
    uint8_t* p = t.surface->GetPixelAddress(x, row);
    for (int32_t i = 0; i < w; ++i, p += 4) {
      // The weights add up to 1024, so the shift by 10 divides by their sum and white stays 255.
      // Pure red gives 306 * 255 >> 10 = 76. Bytes lie in the order blue, green, red; the fourth
      // is left alone, and each pixel must be four bytes wide.
      const uint8_t grey = static_cast<uint8_t>((306 * p[2] + 601 * p[1] + 117 * p[0]) >> 10);
      p[0] = p[1] = p[2] = grey;
    }
  }
  return true;
}

bool SurfaceDrawing::Filter(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g,
                            int32_t b, bool add) {
  Target t;
  if (!OpenRect(true, t, x, y, w, h)) return false;
  // The colour surface is as large as the whole target, so the same x, y, w and h fit both sides
  // of the operation.
  SpriteHandle colour(context_);
  if (!colour.CreatePixelOnly(t.width, t.height)) return false;
  ISurface* source = colour.GetSurfaceForWrite();
  bool done = false;
  if (source != nullptr) {
    t.graph->FillRGB(source, 0, 0, t.width, t.height, Clamp255(r), Clamp255(g), Clamp255(b));
    // Taken again: making the colour sprite may have moved the table.
    ISurface* destination = sprite_.GetSurfaceForWrite();
    if (destination != nullptr) {
      if (add) {
        t.graph->AddRGB(destination, x, y, source, x, y, w, h);
      } else {
        t.graph->MultiplyRGB(destination, x, y, source, x, y, w, h);
      }
      done = true;
    }
  }
  // Needed on the failure path too: the handle has no destructor that removes its sprite, so the
  // temporary one would stay in the table.
  colour.Delete();
  return done;
}

bool SurfaceDrawing::AddFilter(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g,
                               int32_t b) {
  return Filter(x, y, w, h, r, g, b, true);
}

bool SurfaceDrawing::MulFilter(int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g,
                               int32_t b) {
  return Filter(x, y, w, h, r, g, b, false);
}

// first and count choose the bytes of each pixel to write: 0 and 3 for colour, 3 and 1 for alpha.
// The other bytes keep their values.
bool SurfaceDrawing::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const uint8_t value[4],
                          int first, int count, bool needsAlpha) {
  Target t;
  if (!Open(false, t)) return false;
  if (needsAlpha && !t.surface->HasAlpha()) return false;
  SurfaceClip::ClampPoint(t.width, t.height, x1, y1);
  SurfaceClip::ClampPoint(t.width, t.height, x2, y2);
  if (!SurfaceClip::ClipLine(t.width, t.height, x1, y1, x2, y2)) return false;
  auto put = [&](int32_t px, int32_t py) {
    if (px < 0 || py < 0 || px >= t.width || py >= t.height) return;
    uint8_t* p = t.surface->GetPixelAddress(px, py);
    for (int i = first; i < first + count; ++i) p[i] = value[i];
  };
  if (y1 == y2) {
    for (int32_t px = std::min(x1, x2); px <= std::max(x1, x2); ++px) put(px, y1);
  } else if (x1 == x2) {
    for (int32_t py = std::min(y1, y2); py <= std::max(y1, y2); ++py) put(x1, py);
  } else if (std::abs(y2 - y1) < std::abs(x2 - x1)) {
    // Slope in 1/256 pixel per column. From (0, 0) to (10, 4) it is 4 * 256 / 10 = 102, so column
    // 5 has fy 510 and draws row 510 >> 8 = 1. Swapping the ends afterwards is fine, since both
    // differences change sign and the slope stays the same.
    const int32_t step = (y2 - y1) * 256 / (x2 - x1);
    if (x2 < x1) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    int32_t fy = y1 * 256;
    for (int32_t px = x1; px <= x2; ++px, fy += step) put(px, fy >> 8);
  } else {
    // Steep and exactly diagonal lines advance by row instead, which leaves no gaps between rows.
    // y1 and y2 differ here, as the horizontal case was taken above.
    const int32_t step = (x2 - x1) * 256 / (y2 - y1);
    if (y2 < y1) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    int32_t fx = x1 * 256;
    for (int32_t py = y1; py <= y2; ++py, fx += step) put(fx >> 8, py);
  }
  return true;
}

bool SurfaceDrawing::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r, int32_t g,
                              int32_t b) {
  // Stored in the pixel's byte order, blue first. The closing 0 is never written, because count is
  // 3.
  const uint8_t value[4] = {static_cast<uint8_t>(Clamp255(b)), static_cast<uint8_t>(Clamp255(g)),
                            static_cast<uint8_t>(Clamp255(r)), 0};
  return Line(x1, y1, x2, y2, value, 0, 3, false);
}

bool SurfaceDrawing::DrawLineAlpha(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t alpha) {
  const uint8_t value[4] = {0, 0, 0, static_cast<uint8_t>(Clamp255(alpha))};
  // Needs an alpha plane; without one Line answers false before it draws anything.
  return Line(x1, y1, x2, y2, value, 3, 1, true);
}

}  // namespace partsengine
