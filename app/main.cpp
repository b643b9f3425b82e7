// zornarun [--headless] [--game DIR] [-D=... -H=... -P=...]: runs a game folder.
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_system.h"
#include "platform/window.h"

int main(int argc, char** argv) {
  // Only the program: a test that runs the process entry keeps its own handlers.
  platform::CatchEndSignals();
  std::error_code ec;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec && argc > 0) executable = std::filesystem::absolute(argv[0], ec);
  return trov0::RunProcess(executable.string(), std::vector<std::string>(argv + 1, argv + argc));
}
