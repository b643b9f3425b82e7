// zornarun run on a test's own X server as a player's desktop runs it: the headless
// environment of a home folder without what makes it headless, on the display.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/cli/headless_run.h"

namespace clitest {

// The environment of HeadlessEnvironment (`home`, `transcript`) for SDL's X11 video on
// `display`, without sound, and `extra` after it.
inline std::vector<std::string> DesktopEnvironment(const std::filesystem::path& home,
                                                   const std::filesystem::path& transcript,
                                                   const std::string& display,
                                                   const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env;
  for (const std::string& entry : HeadlessEnvironment(home, transcript))
    if (entry.rfind("ZORNA_HEADLESS=", 0) != 0 && entry.rfind("SDL_", 0) != 0 &&
        entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("ASAN_OPTIONS=", 0) != 0)
      env.push_back(entry);
  // libdbus and fontconfig, loaded for a display, keep buffers of their own.
  for (const std::string& entry :
       {"DISPLAY=" + display, std::string("SDL_VIDEODRIVER=x11"),
        std::string("SDL_AUDIODRIVER=dummy"), std::string("ASAN_OPTIONS=detect_leaks=0")})
    env.push_back(entry);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

}  // namespace clitest
