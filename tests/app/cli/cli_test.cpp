// zornarun and zorna-tool as a user runs them: each case starts the built program
// and checks its exit code, which stream says what, and that bad input writes nothing.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/instance_lock.h"
#include "tests/app/cli/desktop_run.h"
#include "tests/app/cli/headless_run.h"
#include "tests/app/cli/x_client.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"
#include "tools/asm/assembler.h"
#include "tools/tool.h"
#include "tools/writers/uzo_writer.h"

extern char** environ;

namespace cli_test {
namespace {

namespace fs = std::filesystem;

constexpr char kRun[] = ZORNARUN;
constexpr char kTool[] = ZORNA_TOOL;
// The child could not give up root; the case cannot be tested here.
constexpr int kCannotDropRoot = 125;

constexpr char kStartFile[] = "GameName = \"Cli Test\"\r\nCodeName = \"code.tvb\"\r\n";
constexpr char kExitAtOnce[] = ".main main\n.func main void\n    PUSH 0\n    CALLSYS system.Exit\n";

// What a stream must hold.
enum class Stream { kEmpty, kText, kOneLine };

// What the case's folder (the current folder of the run) holds besides "junk.bin".
enum class Folder { kPlain, kGame, kUnreadableStartFile };

struct Case {
  const char* name;
  const char* program;
  std::string args;  // blank-separated; "@" stands for the case's folder
  Folder folder;
  int exitCode;
  Stream out;
  std::string outHas;  // "" for no check; "@" stands for the folder, "@@" for "@"
  Stream err;
  std::string errHas;
  std::string transcriptHas;  // "" for an empty transcript (no message box)
  bool writesNothing;         // neither the folder nor the home folders change
  std::string env = "";       // one more VARIABLE=VALUE
};

struct Result {
  int exitCode = -1;
  std::string out, err, transcript;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Substitute(std::string text, const std::string& folder) {
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    // "@@" is a plain "@" (a synopsis may hold one: NAME[@X,Y,Z]).
    if (at + 1 < text.size() && text[at + 1] == '@') {
      text.erase(at, 1);
      continue;
    }
    text.replace(at, 1, folder);
    at += folder.size() - 1;
  }
  return text;
}

// `text` as it stands, through Substitute.
std::string Literal(std::string text) {
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 2))
    text.insert(at, 1, '@');
  return text;
}

// Every entry below `root` with its size, so a new or changed file shows.
std::set<std::string> Snapshot(const fs::path& root) {
  std::set<std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::error_code sizeError;
    const auto size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
    entries.insert(it->path().string() + " " + std::to_string(size));
  }
  return entries;
}

