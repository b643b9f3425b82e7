// BMP reader: the Windows bitmap with an information header of 40 bytes or more
// (V4 and V5 headers read like the 40-byte one), 8, 24 or 32 bits per pixel,
// uncompressed (or in 32-bit bit fields laid out the same), rows bottom-up or
// top-down.
#include <cstring>
#include <iterator>
#include <span>
#include <string>

#include "common/file_image.h"
#include "formats/cg/cg_readers.h"
#include "formats/cg/reader_util.h"

namespace decodecg {

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kCompressionNone = 0;       // BI_RGB
constexpr uint32_t kCompressionBitFields = 3;  // BI_BITFIELDS

// What the refusal of a compression calls it.
std::string CompressionName(uint32_t compression) {
  static const char* const kNames[] = {
      "none", "RLE8", "RLE4", "bit fields", "JPEG", "PNG", "alpha bit fields"};
  const std::string number = std::to_string(compression);
  return compression < std::size(kNames) ? number + " (" + kNames[compression] + ")" : number;
}

// 32-bit bit fields of red 0xFF0000, green 0xFF00 and blue 0xFF lay their bytes out
// exactly as uncompressed 32-bit rows do; the alpha mask does not matter, the
// fourth byte is not read. The masks follow a 40-byte header and end a longer one,
// so they are at the same place in both.
bool StandardBitFields(common::FileImageCursor file) {
  int32_t red = 0, green = 0, blue = 0;
  return file.Skip(kFileHeaderBytes + kInfoHeaderBytes) && file.ReadInt32(red) &&
         file.ReadInt32(green) && file.ReadInt32(blue) && red == 0x00FF0000 &&
         green == 0x0000FF00 && blue == 0x000000FF;
}

}  // namespace

bool ReadBMP(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context) {
  if (data == nullptr || size < 0) return common::Refuse("BMP: no data");
  const auto file = common::FileImageCursor::Over(data, static_cast<size_t>(size));
  // The 14-byte file header and the first 40 bytes of the information header, whose
  // fields every later version keeps.
  auto in = file;
  uint32_t pixelOffset = 0, headerSize = 0, compression = 0;
  int32_t width = 0, height = 0, coloursUsed = 0;
  int16_t bitsField = 0;
  if (!in.Skip(10) || !in.ReadUInt32(pixelOffset) || !in.ReadUInt32(headerSize) ||
      !in.ReadInt32(width) || !in.ReadInt32(height) || !in.Skip(2) || !in.ReadInt16(bitsField) ||
      !in.ReadUInt32(compression) || !in.Skip(12) || !in.ReadInt32(coloursUsed) || !in.Skip(4)) {
    return common::Refuse("BMP: the headers end past the file");
  }
  // The 12-byte OS/2 header has 16-bit sides: another layout.
  if (headerSize < kInfoHeaderBytes) {
    return common::Refuse("BMP: an information header of " + std::to_string(headerSize) +
                          " bytes is not read");
  }
  const int32_t bits = static_cast<uint16_t>(bitsField);
  if (bits != 8 && bits != 24 && bits != 32)
    return common::Refuse("BMP: bits per pixel not 8, 24 or 32");
  // Bit fields after a 40-byte header take 12 bytes of their own.
  uint64_t headersEnd = kFileHeaderBytes + uint64_t{headerSize};
  if (compression == kCompressionBitFields && bits == 32 && StandardBitFields(file)) {
    if (headerSize == kInfoHeaderBytes) headersEnd += 12;
  } else if (compression != kCompressionNone) {
    return common::Refuse("BMP: compression " + CompressionName(compression) + " at " +
                          std::to_string(bits) + " bits is not read");
  }
  if (headersEnd > file.Remaining()) return common::Refuse("BMP: the headers end past the file");

  // A negative height stores the rows top-down.
  const bool topDown = height < 0;
  const int64_t rows = topDown ? -int64_t{height} : height;
  if (!ImageSidesAllowed(width, rows)) return common::Refuse("BMP: width or height out of range");

  if (bits == 8) {
    // The palette is not used (an 8-bit bitmap is an alpha map), but it must lie
    // between the headers and the pixels.
    int64_t colours = coloursUsed;
    if (colours == 0) colours = 256;
    if (colours < 0) return common::Refuse("BMP: negative palette size");
    const uint64_t paletteEnd = headersEnd + 4 * static_cast<uint64_t>(colours);
    if (paletteEnd > file.Remaining()) return common::Refuse("BMP: the palette ends past the file");
    if (paletteEnd > pixelOffset) {
      return common::Refuse("BMP: the palette ends past the pixel data's start");
    }
  }
  if (pixelOffset < headersEnd) return common::Refuse("BMP: the pixel data starts in the headers");
  const size_t bytesPerPixel = static_cast<size_t>(bits / 8);
  const size_t rowBytes = bytesPerPixel * static_cast<size_t>(width);
  const size_t fileRow = (rowBytes + 3) & ~size_t{3};
  // Every row must lie inside the data; the last one may lack its padding.
  common::FileImageCursor pixels = file;
  if (!pixels.Skip(pixelOffset) ||
      !pixels.Sub(fileRow * static_cast<size_t>(rows - 1) + rowBytes, pixels)) {
    return common::Refuse("BMP: pixel data ends past the file");
  }

  const SurfaceKind kind = bits == 8    ? SurfaceKind::kAlphaOnly
                           : bits == 24 ? SurfaceKind::kColour
                                        : SurfaceKind::kColourAlpha;
  SurfaceHolder surface =
      CreateImageSurface(context.factory, kind, width, static_cast<int32_t>(rows));
  if (surface == nullptr) return common::Refuse("BMP: the surface cannot be created");

  const auto last = static_cast<int32_t>(rows - 1);
  for (int32_t stored = 0; stored <= last; ++stored) {
    if (GiveUpForTheEnd(stored)) return common::Refuse("BMP: the game is ending");
    std::span<const uint8_t> row;
    if (!pixels.ReadSpan(rowBytes, row) || (stored < last && !pixels.Skip(fileRow - rowBytes))) {
      return common::Refuse("BMP: pixel data ends past the file");
    }
    const uint8_t* from = row.data();
    uint8_t* to = surface->GetPixelAddress(0, topDown ? stored : last - stored);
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
