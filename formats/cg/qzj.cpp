// QZJ reader: the system's own container of a JPEG colour part and a mask image
// whose alpha becomes the picture's alpha. Each part's first 16 bytes are stored
// scrambled with the QZJ key.
#include <cstring>
#include <memory>
#include <new>

#include "formats/cg/cg_readers.h"
#include "formats/cg/decode_cg.h"
#include "formats/cg/qzj_key.h"
#include "formats/cg/reader_util.h"

namespace decodecg {

namespace {

constexpr int32_t kHeaderSize = 36;
constexpr int32_t kZeroAt = 4;
constexpr int32_t kWidthAt = 12;
constexpr int32_t kHeightAt = 16;
constexpr int32_t kColourAt = 20;  // offset, then size
constexpr int32_t kMaskAt = 28;    // offset, then size

// A mask may itself be a QZJ file, whose mask may be one again: each level copies
// its parts and takes stack, so nesting stops here. Real data has none.
constexpr int kMaxNesting = 2;
thread_local int nesting = 0;

class CNestingGuard {
 public:
  CNestingGuard() { ++nesting; }
  ~CNestingGuard() { --nesting; }
  CNestingGuard(const CNestingGuard&) = delete;
  CNestingGuard& operator=(const CNestingGuard&) = delete;
};

struct CPart {
  int64_t offset = 0;
  int64_t size = 0;
  bool present = false;
};

// A part is present when its size is above 0 and its offset is inside the data; a
// present part must then end inside the data too.
bool ReadPart(const uint8_t* header, int32_t dataSize, CPart& part) {
  part.offset = ReadI32LE(header);
  part.size = ReadI32LE(header + 4);
  part.present = part.size > 0 && part.offset >= 0 && part.offset < dataSize;
  return !part.present || part.offset + part.size <= dataSize;
}

// The part descrambled in a private copy: the caller's bytes are never changed, so
// the same data may be read on another thread meanwhile.
std::unique_ptr<uint8_t[]> CopyPart(const uint8_t* data, const CPart& part) {
  const auto size = static_cast<size_t>(part.size);
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size]);
  if (copy == nullptr) return nullptr;
  std::memcpy(copy.get(), data + part.offset, size);
  ScrambleQZJPart(copy.get(), size);
  return copy;
}

// A decoded surface may be read for width x height pixels.
bool Covers(ISurface* surface, int32_t width, int32_t height) {
  return surface->GetBitsPerPixel() == 32 && surface->GetWidth() >= width &&
         surface->GetHeight() >= height && surface->GetPixelAddress(0, 0) != nullptr;
}

}  // namespace

bool ReadQZJ(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context) {
  if (data == nullptr || size < kHeaderSize || ReadI32LE(data + kZeroAt) != 0) return false;
  if (nesting >= kMaxNesting) return false;
  CNestingGuard guard;
  const int32_t width = ReadI32LE(data + kWidthAt);
  const int32_t height = ReadI32LE(data + kHeightAt);
  CPart colourPart;
  CPart maskPart;
  if (!ReadPart(data + kColourAt, size, colourPart) || !ReadPart(data + kMaskAt, size, maskPart)) {
    return false;
  }
  if (!colourPart.present && !maskPart.present) return false;
  if (!ImageSidesAllowed(width, height)) return false;

  SurfaceHolder colour;
  if (colourPart.present) {
    std::unique_ptr<uint8_t[]> bytes = CopyPart(data, colourPart);
    if (bytes == nullptr) return false;
    ISurface* decoded = DecodeJPEGToSurface(bytes.get(), static_cast<size_t>(colourPart.size),
                                            width, height, context.lockedFactory);
    if (decoded == nullptr) return false;
    auto* wrapper = new (std::nothrow) CCGSurface();
    if (wrapper == nullptr) {
      decoded->Release();
      return false;
    }
    wrapper->SetInner(decoded);
    colour.reset(wrapper);
  }
  if (!maskPart.present) {
    // The colour picture alone, opaque: its wrapper is the result's inner surface.
    out.SetInner(colour.release());
    return true;
  }

  if (context.decoder == nullptr) return false;
  SurfaceHolder mask;
  {
    std::unique_ptr<uint8_t[]> bytes = CopyPart(data, maskPart);
    if (bytes == nullptr) return false;
    mask.reset(context.decoder->Decode(bytes.get(), static_cast<int32_t>(maskPart.size)));
  }
  if (mask == nullptr || !Covers(mask.get(), width, height)) return false;

  SurfaceHolder result = CreateImageSurface(
      context.factory, colour != nullptr ? SurfaceKind::kColourAlpha : SurfaceKind::kAlphaOnly,
      width, height);
  if (result == nullptr) return false;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* to = result->GetPixelAddress(0, y);
    const uint8_t* alpha = mask->GetPixelAddress(0, y);
    const uint8_t* from = colour != nullptr ? colour->GetPixelAddress(0, y) : nullptr;
    for (int32_t x = 0; x < width; ++x, to += 4, alpha += 4) {
      if (from != nullptr) {
        std::memcpy(to, from, 3);
        from += 4;
      }
      to[3] = alpha[3];
    }
  }
  out.SetInner(result.release());
  return true;
}

}  // namespace decodecg
