// Saved construction, gauge and looping CG contents over arbitrary bytes (the first
// byte picks the kind), loaded without a sprite engine. A content that loads must
// save bytes that load again and save the same.
#include <cstdint>

#include "parts/contents/construction_sprite.h"
#include "parts/contents/gauge_sprite.h"
#include "parts/contents/loop_cg_sprite.h"
#include "tests/fuzz/record_round_trip.h"

namespace construction_contents_load_fuzz {

namespace {

// A content on sprite numbers from 8000, without a sprite engine.
struct ContentRecord : fuzzsupport::OwnRecord {
  template <typename Kind>
  static Kind* Make() {
    static const int32_t base = 8000;
    return new Kind(partsengine::SpriteHandleContext{&base, nullptr, nullptr}, nullptr);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0:
      fuzzsupport::RoundTrip<partsengine::CConstructionSprite, ContentRecord>(data + 1, size - 1);
      break;
    case 1:
      fuzzsupport::RoundTrip<partsengine::CHGaugeSprite, ContentRecord>(data + 1, size - 1);
      break;
    default:
      fuzzsupport::RoundTrip<partsengine::CLoopCGSprite, ContentRecord>(data + 1, size - 1);
      break;
  }
  return 0;
}

}  // namespace construction_contents_load_fuzz
