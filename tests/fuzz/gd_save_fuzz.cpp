// "GD" save files over arbitrary bytes, read from the save folder as the save store
// reads a disk save. A file that reads must write back to a "GD" file that reads
// to the same image, and must copy into the memory device unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/path_resolver.h"
#include "platform/ui/message_box.h"
#include "tests/fuzz/fuzz_game_folder.h"
#include "vm/saves/save_compression.h"
#include "vm/saves/save_image.h"
#include "vm/saves/save_store.h"

namespace gd_save_fuzz {

using namespace trov3vm;

namespace {

bool SameBytes(const SaveImage& image, const uint8_t* data, size_t size) {
  return image.buffer.size == size &&
         (size == 0 || std::memcmp(image.buffer.data, data, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzGameFolder game("gd-fuzz");
  static SaveCompression compression;
  static const bool ready = compression.Init();
  if (!ready) std::abort();
  // The save folder in engine form, as the VM names it.
  static const std::string folder =
      platform::PathResolver::ToEngineForm(std::filesystem::canonical(game.folder).string());
  game.Write("fuzz.gd", data, size);

  SaveStore store(&compression);
  SaveImage image;
  if (store.Read("fuzz.gd", folder, image, true)) {
    if (image.cursor != 0 || image.buffer.size == 0) std::abort();
    const std::vector<uint8_t> plain(image.buffer.data, image.buffer.data + image.buffer.size);

    image.cursor = static_cast<int32_t>(plain.size());
    SaveImage again;
    if (!store.Write(folder, "again.gd", image, true) ||
        !store.Read("again.gd", folder, again, true) ||
        !SameBytes(again, plain.data(), plain.size())) {
      std::abort();
    }

    if (!store.Copy("<memory>fuzz", folder, "fuzz.gd")) std::abort();
    const auto it = store.memoryFiles.find("<memory>fuzz");
    if (it == store.memoryFiles.end() || it->second != plain) std::abort();
  }
  platform::TakeTranscript();
  return 0;
}

}  // namespace gd_save_fuzz
