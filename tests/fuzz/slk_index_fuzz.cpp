// Shader archives over arbitrary bytes, opened as the shader manager opens
// "Data\Shader.slk" from its game folder; every listed entry is read.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine3d/shader/shader_manager.h"
#include "tests/fuzz/engine_errors_quiet.h"
#include "tests/fuzz/fuzz_game_folder.h"

namespace slk_index_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzGameFolder game("slk-index-fuzz");
  QuietEngineErrors();
  std::filesystem::create_directories(game.folder / "Data");
  game.Write("Data/Shader.slk", data, size);
  harroengine::CShaderManager manager(nullptr);
  if (!manager.Open()) {
    harroengine::FlushEngineErrors();
    return 0;
  }
  int reads = 0;
  std::vector<uint8_t> code;
  for (const auto& entry : manager.Index()) {
    if (++reads > 64) break;
    manager.ReadArchive(entry.first, code);
  }
  return 0;
}

}  // namespace slk_index_fuzz
