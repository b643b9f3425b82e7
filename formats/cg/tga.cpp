// TGA reader: uncompressed (type 2) and run-length (type 10) true colour, 24 or 32
// bits, the first stored row at the bottom.
#include <cstring>
#include <span>

#include <string>

#include "common/file_image.h"
#include "formats/cg/cg_readers.h"
#include "formats/cg/reader_util.h"

namespace decodecg {

namespace {

constexpr uint8_t kTypeTrueColour = 2;
constexpr uint8_t kTypeRunLength = 10;

void PutPixel(uint8_t* to, const uint8_t* from, int32_t bytesPerPixel) {
  if (bytesPerPixel == 4) {
    std::memcpy(to, from, 4);
  } else {
    std::memcpy(to, from, 3);
    to[3] = 255;
  }
}

// Walks the surface in the file's pixel order: each row left to right, rows from the
// bottom up.
class CPixelWalk {
 public:
  CPixelWalk(ISurface* surface, int32_t width, int32_t height)
      : surface_(surface), width_(width), y_(height - 1), row_(surface->GetPixelAddress(0, y_)) {}

  bool Done() const { return y_ < 0; }

  void Put(const uint8_t* from, int32_t bytesPerPixel) {
    PutPixel(row_ + 4 * x_, from, bytesPerPixel);
    if (++x_ == width_) {
      x_ = 0;
      if (--y_ >= 0) row_ = surface_->GetPixelAddress(0, y_);
    }
  }

 private:
  ISurface* surface_;
  int32_t width_;
  int32_t x_ = 0;
  int32_t y_;
  uint8_t* row_;
};

bool ReadRunLength(common::FileImageCursor& in, int32_t bytesPerPixel, CPixelWalk& walk) {
  const auto pixelBytes = static_cast<size_t>(bytesPerPixel);
  while (!walk.Done()) {
    uint8_t packet = 0;
    if (!in.ReadByte(packet)) return common::Refuse("TGA: the packets end before the last pixel");
    int32_t count = (packet & 0x7F) + 1;
    std::span<const uint8_t> value;
    if ((packet & 0x80) != 0) {
      if (!in.ReadSpan(pixelBytes, value))
        return common::Refuse("TGA: a run value ends past the file");
      // A packet that runs past the row end (allowed before TGA 2.0) goes on in the
      // next row; past the last pixel it is cut.
      while (count-- > 0 && !walk.Done()) walk.Put(value.data(), bytesPerPixel);
    } else {
      while (count-- > 0 && !walk.Done()) {
        if (!in.ReadSpan(pixelBytes, value))
          return common::Refuse("TGA: raw pixels end past the file");
        walk.Put(value.data(), bytesPerPixel);
      }
    }
  }
  return true;
}

}  // namespace

bool ReadTGA(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context) {
  if (data == nullptr || size < 0) return common::Refuse("TGA: no data");
  auto in = common::FileImageCursor::Over(data, static_cast<size_t>(size));
  // The 18-byte header. Neither the ID length nor the colour map nor the image
  // descriptor is read: the pixels always start right after the header and always
  // run bottom-up.
  uint8_t type = 0, depth = 0;
  int16_t widthField = 0, heightField = 0;
  if (!in.Skip(2) || !in.ReadByte(type) || !in.Skip(9) || !in.ReadInt16(widthField) ||
      !in.ReadInt16(heightField) || !in.ReadByte(depth) || !in.Skip(1)) {
    return common::Refuse("TGA: the header ends past the file");
  }
  const int32_t width = static_cast<uint16_t>(widthField);
  const int32_t height = static_cast<uint16_t>(heightField);
  if (type != kTypeTrueColour && type != kTypeRunLength)
    return common::Refuse("TGA: type not 2 or 10");
  if (depth != 24 && depth != 32) return common::Refuse("TGA: bits per pixel not 24 or 32");
  if (!ImageSidesAllowed(width, height)) return common::Refuse("TGA: width or height out of range");
  const int32_t bytesPerPixel = depth / 8;
  std::span<const uint8_t> raw;
  if (type == kTypeTrueColour &&
      !in.ReadSpan(static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel, raw)) {
    return common::Refuse("TGA: pixel data ends past the file");
  }
  // A run packet gives at most 128 pixels from one byte and a pixel value, so the
  // packets bound the picture before it is made.
  const uint64_t packetBytes = in.Remaining();
  if (type == kTypeRunLength &&
      int64_t{width} * height > static_cast<int64_t>(packetBytes / (1 + bytesPerPixel) + 1) * 128) {
    return common::Refuse("TGA: " + std::to_string(packetBytes) + " bytes of packets cannot hold " +
                          std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }

  SurfaceHolder surface = CreateImageSurface(
      context.factory, depth == 32 ? SurfaceKind::kColourAlpha : SurfaceKind::kColour, width,
      height);
  if (surface == nullptr) return common::Refuse("TGA: the surface cannot be created");

  CPixelWalk walk(surface.get(), width, height);
  if (type == kTypeTrueColour) {
    for (const uint8_t* from = raw.data(); !walk.Done(); from += bytesPerPixel) {
      walk.Put(from, bytesPerPixel);
    }
  } else if (!ReadRunLength(in, bytesPerPixel, walk)) {
    return false;
  }
  out.SetInner(surface.release());
  return true;
}

}  // namespace decodecg
