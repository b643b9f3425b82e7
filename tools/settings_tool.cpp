// zorna-tool settings list | get KEY NAME: the debugger windows' settings as the
// runtime reads them.
#include <cstdio>
#include <string>

#include "platform/files/settings_store.h"
#include "tools/tool.h"

namespace tools {

int Settings(int argc, char** argv) {
  // An argument that looks like an option is named as bad before the action is judged; a lone "-"
  // is let through as ordinary text.
  if (argc >= 2 && argv[1][0] == '-' && argv[1][1] != '\0') return BadArgument("settings", argv[1]);
  const std::string action = argc >= 2 ? argv[1] : "";
  const std::string path = platform::SettingsFilePath();
  platform::CSettingsStore store;
  if (action == "list" && argc == 2) {
    store.Load(path);
    std::fputs(store.Text().c_str(), stdout);
    return 0;
  }
  // From here argc is 4, so argv[2] and argv[3], the key and the name, both exist.
  if (action != "get" || argc != 4) return UsageError("settings");
  for (int i = 2; i < 4; ++i)
    if (argv[i][0] == '-' && argv[i][1] != '\0') return BadArgument("settings", argv[i]);
  store.Load(path);
  const auto value = store.Get(argv[2], argv[3]);
  if (!value)
    return Failure("settings", path, std::string("no value ") + argv[3] + " in " + argv[2]);
  // The value holds either a number or a string. get_if answers null for the string, which is why
  // std::get below does not throw.
  if (const uint32_t* number = std::get_if<uint32_t>(&*value))
    std::printf("%u\n", *number);
  else
    std::printf("%s\n", std::get<std::string>(*value).c_str());
  return 0;
}

}  // namespace tools