// A game folder named `name` under `root` holding `image` as its code and a start
// file naming it, with `more` start-file lines after.
fs::path WriteGame(const fs::path& root, const std::string& name, const std::vector<uint8_t>& image,
                   const std::string& more = "") {
  const fs::path folder = root / name;
  fs::create_directories(folder);
  std::ofstream(folder / "code.tvb", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  std::ofstream(folder / "ZornaStart.ini")
      << "GameName = \"" << name << "\"\r\nCodeName = \"code.tvb\"\r\n"
      << more;
  return folder;
}

bool IsOneLine(const std::string& text) {
  return !text.empty() && text.back() == '\n' && std::count(text.begin(), text.end(), '\n') == 1;
}

void ExpectStream(const char* which, Stream expected, const std::string& text) {
  switch (expected) {
    case Stream::kEmpty:
      EXPECT_EQ(text, "") << which;
      break;
    case Stream::kText:
      EXPECT_NE(text, "") << which;
      break;
    case Stream::kOneLine:
      EXPECT_TRUE(IsOneLine(text)) << which << ": " << text;
      break;
  }
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { clitest::MakeHome(home_.path()); }

  // The caller's environment with the test's own home, runtime folder and transcript.
  std::vector<std::string> Environment(const fs::path& transcriptPath) const {
    return clitest::HeadlessEnvironment(home_.path(), transcriptPath);
  }

  // zornarun (with `args`) in `folder` under `env`, its input and output on /dev/null;
  // its pid, not waited for.
  static pid_t StartGameIn(const fs::path& folder, std::vector<std::string> env,
                           std::vector<std::string> args = {}) {
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), kRun);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      if (::chdir(folder.c_str()) != 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0)
        ::_exit(126);
      ::execve(kRun, argv.data(), envp.data());
      ::_exit(127);
    }
    return pid;
  }

  // Runs `program` in `folder` with the test's own home and transcript. `asNobody`
  // gives up root in the child, so that file permissions apply.
  Result Run(const char* program, const std::vector<std::string>& args, const fs::path& folder,
             const std::vector<std::string>& extraEnv = {}, bool asNobody = false) {
    const fs::path outPath = logs_.path() / "out";
    const fs::path errPath = logs_.path() / "err";
    const fs::path transcriptPath = logs_.path() / "transcript";
    fs::remove(transcriptPath);

    std::vector<std::string> argStore = {program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    // An extra VARIABLE=VALUE replaces the variable's entry.
    std::vector<std::string> envStore = Environment(transcriptPath);
    for (const std::string& extra : extraEnv)
      std::erase_if(envStore, [&extra](const std::string& entry) {
        return entry.substr(0, entry.find('=') + 1) == extra.substr(0, extra.find('=') + 1);
      });
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv, envp;
    for (auto& a : argStore) argv.push_back(a.data());
    for (auto& e : envStore) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Result result;
    if (in < 0 || out < 0 || err < 0) {
      ADD_FAILURE() << "cannot open the output files";
      return result;
    }
    pid_t pid = -1;
    if (asNobody && ::geteuid() == 0) {
      pid = ::fork();
      if (pid == 0) {
        if (::chdir(folder.c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0)
          ::_exit(126);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
          ::_exit(kCannotDropRoot);
        ::execve(program, argv.data(), envp.data());
        ::_exit(127);
      }
    } else {
      // Without a fork: copying the sanitized test process's memory map for each run
      // costs more than many of the runs.
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, in, 0);
      posix_spawn_file_actions_adddup2(&actions, out, 1);
      posix_spawn_file_actions_adddup2(&actions, err, 2);
      posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
      if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
      posix_spawn_file_actions_destroy(&actions);
    }
    ::close(in);
    ::close(out);
    ::close(err);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
      ADD_FAILURE() << "cannot run " << program;
      return result;
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    result.transcript = ReadAll(transcriptPath);
    return result;
  }

  // The test's environment for a run on `display` with a real window and no sound.
  std::vector<std::string> WindowedEnvironment(const std::string& display) const {
    return clitest::DesktopEnvironment(home_.path(), logs_.path() / "transcript", display);
  }

  fs::path MakeFolder(const std::string& name, Folder kind) {
    const fs::path folder = work_.path() / name;
    fs::create_directories(folder);
    std::ofstream(folder / "junk.bin") << "not a picture, not a save";
    if (kind == Folder::kGame) {
      std::vector<uint8_t> image;
      std::string errors;
      EXPECT_TRUE(tools::AssembleFile(kExitAtOnce, tools::AssembleOptions{}, image, errors))
          << errors;
      std::ofstream(folder / "code.tvb", std::ios::binary)
          .write(reinterpret_cast<const char*>(image.data()),
                 static_cast<std::streamsize>(image.size()));
    }
    if (kind != Folder::kPlain) std::ofstream(folder / "ZornaStart.ini") << kStartFile;
    if (kind == Folder::kUnreadableStartFile)
      fs::permissions(folder / "ZornaStart.ini", fs::perms::none, fs::perm_options::replace);
    return folder;
  }

  void Check(const Case& c, size_t index) {
    SCOPED_TRACE(c.name);
    const fs::path folder = MakeFolder("case" + std::to_string(index), c.folder);
    const std::string at = folder.string();
    std::vector<std::string> args;
    std::istringstream words(Substitute(c.args, at));
    for (std::string word; words >> word;) args.push_back(word);
    std::vector<std::string> env;
    if (!c.env.empty()) env.push_back(c.env);
    const auto folderBefore = Snapshot(folder);
    const auto homeBefore = Snapshot(home_.path());

    const bool asNobody = c.folder == Folder::kUnreadableStartFile;
    const Result r = Run(c.program, args, folder, env, asNobody);
    if (asNobody && r.exitCode == kCannotDropRoot) {
      std::cout << "[ SKIPPED  ] " << c.name << ": cannot give up root here\n";
      return;
    }
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    ExpectStream("stdout", c.out, r.out);
    ExpectStream("stderr", c.err, r.err);
    if (!c.outHas.empty()) {
      EXPECT_NE(r.out.find(Substitute(c.outHas, at)), std::string::npos) << r.out;
    }
    if (!c.errHas.empty()) {
      EXPECT_NE(r.err.find(Substitute(c.errHas, at)), std::string::npos) << r.err;
    }
    if (c.transcriptHas.empty()) {
      EXPECT_EQ(r.transcript, "");
    } else {
      EXPECT_NE(r.transcript.find(Substitute(c.transcriptHas, at)), std::string::npos)
          << r.transcript;
    }
    if (c.writesNothing) {
      EXPECT_EQ(Snapshot(folder), folderBefore);
      EXPECT_EQ(Snapshot(home_.path()), homeBefore);
    }
  }

  testsupport::TempFolder home_;  // HOME and the XDG folders of the runs
  testsupport::TempFolder work_;  // the cases' folders
  testsupport::TempFolder logs_;  // stdout, stderr and the transcript of a run
};

