// Flat animation documents over arbitrary bytes; whatever parses is walked whole.
#include <cstdint>
#include <cstdlib>

#include "formats/cg/decode_cg.h"
#include "graphics/surface/surface_factory.h"
#include "parts/flat/flat_data.h"
#include "platform/backend.h"

namespace flat_fuzz {

namespace {

// Set up once per process, through the static in the entry point, before the first parse. The
// surface factories come first because the CG decoder is created from two of them; a failure of
// either step aborts.
struct Decoder {
  Decoder() {
    platform::SelectHeadless(true);
    if (!surfacefactory::CreateSurfaceFactories() ||
        !decodecg::CreateDecodeCG(
            surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
            surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid))) {
      std::abort();
    }
  }
};

// Recomputes the time line's last frame from its layers while querying each key and item, then
// compares it with the stored one. A null time line is skipped.
void Walk(const partsengine::CFlatData& document, const partsengine::CFlatTimeLineData* timeLine) {
  if (timeLine == nullptr) return;
  int32_t last = -1;
  for (const partsengine::CFlatLayerData* layer : timeLine->Layers()) {
    // Summed in 64 bits, as start plus count can pass the int32_t range. Start 10 with 5 frames
    // ends at 14.
    const int64_t end = int64_t{layer->StartFrame()} + layer->FrameCount() - 1;
    if (end > last) last = static_cast<int32_t>(end);
    for (const auto& [frame, key] : layer->Keys()) {
      if (key->GetKind() < 0 || key->GetKind() > 2) std::abort();
      layer->FindSoundKey(frame);
    }
    int32_t width = 0, height = 0;
    document.GetImageSize(layer->ItemName(), width, height);
    document.HasEmitter(layer->ItemName());
  }
  // Without layers the expected last frame is -1.
  if (last != timeLine->LastFrame()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Decoder decoder;
  auto* document = new partsengine::CFlatData();
  if (partsengine::CFlatData::Parse(*document, data, static_cast<int64_t>(size))) {
    Walk(*document, document->MainTimeLine());
    for (const auto& [name, timeLine] : document->TimeLines()) {
      // Lookup by name must give the very object listed, not an equal one.
      if (document->FindTimeLine(name) != timeLine) std::abort();
      Walk(*document, timeLine);
    }
  }
  // Reached after a refused parse too, so the document is released either way.
  document->Release();
  return 0;
}

}  // namespace flat_fuzz
