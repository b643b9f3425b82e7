// zorna-tool ini-dump PATH: parses a start-up file as the runtime would (its folder
// as the game folder) and prints every value the rest of the system can read.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/startup/ini_file.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "tools/tool.h"

namespace tools {

namespace {

// For values held as Shift-JIS bytes, which go through TerminalText before they are printed.
void PrintText(const char* key, std::string_view sjis) {
  std::printf("%s = %s\n", key, platform::TerminalText(sjis).c_str());
}

}  // namespace

int IniDump(int argc, char** argv) {
  // A lone "-" is not taken for an option and goes on as a file name.
  if (argc == 2 && argv[1][0] == '-' && argv[1][1] != '\0') return BadArgument("ini-dump", argv[1]);
  if (argc != 2) return UsageError("ini-dump");
  std::string hostPath = argv[1];
  size_t slash = hostPath.find_last_of('/');
  // "a.ini" gives the current folder, "/a.ini" gives "/" and "d/a.ini" gives "d". The root needs
  // its own case because the text before its slash is empty.
  std::string folder = slash == std::string::npos ? platform::HostCurrentFolder()
                       : slash == 0               ? std::string("/")
                                                  : hostPath.substr(0, slash);
  std::string fileName = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  // Reached when the path ends in a slash.
  if (fileName.empty()) return UsageError("ini-dump", "'" + hostPath + "' names no file");

  // Includes resolve against the game folder, which the file's own folder stands for.
  platform::Paths().SetBaseFolder(folder);
  startup::CIniFile ini;
  if (!ini.Parse(platform::PathResolver::ToEngineForm(fileName))) {
    // Parse gives the same false for a missing file and for bad contents, so the file is opened
    // here just to tell the two apart in the message.
    platform::HostFile file;
    if (!file.OpenRead(hostPath)) return ReadFailure("ini-dump", hostPath);
    // The parser's message says where.
    return Failure("ini-dump", hostPath,
                   WithEngineMessage("not a valid start-up file (or one of its includes)"));
  }

  // Values the interface offers are read through it; the boot name, volumes, joypad flag and
  // default volume rate come from the parser object itself.
  const startup::ITrov0Ini2& view = ini;
  std::printf("IniFileVersion = %d\n", view.IniFileVersion());
  std::printf("ViewWidth = %d\n", view.ViewWidth());
  std::printf("ViewHeight = %d\n", view.ViewHeight());
  PrintText("GameName", view.GameName());
  PrintText("RegName", view.RegName());
  PrintText("CodeName", view.CodeName());
  PrintText("MainVM", view.MainVM());
  PrintText("DLL", view.DLL());
  // There is no count to ask for: the list ends at the first null name.
  for (int32_t i = 0; const char* name = view.LoadDLL(i); ++i) {
    std::string key = "LoadDLL[" + std::to_string(i) + "]";
    PrintText(key.c_str(), name);
  }
  PrintText("SaveFolder", view.SaveFolder());
  PrintText("BootName", ini.BootName());
  const auto& volumes = ini.VolumeValancers();
  for (size_t i = 0; i < volumes.size(); ++i) {
    std::printf("VolumeValancer[%zu] = %s, %d\n", i,
                platform::TerminalText(volumes[i].name).c_str(), volumes[i].value);
  }
  std::printf("UseJoypad = %s\n", ini.UseJoypad() ? "true" : "false");
  std::printf("DefaultVolumeRate = %d\n", ini.DefaultVolumeRate());
  return 0;
}

}  // namespace tools
