// The start-up file parser over arbitrary bytes, written as "ZornaStart.ini" in a
// game folder of its own so that includes read real files: "Copy.inc" holds the
// same bytes and "Self.inc" is a link to the start-up file, so inputs that name
// them reach the include-cycle guard.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/startup/ini_file.h"
#include "platform/backend.h"
#include "platform/message_box.h"
#include "platform/path_resolver.h"

namespace {

struct GameFolder {
  GameFolder() {
    platform::SelectHeadless(true);
    folder = std::filesystem::temp_directory_path() /
             ("zorna-ini-fuzz-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    Write("ZornaStart.ini", nullptr, 0);
    Write("Copy.inc", nullptr, 0);
    std::filesystem::create_symlink("ZornaStart.ini", folder / "Self.inc");
    platform::Paths().SetBaseFolder(folder.string());
  }
  ~GameFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  void Write(const char* name, const uint8_t* data, size_t size) const {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::filesystem::path folder;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GameFolder game;
  game.Write("ZornaStart.ini", data, size);
  game.Write("Copy.inc", data, size);
  startup::CIniFile ini;
  ini.Parse("ZornaStart.ini");
  // The headless transcript keeps every box until taken.
  platform::TakeTranscript();
  return 0;
}
