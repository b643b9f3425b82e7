// The picture interfaces every subsystem shares. Pixels are 32-bit, bytes in memory
// order blue, green, red, alpha; row 0 on top; pixel (x, y) at the pixel start +
// 4x + y*pitch. The implementations live with the graphics back end; decoders and
// engines see only these interfaces.
#pragma once

#include <cstdint>

#include "common/interface.h"

class ISurface : public IInterface {
 public:
  // No range check: callers clip first.
  virtual uint8_t* GetPixelAddress(int32_t x, int32_t y) = 0;
  // A separate one-byte-per-pixel alpha plane; null on 32-bit surfaces, which keep
  // alpha in byte 3 of each pixel.
  virtual uint8_t* GetSecondPlaneAddress(int32_t x, int32_t y) = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual int32_t GetBitsPerPixel() = 0;
  virtual int32_t GetPitch() = 0;
  virtual int32_t GetSecondPlanePitch() = 0;
  virtual bool HasPixel() = 0;
  virtual bool HasAlpha() = 0;

 protected:
  ~ISurface() = default;
};

class ISurfaceFactory : public IInterface {
 public:
  // Each answers a new surface with reference count 1, owned by the caller, or null.
  virtual ISurface* CreateWithAlpha(int32_t width, int32_t height, int32_t bitsPerPixel) = 0;
  virtual ISurface* CreatePixelOnly(int32_t width, int32_t height, int32_t bitsPerPixel) = 0;
  virtual ISurface* CreateAlphaOnly(int32_t width, int32_t height) = 0;

 protected:
  ~ISurfaceFactory() = default;
};

namespace common {

// The plain factory (single-owner surfaces; the CG decoder's) and the locked one
// (reference-counted surfaces shared across threads).
inline constexpr GUID kPlainSurfaceFactoryGuid = MakeGuid("{D6433348-4DB3-11D4-BEB2-00C0F6B0E9BE}");
inline constexpr GUID kLockedSurfaceFactoryGuid =
    MakeGuid("{65C9F15F-260C-474E-8712-F6990745B61F}");
inline constexpr GUID kLockedSurfaceFactoryGuid2 =
    MakeGuid("{F27189F4-9CA4-40A3-BE22-A332E2F192F8}");

}  // namespace common
