// The shell's folder files over arbitrary bytes: the same bytes as the game's
// "InstallInfo\SaveFolderSetting.ini", as its "Version.txt" (read in debug mode
// for the title and the version box) and as the start-up file's SaveFolder value,
// which must name exactly one folder inside the save folder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/folders.h"
#include "platform/files/path_resolver.h"
#include "platform/ui/message_box.h"
#include "tests/fuzz/fuzz_game_folder.h"

namespace folder_files_fuzz {

using namespace trov0;

namespace {

constexpr int32_t kUntouched = -7;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzGameFolder game("folder-files-fuzz");
  static const std::string gameFolder =
      platform::PathResolver::ToEngineForm(std::filesystem::canonical(game.folder).string()) + "\\";
  static const bool made = std::filesystem::create_directories(game.folder / "InstallInfo");
  (void)made;
  game.Write("InstallInfo/SaveFolderSetting.ini", data, size);
  game.Write("Version.txt", data, size);

  int32_t mode = kUntouched;
  if (ReadSaveFolderSetting(gameFolder + "InstallInfo\\SaveFolderSetting.ini", mode))
    Check(mode == kSaveFolderDocuments || mode == kSaveFolderAppData || mode == kSaveFolderGame);
  else
    Check(mode == kUntouched);

  // The text is the file up to its first NUL, and only a file of 1 to 255 bytes has one.
  const std::string text = ReadVersionText(gameFolder);
  const size_t nul = size == 0 ? 0 : strnlen(reinterpret_cast<const char*>(data), size);
  Check(size > 255 ? text.empty() : text.size() == nul);
  Check(text.empty() || std::memcmp(text.data(), data, text.size()) == 0);

  int32_t version = 0;
  std::memcpy(&version, data, size < sizeof version ? size : sizeof version);
  const std::string shown = FormatGameVersion(gameFolder, version);
  Check(!shown.empty() && (text.empty() || shown == text));
  ShowVersionBox("fuzz", shown);

  const std::string value(reinterpret_cast<const char*>(data), size);
  const std::string settings = MakeSettingsFolder(gameFolder, value);
  std::string host;
  if (platform::Paths().Resolve(settings + "x", host)) {
    static const std::filesystem::path root = std::filesystem::canonical(game.folder);
    const std::filesystem::path parent = std::filesystem::path(host).parent_path();
    Check(SanitizeFolderName(value).empty() ? parent == root : parent.parent_path() == root);
  }
  platform::TakeTranscript();
  return 0;
}

}  // namespace folder_files_fuzz