TEST_F(CliTest, BothProgramsFollowTheConventions) {
  using enum Stream;
  using enum Folder;
  const std::string version = std::string("zornarun ") + ZORNA_VERSION + "\n";
  // clang-format off
  const Case cases[] = {
      // name, program, arguments, folder, exit code, stdout, stderr, transcript, writes nothing
      {"tool --help", kTool, "--help", kPlain, 0, kText, "usage: zorna-tool", kEmpty, "", "", true},
      {"tool -h", kTool, "-h", kPlain, 0, kText, "usage: zorna-tool", kEmpty, "", "", true},
      {"tool without a command", kTool, "", kPlain, 2, kEmpty, "", kText, "usage: zorna-tool", "",
       true},
      {"tool, unknown command", kTool, "frobnicate", kPlain, 2, kEmpty, "", kOneLine,
       "zorna-tool: unknown command 'frobnicate' (see zorna-tool --help)\n", "", true},
      {"tool, unknown option", kTool, "--frob", kPlain, 2, kEmpty, "", kOneLine,
       "zorna-tool: unknown option '--frob'", "", true},
      {"command, unknown option", kTool, "asm x.zasm --bogus", kPlain, 2, kEmpty, "", kOneLine,
       "zorna-tool asm: unknown option '--bogus' (see zorna-tool asm --help)\n", "", true},
      {"command, option without its value", kTool, "cg info @/junk.bin -o", kPlain, 2, kEmpty, "",
       kOneLine, "zorna-tool cg: option '-o' needs a value", "", true},
      {"command, missing argument", kTool, "ini-dump", kPlain, 2, kEmpty, "", kOneLine,
       "usage: zorna-tool ini-dump PATH\n", "", true},
      {"command, not an image", kTool, "cg info @/junk.bin", kPlain, 1, kEmpty, "", kOneLine,
       "zorna-tool cg: @/junk.bin: not a recognised image\n", "", true},
      {"command, no such file", kTool, "savedump @/missing.sav", kPlain, 1, kEmpty, "", kOneLine,
       "zorna-tool savedump: @/missing.sav: no such file\n", "", true},
      {"command, a folder for a file", kTool, "yip unwrap @", kPlain, 1, kEmpty, "", kOneLine,
       "zorna-tool yip: @: is a folder, not a file\n", "", true},
      {"gfxprobe takes --headless from old callers", kTool, "gfxprobe --headless", kPlain, 2,
       kEmpty, "", kOneLine, "usage: zorna-tool gfxprobe --out DIR\n", "", true},
      {"run --help", kRun, "--help", kPlain, 0, kText, "usage: zornarun", kEmpty, "", "", true},
      {"run -h, beside --headless", kRun, "--headless -h", kPlain, 0, kText, "usage: zornarun",
       kEmpty, "", "", true},
      {"run --version", kRun, "--version", kPlain, 0, kOneLine, version, kEmpty, "", "", true},
      {"run, unknown option", kRun, "--foo", kPlain, 2, kEmpty, "", kOneLine,
       "zornarun: unknown option '--foo' (see zornarun --help)\n", "", true},
      {"run, unknown short option", kRun, "-x", kPlain, 2, kEmpty, "", kOneLine,
       "zornarun: unknown option '-x'", "", true},
      {"run, a folder without --game", kRun, "@", kPlain, 2, kEmpty, "", kOneLine,
       "zornarun: unexpected argument '@'", "", true},
      {"run, --game without its folder", kRun, "--headless --game", kPlain, 2, kEmpty, "",
       kOneLine, "zornarun: --game needs a folder", "", true},
      // The engine's own message, then the English line.
      {"run, no start-up file", kRun, "--headless", kPlain, 1, kEmpty, "", kOneLine,
       "zornarun: no ZornaStart.ini in @ (nor beside the program); --game DIR", "ZornaStart.ini",
       true},
      {"run, no start-up file in --game", kRun, "--headless --game=@", kPlain, 1, kEmpty, "",
       kOneLine, "zornarun: no ZornaStart.ini in @; --game DIR", "ZornaStart.ini", true},
      {"run, no such game folder", kRun, "--headless --game @/nowhere", kPlain, 1, kEmpty, "",
       kOneLine, "zornarun: @/nowhere: no such folder\n", "", true},
      {"run, a file as the game folder", kRun, "--headless --game @/junk.bin", kPlain, 1, kEmpty,
       "", kOneLine, "zornarun: @/junk.bin: not a folder\n", "", true},
      {"run, unreadable start-up file", kRun, "--headless", kUnreadableStartFile, 1, kEmpty, "",
       kOneLine, "zornarun: @/ZornaStart.ini: permission denied\n", "", true},
      // The main system gets -H (its message shows that) and runs the game to its end,
      // without a word on stderr.
      {"run, a game with the engine's options", kRun,
       "--headless --game @ /D=@/ext -P= -H=@/no-ide.sock", kGame, 0, kEmpty, "", kEmpty, "",
       "\u3010 H \u3011", false},
      {"run, verbose", kRun, "--headless", kGame, 0, kEmpty, "", kOneLine,
       "headless: no window, no sound device\n", "", false, "ZORNA_VERBOSE=1"},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(cases); ++i) Check(cases[i], i);
}

