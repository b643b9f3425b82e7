// QNT reader: a colour plane and an optional alpha plane, each one zlib stream of
// predicted values.
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

#include "common/file_image.h"
#include "formats/cg/cg_readers.h"
#include "formats/cg/cg_target.h"
#include "formats/cg/qnt_plane.h"
#include "formats/cg/reader_util.h"

namespace decodecg {

namespace {

// The packed bytes of a plane that starts at `offset`. The header's packed size
// is not checked against the data by the format, so a plane that runs past the
// end is cut to the bytes present; a plane that starts outside them is refused.
bool PlaneBytes(const uint8_t* data, int32_t size, int64_t offset, int32_t packedSize,
                const uint8_t*& bytes, size_t& length) {
  if (offset < 0 || offset >= size) return false;
  bytes = data + offset;
  length = static_cast<size_t>(std::min<int64_t>(packedSize, size - offset));
  return true;
}

// One inflate call into a zero-filled plane. A stream that ends early or runs
// long still answers Z_OK and leaves zeros or drops the rest, as files expect.
bool InflatePlane(const uint8_t* packed, size_t packedLength, uint8_t* plane, size_t planeSize) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(packed);
  stream.avail_in = static_cast<uInt>(packedLength);
  stream.next_out = plane;
  stream.avail_out = static_cast<uInt>(planeSize);
  const int result = inflate(&stream, Z_NO_FLUSH);
  const int ended = inflateEnd(&stream);
  return (result == Z_OK || result == Z_STREAM_END) && ended == Z_OK;
}

// Turns stored differences back into values, in raster order and in place.
void Unpredict(uint8_t* plane, int32_t paddedWidth, int32_t paddedHeight) {
  const auto stride = static_cast<size_t>(paddedWidth);
  for (int32_t y = 0; y < paddedHeight; ++y) {
    uint8_t* row = plane + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < paddedWidth; ++x) {
      if (x == 0 && y == 0) continue;
      row[x] = static_cast<uint8_t>(qnt::Predict(plane, stride, x, y) - row[x]);
    }
  }
}

bool ReadColourPlane(const uint8_t* packed, size_t packedLength, const PixelTarget& target) {
  const int32_t w2 = qnt::Padded(target.width);
  const int32_t h2 = qnt::Padded(target.height);
  const size_t channelSize = static_cast<size_t>(w2) * static_cast<size_t>(h2);
  std::unique_ptr<uint8_t[]> blocks(new (std::nothrow) uint8_t[channelSize * 3]());
  std::unique_ptr<uint8_t[]> channel(new (std::nothrow) uint8_t[channelSize]);
  if (blocks == nullptr || channel == nullptr) return false;
  if (!InflatePlane(packed, packedLength, blocks.get(), channelSize * 3)) return false;

  for (int c = 0; c < 3; ++c) {
    const uint8_t* source = blocks.get() + channelSize * static_cast<size_t>(c);
    for (int32_t y = 0; y < h2; ++y) {
      uint8_t* row = channel.get() + static_cast<size_t>(y) * static_cast<size_t>(w2);
      for (int32_t x = 0; x < w2; ++x) row[x] = source[qnt::BlockIndex(w2, x, y)];
    }
    Unpredict(channel.get(), w2, h2);
    for (int32_t y = 0; y < target.height; ++y) {
      const uint8_t* row = channel.get() + static_cast<size_t>(y) * static_cast<size_t>(w2);
      uint8_t* pixel = target.Row(y) + c;
      for (int32_t x = 0; x < target.width; ++x, pixel += 4) *pixel = row[x];
    }
  }
  for (int32_t y = 0; y < target.height; ++y) {
    uint8_t* pixel = target.Row(y) + 3;
    for (int32_t x = 0; x < target.width; ++x, pixel += 4) *pixel = 255;
  }
  return true;
}

bool ReadAlphaPlane(const uint8_t* packed, size_t packedLength, const PixelTarget& target) {
  const int32_t w2 = qnt::Padded(target.width);
  const int32_t h2 = qnt::Padded(target.height);
  const size_t planeSize = static_cast<size_t>(w2) * static_cast<size_t>(h2);
  std::unique_ptr<uint8_t[]> plane(new (std::nothrow) uint8_t[planeSize]());
  if (plane == nullptr) return false;
  if (!InflatePlane(packed, packedLength, plane.get(), planeSize)) return false;
  Unpredict(plane.get(), w2, h2);
  for (int32_t y = 0; y < target.height; ++y) {
    const uint8_t* row = plane.get() + static_cast<size_t>(y) * static_cast<size_t>(w2);
    uint8_t* pixel = target.Row(y) + 3;
    for (int32_t x = 0; x < target.width; ++x, pixel += 4) *pixel = row[x];
  }
  return true;
}

}  // namespace

bool ReadQNT(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context) {
  if (data == nullptr || size < 0 || context.factory == nullptr) return false;
  auto in = common::FileImageCursor::Over(data, static_cast<size_t>(size));
  int32_t version = 0;
  if (!in.Skip(4) || !in.ReadInt32(version)) return false;
  if (version < 0 || version > 2) return false;
  int32_t headerSize = qnt::kHeaderSizeV0;
  if (version != 0 && !in.ReadInt32(headerSize)) return false;
  int32_t x = 0, y = 0, width = 0, height = 0, bitsPerPixel = 0, colourSize = 0, alphaSize = 0;
  if (!in.ReadInt32(x) || !in.ReadInt32(y) || !in.ReadInt32(width) || !in.ReadInt32(height) ||
      !in.ReadInt32(bitsPerPixel) || !in.Skip(4) || !in.ReadInt32(colourSize) ||
      !in.ReadInt32(alphaSize)) {
    return false;
  }

  const bool hasColour = colourSize >= 1;
  const bool hasAlpha = alphaSize >= 1;
  SurfaceKind kind = SurfaceKind::kAlphaOnly;
  if (hasColour || !hasAlpha) {
    if (bitsPerPixel != 24) return false;
    kind = hasAlpha ? SurfaceKind::kColourAlpha : SurfaceKind::kColour;
  }
  const uint8_t* colour = nullptr;
  const uint8_t* alpha = nullptr;
  size_t colourLength = 0, alphaLength = 0;
  if (hasColour && !PlaneBytes(data, size, headerSize, colourSize, colour, colourLength)) {
    return false;
  }
  if (hasAlpha &&
      !PlaneBytes(data, size, int64_t{headerSize} + colourSize, alphaSize, alpha, alphaLength)) {
    return false;
  }

  SurfaceHolder surface = CreateImageSurface(context.factory, kind, width, height);
  if (surface == nullptr) return false;
  const PixelTarget target = PixelTarget::Of(surface.get());
  out.SetInner(surface.release());
  if (hasColour && !ReadColourPlane(colour, colourLength, target)) return false;
  if (hasAlpha && !ReadAlphaPlane(alpha, alphaLength, target)) return false;
  out.SetOffsets(x, y);
  return true;
}

}  // namespace decodecg
