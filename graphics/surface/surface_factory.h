// Heap surfaces and the two factories that make them: the plain factory's
// surfaces have one owner (AddRef counts nothing, Release destroys); the locked
// factory's are reference counted under their own lock and may be released on any
// thread.
#pragma once

#include <cstdint>

#include "common/interface.h"
#include "common/surface.h"
#include "common/threads.h"

namespace surfacefactory {

// Larger sides are refused, so that width * height * 4 and pitch * height stay far
// inside int32 arithmetic everywhere pixels are addressed.
inline constexpr int32_t kMaxSurfaceSide = 16384;

// A surface whose size a script or saved data gives (dash bars, construction steps,
// stretched CGs, GUI boxes, movie bitmaps) is refused past what one texture of the
// engine takes: 8192 a side, the widest texture of a Direct3D 9 class device (the
// device's stand-in answers the same), and 4096 x 4096 pixels in all, so that one such
// surface holds at most 64 MiB at 4 bytes a pixel where the factories alone would
// allow 1 GiB. Sprites made by size have a rule of their own (SpriteSizeAllowed).
inline constexpr int32_t kMaxRequestedSide = 8192;
inline constexpr int64_t kMaxRequestedPixels = int64_t{4096} * 4096;

// Sides of 1 and more within both limits; 64-bit so that products and sums of
// script values can be passed unconverted.
constexpr bool RequestedSizeAllowed(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxRequestedSide && height <= kMaxRequestedSide &&
         width * height <= kMaxRequestedPixels;
}

// A sprite the script makes by size may carry a 3D view, which a game makes at the
// view's own size and the graphics device draws up to 16384 pixels a side: its sides
// reach kMaxSurfaceSide, within the same pixels in all.
constexpr bool SpriteSizeAllowed(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide &&
         width * height <= kMaxRequestedPixels;
}

class CSurface final : public ISurface {
 public:
  explicit CSurface(bool locking);
  CSurface(const CSurface&) = delete;
  CSurface& operator=(const CSurface&) = delete;

  int32_t AddRef() override;
  int32_t Release() override;
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override;
  uint8_t* GetSecondPlaneAddress(int32_t x, int32_t y) override;
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  int32_t GetBitsPerPixel() override { return bitsPerPixel_; }
  int32_t GetPitch() override { return pitch_; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return hasPixel_; }
  bool HasAlpha() override { return hasAlpha_; }

  // Gives the surface its zero-filled pixels; false (nothing changed) for a side
  // below 1 or above kMaxSurfaceSide, or when memory runs out.
  bool Allocate(int32_t width, int32_t height, bool hasPixel, bool hasAlpha);

 private:
  ~CSurface();
  void Destroy();

  bool locking_;
  int32_t refCount_ = 1;
  common::CCriticalSection* lock_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t bitsPerPixel_ = 0;
  int32_t bytesPerPixel_ = 0;
  int32_t pitch_ = 0;
  bool hasPixel_ = false;
  bool hasAlpha_ = false;
  uint8_t* buffer_ = nullptr;
  int64_t bufferBytes_ = 0;
  uint8_t* pixels_ = nullptr;  // 8-byte aligned start inside buffer_
};

class CSurfaceFactory final : public ISurfaceFactory {
 public:
  explicit CSurfaceFactory(bool locking);
  ~CSurfaceFactory();
  CSurfaceFactory(const CSurfaceFactory&) = delete;
  CSurfaceFactory& operator=(const CSurfaceFactory&) = delete;

  // Counted, but the factory lives until DestroySurfaceFactories whatever the count.
  int32_t AddRef() override;
  int32_t Release() override;
  ISurface* CreateWithAlpha(int32_t width, int32_t height, int32_t bitsPerPixel) override;
  ISurface* CreatePixelOnly(int32_t width, int32_t height, int32_t bitsPerPixel) override;
  ISurface* CreateAlphaOnly(int32_t width, int32_t height) override;

 private:
  ISurface* Create(int32_t width, int32_t height, bool hasPixel, bool hasAlpha);

  bool locking_;
  int32_t refCount_ = 1;
  common::CCriticalSection* lock_ = nullptr;
};

// The bytes the heap surfaces of both factories hold together now.
int64_t LiveSurfaceBytes();

// For harnesses that bound a run's memory: sees the size of every surface asked of
// the factories before memory is taken, and a false answer refuses it as memory
// that cannot be had. Null (the default) watches nothing.
using SurfaceRequestWatch = bool (*)(int32_t width, int32_t height);
void SetSurfaceRequestWatchForTesting(SurfaceRequestWatch watch);

// Replaces both factories by new ones; false when memory runs out (none then exist).
bool CreateSurfaceFactories();
// Destroys the locked factory, then the plain one, whatever their counts. Surfaces
// already made stay valid: they do not refer back to their factory.
void DestroySurfaceFactories();
// The plain or the locked factory by identifier, without a reference; null for any
// other identifier or while the factories do not exist.
ISurfaceFactory* GetSurfaceFactory(const common::GUID& id);

}  // namespace surfacefactory