// A start that fails shows the engine's own boxes, then one English line naming the
// file or folder at fault and the reason, and exits 1. The window setting it found
// stays as it was: the window deletes it as it reads it, and a start that fails after
// the window was made puts it back (before, only a clean exit wrote it again).
TEST_F(CliTest, AFailedStartEndsWithOneEnglishLine) {
  // A start-up file is a few hundred bytes: one of more than a megabyte is refused
  // unread.
  const std::string hugeStartFile = "GameName = \"Huge\"\r\n" + std::string(1 << 20, ' ');
  const struct {
    const char* name;
    const char* startFile;  // its text; the code image stays as MakeFolder wrote it
    const char* code;       // replaces the code image; "" removes it, null keeps it
    bool held;              // another run holds the game's single-instance lock
    std::string line;       // "@" for the folder
    const char* gameName;   // whose settings folder holds the window setting
  } cases[] = {
      {"no code image", kStartFile, "", false, "zornarun: @/code.tvb: no such file\n", "Cli Test"},
      {"a damaged code image", kStartFile, "not a code image", false,
       "zornarun: @/code.tvb: not a loadable code image\n", "Cli Test"},
      {"a damaged start-up file", "GameName = \"open\r\n", nullptr, false,
       "zornarun: @/ZornaStart.ini: not a valid start-up file\n", "Cli Test"},
      {"a start-up file of more than a megabyte", hugeStartFile.c_str(), nullptr, false,
       "zornarun: @/ZornaStart.ini: larger than 1 MiB (with its includes)\n", "Cli Test"},
      {"a second start",
       "GameName = \"Held\"\r\nBootName = \"CliHeld\"\r\nCodeName = \"code.tvb\"\r\n", nullptr,
       true, "zornarun: @: the game is already running\n", "Held"},
  };
  const std::string windowSetting = clitest::WindowSettingFile(true, true, 800, 600, 20, 30);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path saves = home_.path() / "Documents" / "RozevUzor" / c.gameName / "SaveData";
    fs::create_directories(saves);
    std::ofstream(saves / "WindowSetting.sav", std::ios::binary | std::ios::trunc) << windowSetting;
    const fs::path folder = MakeFolder("start" + std::to_string(i), Folder::kGame);
    std::ofstream(folder / "ZornaStart.ini", std::ios::binary | std::ios::trunc) << c.startFile;
    if (c.code != nullptr && *c.code == '\0') fs::remove(folder / "code.tvb");
    if (c.code != nullptr && *c.code != '\0')
      std::ofstream(folder / "code.tvb", std::ios::binary | std::ios::trunc) << c.code;
    // The run's lock folder is the test's: this process holds the name there.
    platform::InstanceLock* lock = nullptr;
    if (c.held) {
      const std::string previous =
          std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
      ::setenv("XDG_RUNTIME_DIR", (home_.path() / "run").c_str(), 1);
      lock = platform::AcquireInstanceLock("CliHeld");
      if (previous.empty())
        ::unsetenv("XDG_RUNTIME_DIR");
      else
        ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
      ASSERT_NE(lock, nullptr);
    }
    // The boxes go to stderr too, before the line.
    const Result r = Run(kRun, {"--headless"}, folder, {"ZORNA_TRANSCRIPT="});
    platform::ReleaseInstanceLock(lock);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    const std::string line = Substitute(c.line, folder.string());
    ASSERT_GE(r.err.size(), line.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - line.size()), line) << r.err;
    EXPECT_EQ(r.err.find("[message box] "), 0u) << r.err;
    // A path a box shows is in the host's own form.
    EXPECT_EQ(r.err.find('\\'), std::string::npos) << r.err;
    if (c.code != nullptr) {
      EXPECT_NE(r.err.find("【 " + folder.string() + "/code.tvb 】"), std::string::npos) << r.err;
    }
    EXPECT_EQ(clitest::ReadAll(saves / "WindowSetting.sav"), windowSetting);
  }
}

