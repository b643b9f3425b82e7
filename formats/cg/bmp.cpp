// BMP reader: the Windows bitmap with the 40-byte information header, 8, 24 or 32
// bits per pixel, bottom-up rows.
#include <cstring>
#include <span>

#include "common/file_image.h"
#include "formats/cg/cg_readers.h"
#include "formats/cg/reader_util.h"

namespace decodecg {

bool ReadBMP(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context) {
  if (data == nullptr || size < 0) return common::Refuse("BMP: no data");
  auto in = common::FileImageCursor::Over(data, static_cast<size_t>(size));
  // The 14-byte file header and the 40-byte information header. Neither the
  // pixel-data offset nor the header size is read: rows always follow these 54
  // bytes (and the palette of an 8-bit bitmap).
  int32_t width = 0, height = 0, coloursUsed = 0;
  int16_t bitsField = 0;
  if (!in.Skip(18) || !in.ReadInt32(width) || !in.ReadInt32(height) || !in.Skip(2) ||
      !in.ReadInt16(bitsField) || !in.Skip(16) || !in.ReadInt32(coloursUsed) || !in.Skip(4)) {
    return common::Refuse("BMP: the headers end past the file");
  }
  const int32_t bits = static_cast<uint16_t>(bitsField);
  if (bits != 8 && bits != 24 && bits != 32)
    return common::Refuse("BMP: bits per pixel not 8, 24 or 32");
  // A negative height (top-down rows) is refused here too.
  if (!ImageSidesAllowed(width, height)) return common::Refuse("BMP: width or height out of range");

  if (bits == 8) {
    // The palette is skipped: an 8-bit bitmap is an alpha map.
    int64_t colours = coloursUsed;
    if (colours == 0) colours = 256;
    if (colours < 0) return common::Refuse("BMP: negative palette size");
    if (!in.Skip(static_cast<size_t>(4 * colours))) {
      return common::Refuse("BMP: the palette ends past the file");
    }
  }
  const size_t bytesPerPixel = static_cast<size_t>(bits / 8);
  const size_t rowBytes = bytesPerPixel * static_cast<size_t>(width);
  const size_t fileRow = (rowBytes + 3) & ~size_t{3};
  // Every row must lie inside the data; the last one may lack its padding.
  common::FileImageCursor pixels;
  if (!in.Sub(fileRow * static_cast<size_t>(height - 1) + rowBytes, pixels)) {
    return common::Refuse("BMP: pixel data ends past the file");
  }

  const SurfaceKind kind = bits == 8    ? SurfaceKind::kAlphaOnly
                           : bits == 24 ? SurfaceKind::kColour
                                        : SurfaceKind::kColourAlpha;
  SurfaceHolder surface = CreateImageSurface(context.factory, kind, width, height);
  if (surface == nullptr) return common::Refuse("BMP: the surface cannot be created");

  for (int32_t y = height - 1; y >= 0; --y) {
    std::span<const uint8_t> row;
    if (!pixels.ReadSpan(rowBytes, row) || (y > 0 && !pixels.Skip(fileRow - rowBytes))) {
      return common::Refuse("BMP: pixel data ends past the file");
    }
    const uint8_t* from = row.data();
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
