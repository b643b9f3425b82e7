// The process entry: game folder choice, then one main system built, run and
// destroyed.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_system.h"
#include "app/patch_hook.h"
#include "platform/backend.h"

namespace trov0 {

namespace {

namespace fs = std::filesystem;

constexpr char kStartFileName[] = "ZornaStart.ini";
// What a shown window's start asks for (SW_SHOWNORMAL).
constexpr int kShowNormal = 1;

// A folder of that name does not count.
bool HasStartFile(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / kStartFileName, ec);
}

// The options as one command line, so a value with blanks stays one token.
std::string JoinCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += ' ';
    const bool blank = arg.find(' ') != std::string::npos;
    const bool option = arg.size() >= 3 && (arg[0] == '-' || arg[0] == '/') && arg[2] == '=';
    if (!blank) {
      line += arg;
    } else if (option) {
      line += arg.substr(0, 3) + '"' + arg.substr(3) + '"';
    } else {
      line += '"' + arg + '"';
    }
  }
  return line;
}

}  // namespace

int RunProcess(const std::string& executablePath, const std::vector<std::string>& args) {
  bool headless = false;
  bool gameGiven = false;
  std::string game;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--headless") {
      headless = true;
    } else if (arg == "--game") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "zornarun: --game needs a folder\n");
        return kStartFailureExitCode;
      }
      game = args[++i];
      gameGiven = true;
    } else if (arg.rfind("--game=", 0) == 0) {
      game = arg.substr(7);
      gameGiven = true;
    } else {
      rest.push_back(arg);
    }
  }
  if (headless) platform::SelectHeadless(true);

  std::error_code ec;
  if (gameGiven) {
    fs::current_path(game, ec);
    if (ec) {
      std::fprintf(stderr, "zornarun: cannot open the game folder %s\n", game.c_str());
      return kStartFailureExitCode;
    }
  }
  fs::path folder = fs::current_path(ec);
  if (ec) return kStartFailureExitCode;
  // Only without an explicit --game: a start-up file beside the executable wins
  // over a current folder that has none.
  if (!gameGiven && !HasStartFile(folder)) {
    const fs::path beside = fs::path(executablePath).parent_path();
    if (!beside.empty() && HasStartFile(beside)) {
      fs::current_path(beside, ec);
      if (!ec) folder = fs::current_path(ec);
    }
  }

  const std::string commandLine = JoinCommandLine(rest);
  const PatchResult patch =
      RunZornaRunPatch(folder.string(), nullptr, nullptr, commandLine.c_str(), kShowNormal);
  if (patch.present) return patch.ran ? patch.exitCode : kStartFailureExitCode;

  CMainSystem system;
  if (!system.Init(nullptr, folder.string(), commandLine)) {
    system.Shutdown();
    return kStartFailureExitCode;
  }
  return system.Run();
}

}  // namespace trov0