// The patch library runs only from a game folder, and only a file inside it.
TEST_F(CliTest, APatchRunsOnlyFromAGameFolder) {
  struct PatchCase {
    const char* name;
    Folder folder;
    bool linkOut;  // a link to the library where the build left it, not a copy
    int exitCode;  // 42: RunPatch ran
  };
  const PatchCase cases[] = {
      {"a game folder", Folder::kGame, false, 42},
      {"a plain current folder", Folder::kPlain, false, 1},
      {"a link leaving the game folder", Folder::kGame, true, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const PatchCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path folder = MakeFolder("patch" + std::to_string(i), c.folder);
    if (c.linkOut)
      fs::create_symlink(ZORNA_TEST_PATCH, folder / "ZornaRunPatch.so");
    else
      fs::copy_file(ZORNA_TEST_PATCH, folder / "ZornaRunPatch.so");
    const Result r = Run(kRun, {"--headless"}, folder);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  }
}

// SIGTERM, SIGINT and SIGHUP end a running game as its exit does, without asking:
// it writes its settings files and exits 0. So does a script that never pumps
// (an endless loop, the two-billion-step loop, a loop under a peek-lock): it ends
// within about a second of the signal too.
TEST_F(CliTest, AnEndSignalEndsTheGameCleanly) {
  // Each shows one box (the test's sign that the game runs), then runs its loop.
  constexpr char kReady[] =
      ".main main\n.func main void\n.local int i\n    S_PUSH \"ready\"\n"
      "    CALLSYS system.MsgBox\n    S_POP\n";
  struct Case {
    const char* name;
    const char* loop;
    std::vector<int> signals;
  };
  const Case cases[] = {
      {"Idle",
       "loop:\n    PUSH 1\n    CALLSYS system.Sleep\n    CALLSYS system.Peek\n    JUMP loop\n",
       {SIGTERM, SIGINT, SIGHUP}},
      {"Endless", "loop:\n    JUMP loop\n    RETURN\n", {SIGTERM, SIGINT}},
      {"TwoBillion",
       "loop:\n    SH_LOCALINC i\n    SH_IF_LOCALREF_LT_IMM i, 2000000000, loop\n"
       "    RETURN\n",
       {SIGTERM}},
      {"PeekLocked",
       "    CALLSYS system.LockPeek\n    POP\nloop:\n    JUMP loop\n    RETURN\n",
       {SIGTERM}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image;
    std::string errors;
    ASSERT_TRUE(
        tools::AssembleFile(std::string(kReady) + c.loop, tools::AssembleOptions{}, image, errors))
        << errors;
    for (const int signal : c.signals) {
      const std::string game = c.name + std::to_string(signal);
      SCOPED_TRACE(game);
      const fs::path folder = WriteGame(work_.path(), game, image);
      // The transcript is a FIFO: its first box arrives only once the game runs.
      const fs::path fifo = logs_.path() / (game + ".fifo");
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      const pid_t pid = StartGameIn(folder, Environment(fifo), {"--headless"});
      ASSERT_GT(pid, 0);
      // Waits for the box, or for the game to end without one (then the test fails).
      const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
      ASSERT_GE(reader, 0);
      ASSERT_GE(ended, 0);
      std::string transcript;
      bool running = true;
      while (running && transcript.find("[answer]") == std::string::npos) {
        pollfd fds[2] = {{reader, POLLIN, 0}, {ended, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        char buffer[256];
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n > 0) transcript.append(buffer, static_cast<size_t>(n));
        if ((fds[1].revents & POLLIN) != 0 && n <= 0) running = false;
      }
      EXPECT_TRUE(running) << "the game ended before its box: " << transcript;
      EXPECT_NE(transcript.find("ready"), std::string::npos) << transcript;
      const auto signalled = std::chrono::steady_clock::now();
      ::kill(pid, signal);
      // The end, within the events' bound, far past the second it takes.
      pollfd end = {ended, POLLIN, 0};
      const auto bound = std::chrono::milliseconds(testsupport::kEventLimit);
      while (::poll(&end, 1, static_cast<int>(bound.count())) < 0) {
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
      std::printf("%s: exit %.2f s after the signal\n", game.c_str(), seconds);
      if ((end.revents & POLLIN) == 0) {
        ADD_FAILURE() << "still running " << testsupport::kEventLimit.count()
                      << " s after the signal";
        ::kill(pid, SIGKILL);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      // No question was asked (a close request would ask first).
      char buffer[256];
      for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        transcript.append(buffer, static_cast<size_t>(n));
      EXPECT_EQ(transcript.find("[answer]"), transcript.rfind("[answer]")) << transcript;
      ::close(reader);
      ::close(ended);
      EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 0);
      std::set<std::string> written;
      for (const auto& entry : fs::recursive_directory_iterator(home_.path() / "Documents"))
        if (entry.is_regular_file() && entry.path().string().find(game) != std::string::npos)
          written.insert(entry.path().filename().string());
      EXPECT_EQ(written, (std::set<std::string>{"MouseCursorSetting.sav", "Volume.sav",
                                                "WindowSetting.sav"}));
    }
  }
}

// A game window destroyed by another X client, or its connection killed (xkill),
// ends the game through its clean exit. Needs Xvfb; skipped without it.
TEST_F(CliTest, AWindowLostFromOutsideEndsTheGameCleanly) {
  clitest::Child server;  // stopped last, whichever way the test ends
  const std::string display = xclient::StartXvfb(server.pid);
  if (display.empty()) GTEST_SKIP() << "no Xvfb here";
  // Closed before the server stops: Xlib ends a process whose server went away.
  auto watching = std::make_unique<xclient::Watcher>(display);
  xclient::Watcher& watcher = *watching;
  ASSERT_TRUE(watcher.Connected());

  // Saves "ready.sav" (the test's sign that the window is up and the script runs),
  // then idles until it ends.
  constexpr char kIdle[] =
      ".main main\n.func main void\n    S_PUSH \"key\"\n    S_PUSH \"ready.sav\"\n"
      "    CALLSYS system.GlobalSave\n    POP\nloop:\n    PUSH 1\n    CALLSYS system.Sleep\n"
      "    CALLSYS system.Peek\n    JUMP loop\n";
  std::vector<uint8_t> image;
  std::string errors;
  ASSERT_TRUE(tools::AssembleFile(kIdle, tools::AssembleOptions{}, image, errors)) << errors;
  for (const bool killClient : {true, false}) {
    const std::string game = killClient ? "Killed" : "Destroyed";
    SCOPED_TRACE(game);
    const fs::path folder = WriteGame(work_.path(), game, image);
    const fs::path saves = home_.path() / "Documents" / "RozevUzor" / game / "SaveData";
    fs::create_directories(saves);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, saves.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    const pid_t pid = StartGameIn(folder, WindowedEnvironment(display));
    ASSERT_GT(pid, 0);
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(ended, 0);
    // Lost while SDL still waits for the window's first showing, the game cannot end
    // cleanly: the test acts once the script runs.
    bool running = true;
    while (running && !fs::exists(saves / "ready.sav")) {
      pollfd fds[2] = {{watch, POLLIN, 0}, {ended, POLLIN, 0}};
      if (::poll(fds, 2, -1) <= 0) continue;
      char events[4096];
      if ((fds[0].revents & POLLIN) != 0 && ::read(watch, events, sizeof events) < 0) continue;
      if ((fds[1].revents & POLLIN) != 0) running = false;
    }
    ::close(watch);
    EXPECT_TRUE(running) << "the game ended before its script ran";
    const unsigned long window = watcher.WaitForWindow(game, ended);
    EXPECT_NE(window, 0u) << "the game ended before its window showed";
    if (window != 0 && killClient) watcher.KillClientOf(window);
    if (window != 0 && !killClient) watcher.Destroy(window);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(ended);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::set<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(home_.path() / "Documents"))
      if (entry.is_regular_file() && entry.path().string().find(game) != std::string::npos)
        written.insert(entry.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string>{"MouseCursorSetting.sav", "Volume.sav",
                                              "WindowSetting.sav", "ready.sav"}));
  }
  watching.reset();
}

// The same, in a script that never pumps after its start: a loop of sleeps. The game
// sees the loss from a connection of its own, not in the pump, ends the script as at an
// end signal and writes its settings; a server that has gone ends it so too. Before, the
// loss waited for a pump that never came, and the game ran on for ever. Needs Xvfb;
// skipped without it.
TEST_F(CliTest, AWindowLostFromOutsideEndsAGameThatDoesNotPump) {
  clitest::Child server;  // stopped last, whichever way the test ends
  const std::string display = xclient::StartXvfb(server.pid);
  if (display.empty()) GTEST_SKIP() << "no Xvfb here";
  auto watching = std::make_unique<xclient::Watcher>(display);
  ASSERT_TRUE(watching->Connected());
  // The game's own time after the loss past which it does not end by itself: its end
  // takes a second or so of it.
  constexpr double kNeverEndsSeconds = 20;

  constexpr char kBusy[] =
      ".main main\n.func main void\n    S_PUSH \"key\"\n    S_PUSH \"ready.sav\"\n"
      "    CALLSYS system.GlobalSave\n    POP\nloop:\n    PUSH 1\n    CALLSYS system.Sleep\n"
      "    JUMP loop\n";
  std::vector<uint8_t> image;
  std::string errors;
  ASSERT_TRUE(tools::AssembleFile(kBusy, tools::AssembleOptions{}, image, errors)) << errors;
  enum class Loss { kKilled, kDestroyed, kServerGone };
  // The server's going last: nothing follows it.
  for (const Loss loss : {Loss::kKilled, Loss::kDestroyed, Loss::kServerGone}) {
    const std::string game = loss == Loss::kKilled      ? "BusyKilled"
                             : loss == Loss::kDestroyed ? "BusyDestroyed"
                                                        : "BusyServerGone";
    SCOPED_TRACE(game);
    const fs::path folder = WriteGame(work_.path(), game, image);
    const fs::path saves = home_.path() / "Documents" / "RozevUzor" / game / "SaveData";
    clitest::Child child(StartGameIn(folder, WindowedEnvironment(display)));
    ASSERT_GT(child.pid, 0);
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
    ASSERT_GE(ended, 0);
    testsupport::Await(
        [&] { return fs::exists(saves / "ready.sav") || tools::ProcessEnded(child.pid); });
    ASSERT_TRUE(fs::exists(saves / "ready.sav")) << "the game ended before its script ran";
    const unsigned long window = watching->WaitForWindow(game, ended);
    ::close(ended);
    ASSERT_NE(window, 0u) << "the game ended before its window showed";
    if (loss == Loss::kKilled) watching->KillClientOf(window);
    if (loss == Loss::kDestroyed) watching->Destroy(window);
    if (loss == Loss::kServerGone) {
      watching.reset();  // Xlib would end the test at its server's going
      server.Stop();
    }
    clitest::OwnTime own(child.pid);
    double ownSeconds = 0;
    testsupport::Await([&] {
      ownSeconds = own.Seconds();
      return tools::ProcessEnded(child.pid) || ownSeconds > kNeverEndsSeconds;
    });
    if (!tools::ProcessEnded(child.pid)) {
      ADD_FAILURE() << "still running " << ownSeconds << " s of its own time after the loss";
      ::kill(child.pid, SIGKILL);
      continue;  // the child reaps it
    }
    // Ended: its last threads may still be on their way out.
    EXPECT_EQ(child.Ended(testsupport::kEventLimit), 0);
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(saves))
      if (entry.is_regular_file()) written.insert(entry.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string>{"MouseCursorSetting.sav", "Volume.sav",
                                              "WindowSetting.sav", "ready.sav"}));
  }
}

