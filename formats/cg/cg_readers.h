// The seven image readers behind the CG decoder. Each reads `size` bytes at `data`
// through the bounded cursor (never outside them), creates the inner surface with the
// given factory, stores it in `out`, fills it, sets the offsets where its format has
// them, and answers whether the image decoded. Sizes are checked before anything is
// allocated. A refusal says why through common::Refuse.
#pragma once

#include <cstdint>

#include "common/surface.h"
#include "formats/cg/cg_surface.h"

class IDecodeCG;

namespace decodecg {

struct ReaderContext {
  ISurfaceFactory* factory = nullptr;        // the plain factory: single-owner surfaces
  ISurfaceFactory* lockedFactory = nullptr;  // JPEG colour comes from the locked one
  IDecodeCG* decoder = nullptr;              // QZJ decodes its mask image through it
};

bool ReadPM(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context);
bool ReadBMP(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context);
bool ReadQNT(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context);
bool ReadJPEG(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context);
bool ReadQZJ(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context);
bool ReadPNG(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context);
bool ReadTGA(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context);

// The largest picture any reader accepts: width * height * 4 and pitch * height stay
// far below 2^31.
inline constexpr int32_t kMaxImageSide = 16384;
inline constexpr int64_t kMaxImagePixels = int64_t{8192} * 8192;

}  // namespace decodecg
