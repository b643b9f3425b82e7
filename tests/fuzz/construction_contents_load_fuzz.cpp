// Saved construction, gauge and looping CG contents over arbitrary bytes (the first
// byte picks the kind), loaded without a sprite engine. A content that loads must
// save bytes that load again and save the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/file_image.h"
#include "parts/contents/construction_sprite.h"
#include "parts/contents/gauge_sprite.h"
#include "parts/contents/loop_cg_sprite.h"

namespace {

template <typename Kind>
std::vector<uint8_t> LoadAndSave(const uint8_t* data, size_t size, bool* loaded) {
  static const int32_t base = 8000;
  auto* content = new Kind(partsengine::SpriteHandleContext{&base, nullptr, nullptr}, nullptr);
  auto cursor = common::FileImageCursor::Over(data, size);
  *loaded = content->Load(cursor);
  fileimage::CFileImageMaker maker;
  if (*loaded) content->Save(maker);
  content->Release();
  return maker.bytes;
}

template <typename Kind>
void RoundTrip(const uint8_t* data, size_t size) {
  bool loaded = false;
  const std::vector<uint8_t> saved = LoadAndSave<Kind>(data, size, &loaded);
  if (!loaded) return;
  const std::vector<uint8_t> again = LoadAndSave<Kind>(saved.data(), saved.size(), &loaded);
  if (!loaded || again != saved) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0:
      RoundTrip<partsengine::CConstructionSprite>(data + 1, size - 1);
      break;
    case 1:
      RoundTrip<partsengine::CHGaugeSprite>(data + 1, size - 1);
      break;
    default:
      RoundTrip<partsengine::CLoopCGSprite>(data + 1, size - 1);
      break;
  }
  return 0;
}