// Dragging the frame under a window manager keeps the view's aspect at every edge
// and corner; the size shown when the button is let go is the size kept (and saved
// at exit), and a left-edge drag resizes without moving the right edge. Needs Xvfb,
// openbox and xdotool; skipped without them.
TEST_F(CliTest, AFrameDragKeepsTheAspectAndTheSizeShown) {
  clitest::Child server;  // declared first: stopped last
  const std::string display = xclient::StartXvfb(server.pid, "1600x1200x24");
  if (display.empty()) GTEST_SKIP() << "no Xvfb here";
  clitest::Child manager{xclient::StartWindowManager(display)};
  if (manager.pid <= 0) GTEST_SKIP() << "no openbox here";
  if (!xclient::RunXdotool(display, {"version"})) GTEST_SKIP() << "no xdotool here";
  auto watching = std::make_unique<xclient::Watcher>(display);
  ASSERT_TRUE(watching->Connected());

  // Saves "ready.sav" once the script runs, then idles until it ends.
  constexpr char kIdle[] =
      ".main main\n.func main void\n    S_PUSH \"key\"\n    S_PUSH \"ready.sav\"\n"
      "    CALLSYS system.GlobalSave\n    POP\nloop:\n    PUSH 1\n    CALLSYS system.Sleep\n"
      "    CALLSYS system.Peek\n    JUMP loop\n";
  std::vector<uint8_t> image;
  std::string errors;
  ASSERT_TRUE(tools::AssembleFile(kIdle, tools::AssembleOptions{}, image, errors)) << errors;
  const fs::path folder =
      WriteGame(work_.path(), "Drag", image, "ViewWidth = 640\r\nViewHeight = 480\r\n");
  const fs::path saves = home_.path() / "Documents" / "RozevUzor" / "Drag" / "SaveData";
  clitest::Child game;
  game.pid = StartGameIn(folder, WindowedEnvironment(display));
  ASSERT_GT(game.pid, 0);
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, game.pid, 0));
  ASSERT_GE(ended, 0);
  for (pollfd fd = {ended, POLLIN, 0}; !fs::exists(saves / "ready.sav");)
    ASSERT_EQ(::poll(&fd, 1, 20), 0) << "the game ended before its script ran";
  const unsigned long window = watching->FindViewable("Drag", ended);
  ASSERT_NE(window, 0u) << "the game ended before its window showed";

  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
  };
  // The rectangle once the window manager and the game have settled on one that
  // `wanted` takes: the same in five looks a tenth of a second apart. The last one
  // seen when that does not come.
  const auto settled = [&](const auto& wanted) {
    Rect last;
    int steady = 0;
    testsupport::Await([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Rect now;
      watching->ClientRect(window, now.x, now.y, now.width, now.height);
      steady =
          now.x == last.x && now.y == last.y && now.width == last.width && now.height == last.height
              ? steady + 1
              : 0;
      last = now;
      return steady >= 5 && wanted(now);
    });
    return last;
  };
  Rect rect = settled([](const Rect& r) { return r.width == 640 && r.height == 480; });
  EXPECT_EQ(rect.width, 640);
  EXPECT_EQ(rect.height, 480);

  // Where each drag takes hold, from the client rectangle: openbox's frame has a
  // one-pixel border and a five-pixel handle with corner grips below the client.
  const struct {
    const char* name;
    int (*holdX)(const Rect&);
    int (*holdY)(const Rect&);
    int dx, dy;
    bool leftMoves, rightMoves, bottomMoves;
  } drags[] = {
      {"the bottom edge, 100 down", [](const Rect& r) { return r.x + r.width / 2; },
       [](const Rect& r) { return r.y + r.height + 2; }, 0, 100, false, true, true},
      {"the left edge, 100 out", [](const Rect& r) { return r.x - 1; },
       [](const Rect& r) { return r.y + r.height / 2; }, -100, 0, true, false, true},
      {"the bottom-right corner", [](const Rect& r) { return r.x + r.width - 4; },
       [](const Rect& r) { return r.y + r.height + 2; }, 60, 60, false, true, true},
  };
  for (const auto& drag : drags) {
    SCOPED_TRACE(drag.name);
    const Rect before = rect;
    const int x = drag.holdX(before);
    const int y = drag.holdY(before);
    ASSERT_TRUE(xclient::RunXdotool(display, {"mousemove",
                                              std::to_string(x),
                                              std::to_string(y),
                                              "sleep",
                                              "0.2",
                                              "mousedown",
                                              "1",
                                              "sleep",
                                              "0.2",
                                              "mousemove",
                                              std::to_string(x + drag.dx / 2),
                                              std::to_string(y + drag.dy / 2),
                                              "sleep",
                                              "0.2",
                                              "mousemove",
                                              std::to_string(x + drag.dx),
                                              std::to_string(y + drag.dy),
                                              "sleep",
                                              "0.3",
                                              "mouseup",
                                              "1"}));
    // The view's aspect, at a new size.
    rect = settled([&before](const Rect& r) {
      return std::abs(r.width * 480 - r.height * 640) < 640 &&
             (r.width != before.width || r.height != before.height);
    });
    // The view's aspect to within a pixel, the larger size, the edges that stay.
    EXPECT_LT(std::abs(rect.width * 480 - rect.height * 640), 640)
        << rect.width << "x" << rect.height;
    // The dragged side (one of a corner's two) follows the pointer.
    EXPECT_TRUE((drag.dx != 0 && rect.width - before.width >= std::abs(drag.dx) - 1) ||
                (drag.dy != 0 && rect.height - before.height >= std::abs(drag.dy) - 1))
        << rect.width << "x" << rect.height;
    EXPECT_EQ(rect.y, before.y);
    if (!drag.leftMoves) {
      EXPECT_EQ(rect.x, before.x);
    }
    if (!drag.rightMoves) {
      EXPECT_NEAR(rect.x + rect.width, before.x + before.width, 1);
    }
  }

  // The size kept is the size shown: the game saves it at its exit.
  ::kill(game.pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(game.pid, &status, 0), game.pid);
  game.pid = -1;
  ::close(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string setting = ReadAll(saves / "WindowSetting.sav");
  ASSERT_EQ(setting.size(), 50u);
  const auto int32At = [&setting](size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
      value |= uint32_t{static_cast<uint8_t>(setting[at + i])} << (8 * i);
    return static_cast<int32_t>(value);
  };
  EXPECT_EQ(int32At(42), rect.width);
  EXPECT_EQ(int32At(46), rect.height);
  watching.reset();
}

