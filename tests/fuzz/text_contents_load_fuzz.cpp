// Saved text and numeral contents over arbitrary bytes (the first byte picks the
// kind), loaded without a sprite engine. A content that loads must save bytes that
// load again and save the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/file_image.h"
#include "parts/contents/numeral_sprite.h"
#include "parts/contents/text_sprite.h"

namespace {

template <typename Kind>
std::vector<uint8_t> LoadAndSave(const uint8_t* data, size_t size, bool* loaded) {
  static const int32_t base = 8000;
  auto* content = new Kind(partsengine::SpriteHandleContext{&base, nullptr, nullptr});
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
  if (data[0] % 2 == 0) {
    RoundTrip<partsengine::CTextSprite>(data + 1, size - 1);
  } else {
    RoundTrip<partsengine::CNumeralSprite>(data + 1, size - 1);
  }
  return 0;
}
