// What the image readers share: the size limits, surfaces that are checked before a
// single pixel is written, and the JPEG step that the JPEG and QZJ readers both use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/interface.h"
#include "common/surface.h"
#include "formats/cg/cg_readers.h"
#include "platform/end_signal.h"

namespace decodecg {

// Sides of 1 and more, within the readers' limits. Taking 64-bit values lets the
// callers pass any file field unconverted.
inline bool ImageSidesAllowed(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

// Whether a reader should give up at row `y`: the game is ending, and a picture of
// thousands of rows (seconds of decoding) must not hold its end back. Looked at every
// 64 rows.
inline bool GiveUpForTheEnd(int64_t y) {
  return (y & 63) == 0 && platform::Ending();
}

struct Releaser {
  void operator()(IInterface* object) const { object->Release(); }
};
using SurfaceHolder = std::unique_ptr<ISurface, Releaser>;

enum class SurfaceKind { kColour, kColourAlpha, kAlphaOnly };

// A surface from `factory`, or null. A surface of any other shape than asked for
// (a factory is an interface; nothing else guarantees it) is released and refused,
// so the readers may write width x height pixels row by row without further checks.
inline SurfaceHolder CreateImageSurface(ISurfaceFactory* factory, SurfaceKind kind, int32_t width,
                                        int32_t height) {
  if (factory == nullptr || !ImageSidesAllowed(width, height)) return nullptr;
  ISurface* raw = nullptr;
  switch (kind) {
    case SurfaceKind::kColour:
      raw = factory->CreatePixelOnly(width, height, 32);
      break;
    case SurfaceKind::kColourAlpha:
      raw = factory->CreateWithAlpha(width, height, 32);
      break;
    case SurfaceKind::kAlphaOnly:
      raw = factory->CreateAlphaOnly(width, height);
      break;
  }
  SurfaceHolder surface(raw);
  if (surface == nullptr || surface->GetWidth() != width || surface->GetHeight() != height ||
      surface->GetBitsPerPixel() != 32 || surface->GetPitch() < 4 * width ||
      surface->GetPixelAddress(0, 0) == nullptr) {
    return nullptr;
  }
  return surface;
}

// Decodes a JPEG stream into a new colour-only surface of the locked factory, alpha
// 255; null on any failure. With both wanted sides above 0 the stream must be of
// exactly that size.
ISurface* DecodeJPEGToSurface(const uint8_t* data, size_t size, int32_t wantedWidth,
                              int32_t wantedHeight, ISurfaceFactory* lockedFactory);

}  // namespace decodecg