// Help for every command on stdout, and its usage line on stderr when it is given
// nothing to work on.
TEST_F(CliTest, EveryToolCommandHasHelpAndAUsageLine) {
  using enum Stream;
  std::vector<Case> cases;
  for (const tools::Command& command : tools::Commands()) {
    const std::string usage = Literal(std::string("usage: zorna-tool ") + command.synopsis + "\n");
    cases.push_back({command.name, kTool, std::string(command.name) + " --help", Folder::kPlain, 0,
                     kText, usage, kEmpty, "", "", true});
    // A command whose operands are all optional (libs [NAME]) has nothing to miss.
    const std::string_view synopsis = command.synopsis;
    if (synopsis.find(" [") == synopsis.find(' ')) continue;
    cases.push_back({command.name, kTool, command.name, Folder::kPlain, 2, kEmpty, "", kOneLine,
                     usage, "", true});
  }
  for (size_t i = 0; i < cases.size(); ++i) Check(cases[i], i);
}

// Each failure of a tool is one line on stderr in the tool's words: the engine's
// log lines and message boxes stay off it (a damaged archive's header, table or
// entry; a code image, start-up file or table that does not load).
TEST_F(CliTest, AToolFailureIsOneLine) {
  const fs::path folder = MakeFolder("damaged", Folder::kPlain);
  std::vector<uint8_t> entry = {'x', 'y'};
  const std::vector<uint8_t> good = tools::WriteUZO({{"a.txt", entry}, {"b.txt", entry}});
  tools::UzoOptions badMagic;
  badMagic.magic = "NotZorna";
  tools::UzoOptions longTable;
  longTable.infoSize = 1 << 30;
  tools::UzoOptions moreEntries;
  moreEntries.count = 5;
  const auto write = [&folder](const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  write("cut.uzo", std::vector<uint8_t>(good.begin(), good.begin() + 20));
  write("magic.uzo", tools::WriteUZO({{"a.txt", entry}}, badMagic));
  write("table.uzo", tools::WriteUZO({{"a.txt", entry}}, longTable));
  write("entries.uzo", tools::WriteUZO({{"a.txt", entry}}, moreEntries));
  std::ofstream(folder / "bad.ini") << "GameName = \"open\r\n";
  std::ofstream(folder / "bad.kzt") << "\x01\x02 not a table";
  const struct {
    std::string args;
    std::string line;  // what stderr holds, "@" for the folder
  } cases[] = {
      {"uzo list @/cut.uzo", "zorna-tool uzo: @/cut.uzo: UZO: the header ends past the file\n"},
      {"uzo list @/magic.uzo", "zorna-tool uzo: @/magic.uzo: UZO: no ZornArch signature\n"},
      {"uzo extract @/magic.uzo a.txt",
       "zorna-tool uzo: @/magic.uzo: UZO: no ZornArch signature\n"},
      {"uzo search @/table.uzo a", "zorna-tool uzo: @/table.uzo: UZO: the table ends past"},
      {"uzo list @/entries.uzo", "zorna-tool uzo: @/entries.uzo: UZO: entry 2 of 5 is cut short"},
      {"dump @/junk.bin", "zorna-tool dump: @/junk.bin: not a loadable code image: "},
      {"ini-dump @/bad.ini", "zorna-tool ini-dump: @/bad.ini: not a valid start-up file"},
      {"kzt dump @/bad.kzt", "zorna-tool kzt: @/bad.kzt: KZT: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::vector<std::string> args;
    std::istringstream words(Substitute(c.args, folder.string()));
    for (std::string word; words >> word;) args.push_back(word);
    // The boxes would go to stderr, as they do without a transcript file.
    const Result r = Run(kTool, args, folder, {"ZORNA_TRANSCRIPT="});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(IsOneLine(r.err)) << r.err;
    EXPECT_EQ(r.err.rfind(Substitute(c.line, folder.string()), 0), 0u) << r.err;
  }
}

// Control characters of the data reach the terminal escaped: a start-up file's game
// name through ini-dump, and as the caption of the game's headless boxes on stderr.
TEST_F(CliTest, ControlCharactersOfTheDataReachTheTerminalEscaped) {
  const fs::path folder = MakeFolder("controls", Folder::kGame);
  // ESC [ 31 m, BEL, BS, and ESC ] 0 ; title BEL.
  std::ofstream(folder / "ZornaStart.ini", std::ios::binary | std::ios::trunc)
      << "GameName = \"a\x1b[31mb\x07"
         "c\x08"
         "d\x1b]0;t\x07\"\r\nCodeName = \"code.tvb\"\r\n";
  const std::string shown = "a\\x1B[31mb\\x07c\\x08d\\x1B]0;t\\x07";
  // One box, then the end.
  constexpr char kBox[] =
      ".main main\n.func main void\n    S_PUSH \"ready\"\n    CALLSYS system.MsgBox\n"
      "    S_POP\n    PUSH 0\n    CALLSYS system.Exit\n";
  std::vector<uint8_t> image;
  std::string errors;
  ASSERT_TRUE(tools::AssembleFile(kBox, tools::AssembleOptions{}, image, errors)) << errors;
  std::ofstream(folder / "code.tvb", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  const auto raw = [](const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F;
    });
  };

  const Result dump = Run(kTool, {"ini-dump", (folder / "ZornaStart.ini").string()}, folder);
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(dump.out.find("\nGameName = " + shown + "\n"), std::string::npos) << dump.out;
  EXPECT_FALSE(raw(dump.out)) << dump.out;

  const Result run = Run(kRun, {"--headless"}, folder, {"ZORNA_TRANSCRIPT="});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("[message box] " + shown + "\nready\n"), std::string::npos) << run.err;
  EXPECT_FALSE(raw(run.err)) << run.err;
}

}  // namespace
}  // namespace cli_test
