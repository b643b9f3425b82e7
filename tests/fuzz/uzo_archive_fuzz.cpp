// UZO archives and YIP-wrapped files over arbitrary bytes. The archive is read from
// a file of its own game folder, as the factory reads it; every entry of a table
// that opens is loaded.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/interface.h"
#include "formats/archive/uzo_file.h"
#include "formats/archive/yip.h"
#include "platform/backend.h"
#include "platform/files/path_resolver.h"
#include "platform/ui/message_box.h"
#include "tests/fuzz/fuzz_game_folder.h"

namespace uzo_archive_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzGameFolder game("uzo-fuzz");
  game.Write("fuzz.uzo", data, size);
  auto* archive = new uzofactory::CUZOFile();
  if (archive->Open("fuzz.uzo", false)) {
    const int32_t count = archive->GetCount();
    for (int32_t i = 0; i < count && i < 64; ++i) {
      const char* title = archive->GetTitle(i);
      if (title == nullptr) continue;
      if (IMemory* bytes = archive->LoadData(title)) bytes->Release();
    }
    archive->Search("a");
  }
  archive->Release();

  if (IDecodeYIP* yip = decodeyip::CreateDecodeYIP(decodeyip::kDecodeYIPGuid)) {
    if (IMemory* out = yip->Decode(data, static_cast<int32_t>(size))) out->Release();
    yip->Release();
  }
  platform::TakeTranscript();
  return 0;
}

}  // namespace uzo_archive_fuzz
