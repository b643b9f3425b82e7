// TGA reader: uncompressed (type 2) and run-length (type 10) true colour, 24 or 32
// bits, the first stored row at the bottom.
#include <algorithm>
#include <cstring>

#include "formats/cg/cg_readers.h"
#include "formats/cg/reader_util.h"

namespace decodecg {

namespace {

// Neither the ID length nor the colour map nor the image descriptor is read: the
// pixels always start right after the 18-byte header and always run bottom-up.
constexpr int32_t kHeaderSize = 18;
constexpr int32_t kTypeAt = 2;
constexpr int32_t kWidthAt = 12;
constexpr int32_t kHeightAt = 14;
constexpr int32_t kDepthAt = 16;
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

bool ReadRunLength(const uint8_t* in, const uint8_t* end, int32_t bytesPerPixel, CPixelWalk& walk) {
  while (!walk.Done()) {
    if (in == end) return false;
    const uint8_t packet = *in++;
    int32_t count = (packet & 0x7F) + 1;
    if ((packet & 0x80) != 0) {
      if (end - in < bytesPerPixel) return false;
      const uint8_t* value = in;
      in += bytesPerPixel;
      // A packet that runs past the row end (allowed before TGA 2.0) goes on in the
      // next row; past the last pixel it is cut.
      while (count-- > 0 && !walk.Done()) walk.Put(value, bytesPerPixel);
    } else {
      while (count-- > 0 && !walk.Done()) {
        if (end - in < bytesPerPixel) return false;
        walk.Put(in, bytesPerPixel);
        in += bytesPerPixel;
      }
    }
  }
  return true;
}

}  // namespace

bool ReadTGA(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context) {
  if (data == nullptr || size < kHeaderSize) return false;
  const uint8_t type = data[kTypeAt];
  const int32_t width = ReadU16LE(data + kWidthAt);
  const int32_t height = ReadU16LE(data + kHeightAt);
  const uint8_t depth = data[kDepthAt];
  if (type != kTypeTrueColour && type != kTypeRunLength) return false;
  if (depth != 24 && depth != 32) return false;
  if (!ImageSidesAllowed(width, height)) return false;
  const int32_t bytesPerPixel = depth / 8;
  const uint8_t* in = data + kHeaderSize;
  const uint8_t* end = data + size;
  if (type == kTypeTrueColour &&
      int64_t{width} * height * bytesPerPixel > static_cast<int64_t>(end - in)) {
    return false;
  }

  SurfaceHolder surface = CreateImageSurface(
      context.factory, depth == 32 ? SurfaceKind::kColourAlpha : SurfaceKind::kColour, width,
      height);
  if (surface == nullptr) return false;

  CPixelWalk walk(surface.get(), width, height);
  if (type == kTypeTrueColour) {
    for (; !walk.Done(); in += bytesPerPixel) walk.Put(in, bytesPerPixel);
  } else if (!ReadRunLength(in, end, bytesPerPixel, walk)) {
    return false;
  }
  out.SetInner(surface.release());
  return true;
}

}  // namespace decodecg
