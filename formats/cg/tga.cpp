// TGA reader: uncompressed (type 2) and run-length (type 10) true colour, 24 or 32
// bits, from any of the four corners the image descriptor names.
#include <algorithm>
#include <cstddef>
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
// Image descriptor bits.
constexpr uint8_t kOriginRight = 0x10;
constexpr uint8_t kOriginTop = 0x20;
constexpr uint8_t kInterleaved = 0xC0;

// Writes the file's pixels into the surface in the file's order: rows from the bottom
// up unless the origin is at the top, each row from the left unless the origin is at
// the right. Pixels go in a row's stretch at a time, and whether the game is ending is
// asked as a row begins (every 64 rows), never for each pixel.
class CPixelWalk {
 public:
  CPixelWalk(ISurface* surface, int32_t width, int32_t height, bool fromTop, bool fromRight,
             int32_t bytesPerPixel)
      : surface_(surface),
        width_(width),
        height_(height),
        fromTop_(fromTop),
        fromRight_(fromRight),
        bytesPerPixel_(bytesPerPixel),
        row_(RowStart()) {}

  bool Done() const { return done_ == height_; }
  // The pixels still to be written.
  int64_t Left() const { return int64_t{height_ - done_} * width_ - x_; }
  // The first row's ask, before a pixel is read.
  bool EndingAtStart() const { return GiveUpForTheEnd(0); }

  // `count` pixels from `from`, each `step` bytes after the last (0: one value repeated),
  // going on into the next rows; those past the last pixel are dropped. False once the
  // game is ending at the start of a row.
  bool Put(const uint8_t* from, size_t step, int64_t count) {
    while (count > 0 && done_ < height_) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, width_ - x_));
      if (bytesPerPixel_ == 4) {
        Copy<4>(from, step, n);
      } else {
        Copy<3>(from, step, n);
      }
      from += step * static_cast<size_t>(n);
      count -= n;
      x_ += n;
      if (x_ < width_) break;
      x_ = 0;
      if (++done_ == height_) break;
      if (GiveUpForTheEnd(done_)) return false;
      row_ = RowStart();
    }
    return true;
  }

 private:
  template <int kBytes>
  void Copy(const uint8_t* from, size_t step, int32_t n) {
    const ptrdiff_t toStep = fromRight_ ? -4 : 4;
    uint8_t* to = row_ + 4 * (fromRight_ ? width_ - 1 - x_ : x_);
    for (int32_t i = 0; i < n; ++i, to += toStep, from += step) {
      std::memcpy(to, from, kBytes);
      if constexpr (kBytes == 3) to[3] = 255;
    }
  }

  uint8_t* RowStart() const {
    return surface_->GetPixelAddress(0, fromTop_ ? done_ : height_ - 1 - done_);
  }

  ISurface* surface_;
  int32_t width_;
  int32_t height_;
  bool fromTop_;
  bool fromRight_;
  int32_t bytesPerPixel_;
  int32_t x_ = 0;
  int32_t done_ = 0;  // rows written
  uint8_t* row_;
};

bool ReadRunLength(common::FileImageCursor& in, int32_t bytesPerPixel, CPixelWalk& walk) {
  const auto pixelBytes = static_cast<size_t>(bytesPerPixel);
  while (!walk.Done()) {
    uint8_t packet = 0;
    if (!in.ReadByte(packet)) return common::Refuse("TGA: the packets end before the last pixel");
    const int64_t count = (packet & 0x7F) + 1;
    std::span<const uint8_t> values;
    bool going = true;
    if ((packet & 0x80) != 0) {
      if (!in.ReadSpan(pixelBytes, values))
        return common::Refuse("TGA: a run value ends past the file");
      // A packet that runs past the row end (allowed before TGA 2.0) goes on in the
      // next row; past the last pixel it is cut.
      going = walk.Put(values.data(), 0, count);
    } else {
      // Only the pixels used are read.
      const int64_t used = std::min(count, walk.Left());
      if (!in.ReadSpan(static_cast<size_t>(used) * pixelBytes, values))
        return common::Refuse("TGA: raw pixels end past the file");
      going = walk.Put(values.data(), pixelBytes, used);
    }
    if (!going) return common::Refuse("TGA: the game is ending");
  }
  return true;
}

}  // namespace

bool ReadTGA(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context) {
  if (data == nullptr || size < 0) return common::Refuse("TGA: no data");
  auto in = common::FileImageCursor::Over(data, static_cast<size_t>(size));
  // The 18-byte header, then the ID field and the colour map, both skipped: a true
  // colour image does not use its colour map.
  uint8_t idLength = 0, mapType = 0, type = 0, mapEntryBits = 0, depth = 0, descriptor = 0;
  int16_t mapLengthField = 0, widthField = 0, heightField = 0;
  if (!in.ReadByte(idLength) || !in.ReadByte(mapType) || !in.ReadByte(type) || !in.Skip(2) ||
      !in.ReadInt16(mapLengthField) || !in.ReadByte(mapEntryBits) || !in.Skip(4) ||
      !in.ReadInt16(widthField) || !in.ReadInt16(heightField) || !in.ReadByte(depth) ||
      !in.ReadByte(descriptor)) {
    return common::Refuse("TGA: the header ends past the file");
  }
  const int32_t width = static_cast<uint16_t>(widthField);
  const int32_t height = static_cast<uint16_t>(heightField);
  if (type != kTypeTrueColour && type != kTypeRunLength)
    return common::Refuse("TGA: type not 2 or 10");
  if (depth != 24 && depth != 32) return common::Refuse("TGA: bits per pixel not 24 or 32");
  if (!ImageSidesAllowed(width, height)) return common::Refuse("TGA: width or height out of range");
  if (mapType > 1) {
    return common::Refuse("TGA: colour map type " + std::to_string(mapType) + " is not read");
  }
  // Bits 6 and 7 interleave the rows (a TGA 1.0 option); bit 5 puts the origin at
  // the top, bit 4 at the right.
  if ((descriptor & kInterleaved) != 0) return common::Refuse("TGA: interleaved rows are not read");
  const size_t mapBytes = mapType == 0 ? 0
                                       : size_t{static_cast<uint16_t>(mapLengthField)} *
                                             ((size_t{mapEntryBits} + 7) / 8);
  if (!in.Skip(idLength)) return common::Refuse("TGA: the ID field ends past the file");
  if (!in.Skip(mapBytes)) return common::Refuse("TGA: the colour map ends past the file");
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

  CPixelWalk walk(surface.get(), width, height, (descriptor & kOriginTop) != 0,
                  (descriptor & kOriginRight) != 0, bytesPerPixel);
  if (walk.EndingAtStart()) return common::Refuse("TGA: the game is ending");
  if (type == kTypeTrueColour) {
    if (!walk.Put(raw.data(), static_cast<size_t>(bytesPerPixel), int64_t{width} * height))
      return common::Refuse("TGA: the game is ending");
  } else if (!ReadRunLength(in, bytesPerPixel, walk)) {
    return false;
  }
  out.SetInner(surface.release());
  return true;
}

}  // namespace decodecg
