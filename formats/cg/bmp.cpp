// BMP reader: the Windows bitmap with the 40-byte information header, 8, 24 or 32
// bits per pixel, bottom-up rows.
#include <cstring>

#include "formats/cg/cg_readers.h"
#include "formats/cg/reader_util.h"

namespace decodecg {

namespace {

// The 14-byte file header and the 40-byte information header; the pixel-data
// offset and the header size are not read: rows always follow these 54 bytes
// (and the palette of an 8-bit bitmap).
constexpr int32_t kHeadersSize = 54;
constexpr int32_t kWidthAt = 18;
constexpr int32_t kHeightAt = 22;
constexpr int32_t kBitsAt = 28;
constexpr int32_t kColoursUsedAt = 46;

}  // namespace

bool ReadBMP(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context) {
  if (data == nullptr || size < kHeadersSize) return false;
  const int32_t width = ReadI32LE(data + kWidthAt);
  const int32_t height = ReadI32LE(data + kHeightAt);  // negative: top-down, refused
  const int32_t bits = ReadU16LE(data + kBitsAt);
  if (bits != 8 && bits != 24 && bits != 32) return false;
  if (!ImageSidesAllowed(width, height)) return false;

  int64_t pixelsAt = kHeadersSize;
  if (bits == 8) {
    int64_t colours = ReadI32LE(data + kColoursUsedAt);
    if (colours == 0) colours = 256;
    if (colours < 0) return false;
    pixelsAt += 4 * colours;
  }
  const int64_t bytesPerPixel = bits / 8;
  const int64_t rowBytes = bytesPerPixel * width;
  const int64_t fileRow = (rowBytes + 3) & ~int64_t{3};
  // Every row must lie inside the data; the last one may lack its padding.
  if (pixelsAt + fileRow * (height - 1) + rowBytes > size) return false;

  const SurfaceKind kind = bits == 8    ? SurfaceKind::kAlphaOnly
                           : bits == 24 ? SurfaceKind::kColour
                                        : SurfaceKind::kColourAlpha;
  SurfaceHolder surface = CreateImageSurface(context.factory, kind, width, height);
  if (surface == nullptr) return false;

  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* from = data + pixelsAt + fileRow * (height - 1 - y);
    uint8_t* to = surface->GetPixelAddress(0, y);
    for (int32_t x = 0; x < width; ++x, to += 4, from += bytesPerPixel) {
      if (bits == 8) {
        // A white alpha map: the index is the alpha, the palette is not used.
        to[0] = to[1] = to[2] = 255;
        to[3] = from[0];
      } else {
        // A 32-bit bitmap's fourth byte is not alpha here: the image stays opaque.
        std::memcpy(to, from, 3);
        to[3] = 255;
      }
    }
  }
  out.SetInner(surface.release());
  return true;
}

}  // namespace decodecg
