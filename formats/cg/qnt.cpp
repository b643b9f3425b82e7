// QNT reader: a colour plane and an optional alpha plane, each one zlib stream of
// predicted values.
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "common/file_image.h"
#include "formats/cg/cg_readers.h"
#include "formats/cg/cg_target.h"
#include "formats/cg/qnt_plane.h"
#include "formats/cg/reader_util.h"

namespace decodecg {

namespace {

// The packed bytes of a plane that starts at `offset` of `file`. The header's
// packed size is not checked against the data by the format, so a plane that runs
// past the end is cut to the bytes present; a plane that starts outside them is
// refused.
bool PlaneBytes(common::FileImageCursor file, int64_t offset, int32_t packedSize, const char* name,
                std::span<const uint8_t>& bytes) {
  if (offset < 0 || !file.Skip(static_cast<size_t>(offset)) || file.Remaining() == 0) {
    return common::Refuse(std::string("QNT: the ") + name + " plane starts past the data");
  }
  return file.ReadSpan(std::min<size_t>(static_cast<size_t>(packedSize), file.Remaining()), bytes);
}

// One inflate call into a zero-filled plane. A stream that ends early or runs
// long still answers Z_OK and leaves zeros or drops the rest, as files expect.
bool InflatePlane(std::span<const uint8_t> packed, uint8_t* plane, size_t planeSize,
                  const char* name) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return common::Refuse("QNT: zlib cannot start");
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = plane;
  stream.avail_out = static_cast<uInt>(planeSize);
  const int result = inflate(&stream, Z_NO_FLUSH);
  const int ended = inflateEnd(&stream);
  if ((result != Z_OK && result != Z_STREAM_END) || ended != Z_OK) {
    return common::Refuse(std::string("QNT: the ") + name + " plane does not inflate");
  }
  return true;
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

bool ReadColourPlane(std::span<const uint8_t> packed, const PixelTarget& target) {
  const int32_t w2 = qnt::Padded(target.width);
  const int32_t h2 = qnt::Padded(target.height);
  const size_t channelSize = static_cast<size_t>(w2) * static_cast<size_t>(h2);
  std::unique_ptr<uint8_t[]> blocks(new (std::nothrow) uint8_t[channelSize * 3]());
  std::unique_ptr<uint8_t[]> channel(new (std::nothrow) uint8_t[channelSize]);
  if (blocks == nullptr || channel == nullptr) return common::Refuse("QNT: out of memory");
  if (!InflatePlane(packed, blocks.get(), channelSize * 3, "colour")) return false;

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

bool ReadAlphaPlane(std::span<const uint8_t> packed, const PixelTarget& target) {
  const int32_t w2 = qnt::Padded(target.width);
  const int32_t h2 = qnt::Padded(target.height);
  const size_t planeSize = static_cast<size_t>(w2) * static_cast<size_t>(h2);
  std::unique_ptr<uint8_t[]> plane(new (std::nothrow) uint8_t[planeSize]());
  if (plane == nullptr) return common::Refuse("QNT: out of memory");
  if (!InflatePlane(packed, plane.get(), planeSize, "alpha")) return false;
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
  if (data == nullptr || size < 0) return common::Refuse("QNT: no data");
  if (context.factory == nullptr) return common::Refuse("QNT: no surface factory");
  const auto file = common::FileImageCursor::Over(data, static_cast<size_t>(size));
  auto in = file;
  int32_t version = 0;
  if (!in.Skip(4) || !in.ReadInt32(version))
    return common::Refuse("QNT: the header ends past the file");
  if (version < 0 || version > 2) return common::Refuse("QNT: version not 0, 1 or 2");
  int32_t headerSize = qnt::kHeaderSizeV0;
  int32_t x = 0, y = 0, width = 0, height = 0, bitsPerPixel = 0, colourSize = 0, alphaSize = 0;
  if ((version != 0 && !in.ReadInt32(headerSize)) || !in.ReadInt32(x) || !in.ReadInt32(y) ||
      !in.ReadInt32(width) || !in.ReadInt32(height) || !in.ReadInt32(bitsPerPixel) || !in.Skip(4) ||
      !in.ReadInt32(colourSize) || !in.ReadInt32(alphaSize)) {
    return common::Refuse("QNT: the header ends past the file");
  }

  const bool hasColour = colourSize >= 1;
  const bool hasAlpha = alphaSize >= 1;
  SurfaceKind kind = SurfaceKind::kAlphaOnly;
  if (hasColour || !hasAlpha) {
    if (bitsPerPixel != 24) return common::Refuse("QNT: bits per pixel not 24");
    kind = hasAlpha ? SurfaceKind::kColourAlpha : SurfaceKind::kColour;
  }
  std::span<const uint8_t> colour, alpha;
  if (hasColour && !PlaneBytes(file, headerSize, colourSize, "colour", colour)) return false;
  if (hasAlpha && !PlaneBytes(file, int64_t{headerSize} + colourSize, alphaSize, "alpha", alpha)) {
    return false;
  }

  if (!ImageSidesAllowed(width, height)) return common::Refuse("QNT: width or height out of range");
  SurfaceHolder surface = CreateImageSurface(context.factory, kind, width, height);
  if (surface == nullptr) return common::Refuse("QNT: the surface cannot be created");
  const PixelTarget target = PixelTarget::Of(surface.get());
  out.SetInner(surface.release());
  if (hasColour && !ReadColourPlane(colour, target)) return false;
  if (hasAlpha && !ReadAlphaPlane(alpha, target)) return false;
  out.SetOffsets(x, y);
  return true;
}

}  // namespace decodecg
