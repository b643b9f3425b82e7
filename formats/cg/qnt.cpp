// QNT reader: a colour plane and an optional alpha plane, each one zlib stream of
// predicted values.
#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "common/compression.h"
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

// Into a zero-filled plane. A stream that ends early or runs long still decodes,
// leaving zeros or dropping the rest, as files expect.
bool InflatePlane(std::span<const uint8_t> packed, uint8_t* plane, size_t planeSize,
                  const char* name) {
  if (!selk::Inflate(packed, planeSize, selk::InflateLimit::kUpTo,
                     [plane](size_t) { return plane; })) {
    return common::Refuse(std::string("QNT: the ") + name + " plane does not inflate");
  }
  return true;
}

// The plane bytes of a picture, checked against what its packed bytes can inflate
// to before anything of that size is made.
bool PlaneFits(std::span<const uint8_t> packed, int32_t width, int32_t height, uint64_t planes,
               const char* name) {
  const uint64_t size = uint64_t{static_cast<uint32_t>(qnt::Padded(width))} *
                        static_cast<uint32_t>(qnt::Padded(height)) * planes;
  if (selk::InflateCanReach(packed.size(), size)) return true;
  return common::Refuse(std::string("QNT: the ") + name + " plane's " +
                        std::to_string(packed.size()) + " bytes cannot hold " +
                        std::to_string(width) + " x " + std::to_string(height) + " pixels");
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
  if ((hasColour && !PlaneFits(colour, width, height, 3, "colour")) ||
      (hasAlpha && !PlaneFits(alpha, width, height, 1, "alpha"))) {
    return false;
  }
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
