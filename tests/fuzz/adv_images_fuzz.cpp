// The ADV engine's two int-array images over arbitrary elements: the first byte
// picks the log (even) or the scene keeper (odd), the rest are little-endian 32-bit
// elements. An image that loads must save to one that loads and saves the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "libs/adv_engine.h"

namespace adv_images_fuzz {

namespace {

std::vector<int32_t> Elements(const uint8_t* data, size_t size) {
  std::vector<int32_t> elements;
  for (size_t at = 0; at + 4 <= size; at += 4) {
    const uint32_t word = uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 |
                          uint32_t{data[at + 2]} << 16 | uint32_t{data[at + 3]} << 24;
    elements.push_back(static_cast<int32_t>(word));
  }
  return elements;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool scenes = (data[0] & 1) != 0;
  const std::vector<int32_t> image = Elements(data + 1, size - 1);
  libs::CADVEngine engine;
  if (!scenes) {
    if (!engine.LoadLog(image)) return 0;
    const std::vector<int32_t> saved = engine.SaveLog();
    libs::CADVEngine again;
    if (!again.LoadLog(saved) || again.SaveLog() != saved) std::abort();
  } else {
    if (!engine.LoadScenes(image)) return 0;
    const std::vector<int32_t> saved = engine.SaveScenes();
    libs::CADVEngine again;
    if (!again.LoadScenes(saved) || again.SaveScenes() != saved) std::abort();
  }
  return 0;
}

}  // namespace adv_images_fuzz
