// Saved text and numeral contents over arbitrary bytes (the first byte picks the
// kind), loaded without a sprite engine. A content that loads must save bytes that
// load again and save the same.
#include <cstdint>

#include "parts/contents/numeral_sprite.h"
#include "parts/contents/text_sprite.h"
#include "tests/fuzz/record_round_trip.h"

namespace text_contents_load_fuzz {

namespace {

// A content on sprite numbers from 8000, without a sprite engine.
struct ContentRecord : fuzzsupport::OwnRecord {
  template <typename Kind>
  static Kind* Make() {
    static const int32_t base = 8000;
    return new Kind(partsengine::SpriteHandleContext{&base, nullptr, nullptr});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    fuzzsupport::RoundTrip<partsengine::CTextSprite, ContentRecord>(data + 1, size - 1);
  } else {
    fuzzsupport::RoundTrip<partsengine::CNumeralSprite, ContentRecord>(data + 1, size - 1);
  }
  return 0;
}

}  // namespace text_contents_load_fuzz
