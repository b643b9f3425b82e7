// The CG decoder over arbitrary bytes, every format. A small picture that decodes
// is also encoded as QNT and decoded again, and must come back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/cg/decode_cg.h"
#include "formats/cg/encode_qnt.h"
#include "graphics/surface/surface_factory.h"
#include "platform/backend.h"

namespace cg_decode_fuzz {

namespace {

struct Decoder {
  Decoder() {
    platform::SelectHeadless(true);
    if (!surfacefactory::CreateSurfaceFactories()) std::abort();
    if (!decodecg::CreateDecodeCG(
            surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
            surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid))) {
      std::abort();
    }
    decoder = decodecg::QueryDecodeCG(decodecg::kDecodeCG2Guid);
    encoder = encodecg::CreateEncodeCG(encodecg::kEncodeCGGuid);
    if (decoder == nullptr || encoder == nullptr) std::abort();
  }
  IDecodeCG2* decoder = nullptr;
  IEncodeCG* encoder = nullptr;
};

// Colour bytes where the picture has colour, alpha bytes where it has alpha.
bool SamePicture(ICGSurface* a, ICGSurface* b) {
  if (a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight()) return false;
  if (a->HasPixel() != b->HasPixel() || a->HasAlpha() != b->HasAlpha()) return false;
  for (int32_t y = 0; y < a->GetHeight(); ++y) {
    const uint8_t* p = a->GetPixelAddress(0, y);
    const uint8_t* q = b->GetPixelAddress(0, y);
    for (int32_t x = 0; x < a->GetWidth(); ++x, p += 4, q += 4) {
      if (a->HasPixel() && std::memcmp(p, q, 3) != 0) return false;
      if (a->HasAlpha() && p[3] != q[3]) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Decoder d;
  if (size > 1u << 24) return 0;
  const auto length = static_cast<int32_t>(size);
  d.decoder->GetFormat(data, length);
  ICGSurface* surface = d.decoder->Decode(data, length);
  if (surface == nullptr) return 0;
  if (surface->HasPixel() || surface->HasAlpha()) {
    if (int64_t{surface->GetWidth()} * surface->GetHeight() <= 256 * 256) {
      IMemory* file = d.encoder->Encode(surface, 0);
      if (file == nullptr) std::abort();
      ICGSurface* again = d.decoder->Decode(file->GetData(), file->GetSize());
      if (again == nullptr || !SamePicture(surface, again)) std::abort();
      again->Release();
      file->Release();
    }
  }
  surface->Release();
  return 0;
}

}  // namespace cg_decode_fuzz
