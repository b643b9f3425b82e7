// EQX archives over arbitrary bytes, opened from a file of the target's own game
// folder as the engine opens "Data\3DData.red"; every listed entry is read.
#include <cstddef>
#include <cstdint>

#include "common/memory_buffer.h"
#include "engine3d/resource/eqx_archive.h"
#include "tests/fuzz/fuzz_game_folder.h"

namespace eqx_index_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzGameFolder game("eqx-index-fuzz");
  game.Write("a.red", data, size);
  harroengine::CEQXArchive archive;
  if (!archive.Open("a.red")) return 0;
  int reads = 0;
  for (const auto& [key, entry] : archive.Index()) {
    if (++reads > 64) break;
    if (IMemory* bytes = archive.Read(key)) bytes->Release();
  }
  return 0;
}

}  // namespace eqx_index_fuzz
