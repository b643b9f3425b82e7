// The start-up file parser over arbitrary bytes, written as "ZornaStart.ini" in a
// game folder of its own so that includes read real files: "Copy.inc" holds the
// same bytes and "Self.inc" is a link to the start-up file, so inputs that name
// them reach the include-cycle guard.
#include <cstdint>
#include <filesystem>

#include "app/startup/ini_file.h"
#include "platform/backend.h"
#include "platform/files/path_resolver.h"
#include "platform/ui/message_box.h"
#include "tests/fuzz/fuzz_game_folder.h"

namespace ini_file_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzGameFolder game("ini-fuzz");
  static const bool linked = [] {
    game.Write("ZornaStart.ini", nullptr, 0);
    std::error_code ec;
    std::filesystem::create_symlink("ZornaStart.ini", game.folder / "Self.inc", ec);
    return true;
  }();
  (void)linked;
  game.Write("ZornaStart.ini", data, size);
  game.Write("Copy.inc", data, size);
  startup::CIniFile ini;
  ini.Parse("ZornaStart.ini");
  // The headless transcript keeps every box until taken.
  platform::TakeTranscript();
  return 0;
}

}  // namespace ini_file_fuzz
