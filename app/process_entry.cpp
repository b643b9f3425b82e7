// The process entry: the command line, the game folder choice, then one main
// system built, run and destroyed.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_system.h"
#include "app/patch_hook.h"
#include "debugger/web_api.h"
#include "platform/backend.h"
#include "platform/files/host_files.h"
#include "platform/text.h"
#include "platform/ui/modal_ui.h"
#include "platform/web/web_server.h"

#ifndef ZORNA_VERSION
#error "ZORNA_VERSION comes from the project's version (app/CMakeLists.txt)"
#endif

namespace trov0 {

namespace {

constexpr char kStartFileName[] = "ZornaStart.ini";
// What a shown window's start asks for (SW_SHOWNORMAL).
constexpr int kShowNormal = 1;
constexpr int kUsageExitCode = 2;

constexpr char kHelp[] =
    "usage: zornarun [--headless] [--game DIR] [-D=FOLDER] [-H=SOCKET] [-P=PID]\n"
    "       zornarun --help | --version\n"
    "\n"
    "Runs the game folder DIR: its ZornaStart.ini, code image and data. Without --game\n"
    "the game folder is the current folder, or the program's own folder when only that\n"
    "one holds a ZornaStart.ini.\n"
    "\n"
    "  --headless        no window; sound plays into SDL's \"dummy\" audio driver\n"
    "                    unless SDL_AUDIODRIVER names another; message boxes are\n"
    "                    written to stderr (or to the file ZORNA_TRANSCRIPT names)\n"
    "                    and answered by their default button (or by ZORNA_ANSWERS)\n"
    "  --game DIR        the game folder (also --game=DIR)\n"
    "  -D=FOLDER         searched first for extension libraries\n"
    "  -H=SOCKET         the IDE link's socket\n"
    "  -P=PID            wait until that process has ended before starting\n"
    "                    (-D, -H and -P may also be written /D=, /H=, /P=)\n"
    "  -h, --help        print this help\n"
    "  --version         print the version\n"
    "\n"
    "Environment: ZORNA_HEADLESS=1 is --headless; ZORNA_VERBOSE=1 reports the\n"
    "backends chosen.\n"
    "Exit status: 0 at a clean end, 1 when the game cannot start or runs out of memory,\n"
    "2 on a usage error or when a headless script stops without system.Exit.\n";

std::string StartFilePath(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder + kStartFileName
                                                : folder + "/" + kStartFileName;
}

// A folder of that name does not count.
bool HasStartFile(const std::string& folder) {
  platform::HostEntryInfo info;
  return platform::StatHost(StartFilePath(folder), info) && info.kind == platform::EntryKind::File;
}

// "" for a bare name, "/" for a name at the root.
std::string ParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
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

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "zornarun: %s (see zornarun --help)\n",
               platform::TerminalTextUtf8(problem).c_str());
  return kUsageExitCode;
}

// One English line on stderr naming what failed; answers the start-up failure code.
int StartFailure(const std::string& what, std::string_view reason) {
  std::fprintf(stderr, "zornarun: %s: %.*s\n", platform::TerminalTextUtf8(what).c_str(),
               static_cast<int>(reason.size()), reason.data());
  return kStartFailureExitCode;
}

struct Options {
  bool headless = false;
  bool gameGiven = false;
  std::string game;
  std::vector<std::string> engine;  // -X=... and /X=..., for the main system
};

// -1 to go on; otherwise the exit code (help, version, usage error).
int ParseArguments(const std::vector<std::string>& args, Options& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("zornarun %s\n", ZORNA_VERSION);
      return 0;
    }
    if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--game" || arg.rfind("--game=", 0) == 0) {
      if (arg == "--game") {
        if (i + 1 >= args.size()) return UsageError("--game needs a folder");
        options.game = args[++i];
      } else {
        options.game = arg.substr(7);
      }
      if (options.game.empty()) return UsageError("--game needs a folder");
      options.gameGiven = true;
    } else if (arg.rfind("--", 0) == 0) {
      return UsageError("unknown option '" + arg + "'");
    } else if (arg.size() >= 3 && (arg[0] == '-' || arg[0] == '/') && arg[2] == '=') {
      // The main system drops every option of a line it cannot split: refuse here instead.
      std::vector<CommandLineOption> tokens;
      if (!TokenizeCommandLine(JoinCommandLine({arg}), tokens) || tokens.size() != 1)
        return UsageError("option '" + arg + "' cannot be passed on (a double quote?)");
      options.engine.push_back(arg);
    } else if (!arg.empty() && arg[0] == '-') {
      return UsageError("unknown option '" + arg + "'");
    } else {
      return UsageError("unexpected argument '" + arg +
                        "'; the game folder is given with --game DIR");
    }
  }
  return -1;
}

