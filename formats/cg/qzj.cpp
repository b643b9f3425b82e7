// QZJ reader: the system's own container of a JPEG colour part and a mask image
// whose alpha becomes the picture's alpha. Each part's first 16 bytes are stored
// scrambled with the QZJ key.
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "common/file_image.h"
#include "formats/cg/cg_readers.h"
#include "formats/cg/decode_cg.h"
#include "formats/cg/qzj_key.h"
#include "formats/cg/reader_util.h"

namespace decodecg {

namespace {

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
  std::span<const uint8_t> bytes;  // empty: the part is absent
  bool present() const { return !bytes.empty(); }
};

// An offset and a size from the header. A part is present when its size is above 0
// and its offset is inside the file; a present part must then end inside it too.
bool ReadPart(common::FileImageCursor& header, common::FileImageCursor file, const char* name,
              CPart& part) {
  int32_t offset = 0, size = 0;
  if (!header.ReadInt32(offset) || !header.ReadInt32(size)) {
    return common::Refuse("QZJ: the header ends past the file");
  }
  if (size <= 0 || offset < 0 || static_cast<size_t>(offset) >= file.Remaining()) return true;
  if (!file.Skip(static_cast<size_t>(offset)) ||
      !file.ReadSpan(static_cast<size_t>(size), part.bytes)) {
    return common::Refuse(std::string("QZJ: the ") + name + " part ends past the file");
  }
  return true;
}

// The part descrambled in a private copy: the caller's bytes are never changed, so
// the same data may be read on another thread meanwhile.
std::unique_ptr<uint8_t[]> CopyPart(const CPart& part) {
  const size_t size = part.bytes.size();
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size]);
  if (copy == nullptr) return nullptr;
  std::memcpy(copy.get(), part.bytes.data(), size);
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
  if (data == nullptr || size < 0) return common::Refuse("QZJ: no data");
  const auto file = common::FileImageCursor::Over(data, static_cast<size_t>(size));
  // The 36-byte header: the signature, a word that must be 0, one not read, the
  // sides, then the colour part and the mask part.
  auto header = file;
  int32_t zero = 0, width = 0, height = 0;
  if (!header.Skip(4) || !header.ReadInt32(zero) || !header.Skip(4) || !header.ReadInt32(width) ||
      !header.ReadInt32(height) || header.Remaining() < 16) {
    return common::Refuse("QZJ: the header ends past the file");
  }
  if (zero != 0) return common::Refuse("QZJ: the header's second word is not 0");
  if (nesting >= kMaxNesting) return common::Refuse("QZJ: masks nested too deep");
  CNestingGuard guard;
  CPart colourPart;
  CPart maskPart;
  if (!ReadPart(header, file, "colour", colourPart) || !ReadPart(header, file, "mask", maskPart)) {
    return false;
  }
  if (!colourPart.present() && !maskPart.present())
    return common::Refuse("QZJ: neither part is present");
  if (!ImageSidesAllowed(width, height)) return common::Refuse("QZJ: width or height out of range");

  SurfaceHolder colour;
  if (colourPart.present()) {
    std::unique_ptr<uint8_t[]> bytes = CopyPart(colourPart);
    if (bytes == nullptr) return common::Refuse("QZJ: out of memory");
    ISurface* decoded = DecodeJPEGToSurface(bytes.get(), colourPart.bytes.size(), width, height,
                                            context.lockedFactory);
    if (decoded == nullptr) return common::Refuse("QZJ: colour part: " + common::LastRefusal());
    auto* wrapper = new (std::nothrow) CCGSurface();
    if (wrapper == nullptr) {
      decoded->Release();
      return common::Refuse("QZJ: out of memory");
    }
    wrapper->SetInner(decoded);
    colour.reset(wrapper);
  }
  if (!maskPart.present()) {
    // The colour picture alone, opaque: its wrapper is the result's inner surface.
    out.SetInner(colour.release());
    return true;
  }

  if (context.decoder == nullptr) return common::Refuse("QZJ: no decoder for the mask");
  SurfaceHolder mask;
  {
    std::unique_ptr<uint8_t[]> bytes = CopyPart(maskPart);
    if (bytes == nullptr) return common::Refuse("QZJ: out of memory");
    mask.reset(context.decoder->Decode(bytes.get(), static_cast<int32_t>(maskPart.bytes.size())));
  }
  if (mask == nullptr) return common::Refuse("QZJ: mask: " + common::LastRefusal());
  if (!Covers(mask.get(), width, height))
    return common::Refuse("QZJ: the mask is smaller than the image");

  SurfaceHolder result = CreateImageSurface(
      context.factory, colour != nullptr ? SurfaceKind::kColourAlpha : SurfaceKind::kAlphaOnly,
      width, height);
  if (result == nullptr) return common::Refuse("QZJ: the surface cannot be created");
  for (int32_t y = 0; y < height; ++y) {
    if (GiveUpForTheEnd(y)) return common::Refuse("QZJ: the game is ending");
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
