// The CG decoder component: recognises an image in memory and decodes it.
#pragma once

#include <cstdint>

#include "common/interface.h"
#include "formats/cg/cg_surface.h"

class IDecodeCG : public IInterface {
 public:
  // A new ICGSurface (count 1, the caller's) or null, and then common::LastRefusal
  // says why.
  virtual ICGSurface* Decode(const uint8_t* data, int32_t size) = 0;
  // 0 PM, 1 BMP, 2 QNT, 3 JPEG (JFIF), 4 QZJ, 5 PNG, 6 TGA; -1 not recognised.
  virtual int32_t GetFormat(const uint8_t* data, int32_t size) = 0;

 protected:
  ~IDecodeCG() = default;
};

class IDecodeCG2 : public IDecodeCG {
 protected:
  ~IDecodeCG2() = default;
};

namespace decodecg {

enum CGFormat : int32_t {
  kFormatPM = 0,
  kFormatBMP = 1,
  kFormatQNT = 2,
  kFormatJPEG = 3,
  kFormatQZJ = 4,
  kFormatPNG = 5,
  kFormatTGA = 6,
  kFormatUnknown = -1,
};

inline constexpr common::GUID kDecodeCGGuid =
    common::MakeGuid("{49DFC85D-8828-4A86-958C-4A6B37DF1FE9}");
inline constexpr common::GUID kDecodeCG2Guid =
    common::MakeGuid("{B69DA3CA-91BD-42F2-95FD-775D66B5CBAF}");

// "PM", "BMP", … for a CGFormat; "unknown" for any other number.
const char* FormatName(int32_t format);

// Component functions. The factories are the graphics back end's plain and locked
// surface factories; the decoder keeps them until it is destroyed.
bool CreateDecodeCG(ISurfaceFactory* plainFactory, ISurfaceFactory* lockedFactory);
void DestroyDecodeCG();
// The global decoder with a reference added for one of the two GUIDs; else null.
IDecodeCG2* QueryDecodeCG(const common::GUID& guid);

}  // namespace decodecg