// The explicit game folder becomes the current folder; false (with its line) when
// it is no folder to run.
bool EnterGameFolder(const std::string& game) {
  using platform::HostFailure;
  platform::HostEntryInfo info;
  HostFailure failure = HostFailure::kNone;
  const char* problem = nullptr;
  if (!platform::StatHost(game, info, &failure)) {
    problem = failure == HostFailure::kMissing  ? "no such folder"
              : failure == HostFailure::kDenied ? "permission denied"
                                                : "cannot be read";
  } else if (info.kind != platform::EntryKind::Folder) {
    problem = "not a folder";
  } else if (!platform::SetHostCurrentFolder(game, &failure)) {
    problem = failure == HostFailure::kDenied ? "permission denied" : "cannot be entered";
  }
  if (problem == nullptr) return true;
  StartFailure(game, problem);
  return false;
}

// A start-up file that exists but cannot be read is the host's problem, not the game's:
// it is reported here, before anything is built or written.
bool StartFileReadable(const std::string& folder) {
  const std::string path = StartFilePath(folder);
  platform::HostFailure failure = platform::HostFailure::kNone;
  if (platform::CanOpenHostFile(path, &failure)) return true;
  StartFailure(path,
               failure == platform::HostFailure::kDenied ? "permission denied" : "cannot be read");
  return false;
}

}  // namespace

// The debugger's server ends with the run, whichever way it ends (a signal's end
// too): the program's exit does not wait for destructors, and its URL and page
// files, which lead to the run's token, must not outlive it.
namespace {
struct DebuggerServerEnd {
  ~DebuggerServerEnd() { debugger::StopWebDebugger(); }
};
}  // namespace

int RunProcess(const std::string& executablePath, const std::vector<std::string>& args) {
  Options options;
  if (const int exitCode = ParseArguments(args, options); exitCode >= 0) return exitCode;
  const DebuggerServerEnd serverEnd;
  if (options.headless) platform::SelectHeadless(true);
  platform::StartModalUi();
  if (options.gameGiven && !EnterGameFolder(options.game)) return kStartFailureExitCode;

  std::string folder = platform::HostCurrentFolder();
  if (folder.empty()) return StartFailure("the current folder", "cannot be read");
  // Only without an explicit --game: a start-up file beside the executable wins
  // over a current folder that has none.
  if (!options.gameGiven && !HasStartFile(folder)) {
    const std::string beside = ParentFolder(executablePath);
    if (!beside.empty() && HasStartFile(beside) && platform::SetHostCurrentFolder(beside))
      folder = platform::HostCurrentFolder();
  }

  const std::string commandLine = JoinCommandLine(options.engine);
  const bool startFile = HasStartFile(folder);
  // Native code runs only from a folder that is a game: not from wherever the
  // program happened to be started.
  if (startFile) {
    const PatchResult patch =
        RunZornaRunPatch(folder, nullptr, nullptr, commandLine.c_str(), kShowNormal);
    if (patch.present) return patch.ran ? patch.exitCode : kStartFailureExitCode;
  }

  if (startFile && !StartFileReadable(folder)) return kStartFailureExitCode;

  CMainSystem system;
  if (!system.Init(nullptr, folder, commandLine)) {
    system.Shutdown();
    // Asked to end while starting: a clean end, as at any other moment.
    if (system.EndedWhileStarting()) return 0;
    // The engine's own message has been shown; say in English what failed.
    if (!startFile) {
      std::fprintf(stderr, "zornarun: no %s in %s%s; --game DIR chooses another game folder\n",
                   kStartFileName, platform::TerminalTextUtf8(folder).c_str(),
                   options.gameGiven ? "" : " (nor beside the program)");
      return kStartFailureExitCode;
    }
    const StartProblem& problem = system.GetStartProblem();
    return problem.reason.empty() ? StartFailure(folder, "the game cannot start")
                                  : StartFailure(problem.path, problem.reason);
  }
  // What a run that crashed or was killed left of its debugger goes once a game runs
  // (its lock's folder exists then); a started debugger has done so already.
  platform::RemoveStaleWebFiles();
  return system.Run();
}

}  // namespace trov0
