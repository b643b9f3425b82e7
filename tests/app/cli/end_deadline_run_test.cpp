// The end as a deadline, with the bounds a shipped game keeps (ZORNA_TEST_END_BOUNDS=real):
// SIGTERM while the game's main thread is inside a call that never looks at the end and
// never returns (a library of the game's own: asleep, busy, or with every signal
// blocked), in a normal game, in one whose debugger serves pages, and behind a save of
// 128 MiB under way. The process ends itself within its bound: exit 0, stderr names the
// call, every settings file byte for byte as a clean end of the same game at the same
// point writes it (the volumes, the window and cursor settings the script changed, the
// game's common data), the save whole, no temporary file and no debugger file left
// behind. Before, such a game never ended. And an X server that goes as the end signal
// comes, in either order and up to 50 ms apart: Xlib waits on the dead connection for
// ever inside the end's hiding of the window; the game ends within its bound even so.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/end_deadline.h"
#include "platform/end_joins.h"
#include "tests/app/cli/desktop_run.h"
#include "tests/app/cli/headless_run.h"
#include "tests/app/cli/x_client.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"
#include "tools/process_look.h"

namespace end_deadline_run_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kRun[] = ZORNARUN;
constexpr char kHolder[] = "holder";
// What the process itself takes past its deadline to write the settings and go, in its
// own time (processor time and the main thread's sleeps); a loaded machine does not
// stretch it as it stretches the clock.
constexpr double kPastDeadlineSeconds = 0.75;
// The same by the clock, which the deadline counts in: what a loaded machine may add.
constexpr double kPastDeadlineClockSeconds = 2.0;
// A game whose own time ran this far past the signal does not end by itself.
constexpr double kNeverEndsSeconds = 20;

// The script's sign that it runs: a box in the headless transcript, or on a desktop,
// where a box would wait for a person, a save.
const std::string kReadyBox = "    S_PUSH \"ready\"\n    CALLSYS system.MsgBox\n    S_POP\n";
using clitest::kSaveReady;

// The game: the script changes a setting of each file the end writes, pumps once (the
// settings as they are then are what a clean end writes), says it is ready, then turns
// `turn` for ever.
std::string Game(const std::string& setup, const std::string& turn,
                 const std::string& ready = kReadyBox) {
  return ".main main\n"
         ".library SystemService\n"
         ".libfunc SetMixerVolume bool (int, int)\n"
         ".libfunc SetWindowSetting bool (int, int)\n"
         ".libfunc SetMouseCursorConfig bool (int, int)\n"
         ".library CommonSystemData\n"
         ".libfunc SetFullPathSaveFileName void (string)\n"
         ".libfunc SetDataInt bool (string, int)\n"
         ".library holder\n"
         ".libfunc Forever void ()\n"
         ".libfunc Spin void ()\n"
         ".libfunc Masked void ()\n"
         ".libfunc Nap void (int)\n"
         ".global string g\n"
         ".func main void\n"
         ".local string h\n"
         ".local int i\n"
         "    PUSH 0\n    PUSH 37\n    CALLHLL SystemService, SetMixerVolume\n    POP\n"
         "    PUSH 5\n    PUSH 0\n    CALLHLL SystemService, SetWindowSetting\n    POP\n"
         "    PUSH 0\n    PUSH 1\n    CALLHLL SystemService, SetMouseCursorConfig\n    POP\n"
         "    S_PUSH \"common.sav\"\n    CALLHLL CommonSystemData, SetFullPathSaveFileName\n"
         "    S_PUSH \"kept\"\n    PUSH 7\n    CALLHLL CommonSystemData, SetDataInt\n    POP\n" +
         setup + "    CALLSYS system.Peek\n" + ready + "loop:\n" + turn +
         "    JUMP loop\n    RETURN\n";
}

// A clean end's turn: the pump of a game at rest.
const std::string kPumping = "    CALLSYS system.Peek\n    PUSH 10\n    CALLSYS system.Sleep\n";

std::string Holding(const char* call) {
  return std::string("    CALLHLL holder, ") + call + "\n";
}

// Global g = 128 MiB of "abcdefgh" (local h doubled 24 times), saved.
const std::string kBigSave =
    "    PUSH_LOCALPAGE\n    PUSH local:h\n    REF\n    S_PUSH \"abcdefgh\"\n    S_ASSIGN\n"
    "    S_POP\n    SH_LOCALASSIGN i, 0\ndouble:\n    PUSH_LOCALPAGE\n    PUSH local:h\n    REF\n"
    "    PUSH_LOCALPAGE\n    PUSH local:h\n    S_REF\n    S_PLUSA\n    S_POP\n"
    "    SH_LOCALINC i\n    SH_IF_LOCALREF_LT_IMM i, 24, double\n"
    "    PUSH_GLOBALPAGE\n    PUSH global:g\n    REF\n    PUSH_LOCALPAGE\n    PUSH local:h\n"
    "    REF\n    DUP\n    SP_INC\n    S_ASSIGN\n    S_POP\n";
const std::string kSaveIt =
    "    S_PUSH \"key\"\n    S_PUSH \"global.sav\"\n    CALLSYS system.GlobalSave\n    POP\n";

struct Outcome {
  int exitCode = -1;
  double ownSeconds = 0;  // from the signal to the exit
  double seconds = 0;     // the same by the clock
  std::string err;
  std::map<std::string, std::string> files;  // what the run left, by path in its folders
};

class EndDeadlineRunTest : public ::testing::Test {
 protected:
  // The folders of the run `name`: the game's (its start file naming the holder library,
  // which lies beside it) and a fresh home.
  void MakeGame(const std::string& name, fs::path& game, fs::path& home) {
    game = work_.path() / name / "game";
    home = work_.path() / name / "home";
    fs::create_directories(game);
    std::ofstream(game / "ZornaStart.ini", std::ios::binary)
        << "GameName = \"Deadline\"\r\nCodeName = \"code.tvb\"\r\nViewWidth = 64\r\n"
           "ViewHeight = 48\r\nVolumeValancer[0] = \"music\", 80\r\n"
           "LoadDLL = { \"holder.dll\" }\r\n";
    fs::copy_file(ZORNA_TEST_END_HOLDER, game / (std::string(kHolder) + ".so"));
    clitest::MakeHome(home);
  }

  // Runs `source` in a game folder of its own (the holder library beside it), sends
  // SIGTERM once `ready` says the moment has come, and waits for its end.
  Outcome Run(const std::string& name, const std::string& source, bool debug,
              const std::function<bool(const fs::path& game, const fs::path& home)>& ready,
              bool realBounds = true) {
    Outcome outcome;
    fs::path game;
    fs::path home;
    MakeGame(name, game, home);
    if (debug) {
      std::ofstream(game / "code.zasm") << source;
      std::string err;
      EXPECT_EQ(
          clitest::SpawnHeadless(
              ZORNA_TOOL, {"asm", "code.zasm", "-o", "code.tvb", "--debug-key", "1", "--debuga"},
              game, work_.path() / name / "asm", {}, err),
          0)
          << err;
      fs::remove(game / "code.zasm");
    } else {
      EXPECT_EQ(clitest::AssembleInto(game / "code.tvb", source), "");
    }
    std::vector<std::string> env = clitest::HeadlessEnvironment(home, home / "transcript");
    if (realBounds) env.push_back("ZORNA_TEST_END_BOUNDS=real");
    clitest::Child run(platform::SpawnProgram({kRun, "--headless", "--game", game.string()}, env,
                                              {.err = home / "err"}, game));
    EXPECT_GT(run.pid, 0);
    if (run.pid <= 0) return outcome;
    testsupport::Await([&] {
      return clitest::ReadAll(home / "transcript").find("ready") != std::string::npos ||
             tools::ProcessEnded(run.pid);
    });
    testsupport::Await([&] { return ready(game, home) || tools::ProcessEnded(run.pid); });
    EXPECT_FALSE(tools::ProcessEnded(run.pid)) << clitest::ReadAll(home / "err");
    clitest::OwnTime sinceSignal(run.pid);
    const auto signalled = Clock::now();
    ::kill(run.pid, SIGTERM);
    testsupport::Await([&] {
      outcome.ownSeconds = sinceSignal.Seconds();
      return tools::ProcessEnded(run.pid) || outcome.ownSeconds > kNeverEndsSeconds;
    });
    if (!tools::ProcessEnded(run.pid)) {
      ADD_FAILURE() << name << ": still running " << outcome.ownSeconds
                    << " s of its own time after the signal";
      ::kill(run.pid, SIGKILL);
    } else {
      outcome.ownSeconds = sinceSignal.Seconds();
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    outcome.exitCode = run.Ended(testsupport::kEventLimit);
    outcome.err = clitest::ReadAll(home / "err");
    for (const fs::path& root : {game, home / "Documents", home / "run"}) {
      for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string shown = fs::relative(entry.path(), work_.path() / name).string();
        // Only the files a run writes: the game's own and the save the test reads back.
        if (entry.path().parent_path() == game &&
            (shown.ends_with(".so") || shown.ends_with(".ini") || shown.ends_with(".tvb") ||
             shown.ends_with(".DebugA")))
          continue;
        outcome.files[shown] =
            entry.path().filename() == "global.sav" ? "" : clitest::ReadAll(entry.path());
      }
    }
    return outcome;
  }

  static bool Looped(const fs::path&, const fs::path&) { return true; }

  testsupport::TempFolder work_;
};

// Each way a call can hold the main thread, in a game and in one whose debugger runs.
TEST_F(EndDeadlineRunTest, ACallThatNeverReturnsEndsTheGameAsACleanEndWould) {
  struct Row {
    const char* call;
    bool debug;
  };
  const Row rows[] = {{"Forever", false}, {"Spin", false}, {"Masked", false}, {"Forever", true}};
  for (const bool debug : {false, true}) {
    const std::string name = std::string("clean") + (debug ? "-debug" : "");
    const Outcome clean = Run(name, Game("", kPumping), debug, Looped);
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    for (const Row& row : rows) {
      if (row.debug != debug) continue;
      const std::string held = std::string(row.call) + (debug ? "-debug" : "");
      SCOPED_TRACE(held);
      const Outcome run = Run(held, Game("", Holding(row.call)), debug, Looped);
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_NE(run.err.find(std::string("the end was held ")), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(std::string("by holder.") + row.call), std::string::npos) << run.err;
      // The settings, the common data and the runtime folder as the clean end left them:
      // no temporary file, no debugger address file or page.
      EXPECT_EQ(run.files, clean.files);
      EXPECT_LT(run.ownSeconds, platform::kEndBeginLimitMs / 1000.0 + kPastDeadlineSeconds)
          << "seconds from the signal to the exit, in the game's own time";
      EXPECT_LT(run.seconds, platform::kEndBeginLimitMs / 1000.0 + kPastDeadlineClockSeconds);
      std::printf("%s: exit %.2f s after the signal (%.2f s of its own time)\n", held.c_str(),
                  run.seconds, run.ownSeconds);
    }
  }
}

// A save under way when the end comes is finished first, then the game goes without the
// call that holds it: the file loads whole.
TEST_F(EndDeadlineRunTest, ASaveUnderWayIsFinishedBeforeTheDeadlineEndsTheGame) {
  const auto saving = [](const fs::path&, const fs::path& home) {
    for (const auto& entry : fs::recursive_directory_iterator(home / "Documents"))
      if (entry.path().filename().string().find("global.sav.tmp-") == 0) return true;
    return false;
  };
  const Outcome run = Run("save", Game("", kBigSave + kSaveIt + Holding("Forever")), false, saving);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("by holder.Forever"), std::string::npos) << run.err;
  for (const auto& [path, bytes] : run.files)
    EXPECT_EQ(path.find(".tmp-"), std::string::npos) << path;
  // Read back by a game of its own: the whole text, 128 MiB.
  const fs::path saves =
      work_.path() / "save" / "home" / "Documents" / "RozevUzor" / "Deadline" / "SaveData";
  ASSERT_TRUE(fs::exists(saves / "global.sav"));
  const std::string check =
      "    S_PUSH \"key\"\n    S_PUSH \"global.sav\"\n    CALLSYS system.GlobalLoad\n"
      "    I_STRING\n    CALLSYS system.MsgBox\n    S_POP\n"
      "    PUSH_GLOBALPAGE\n    PUSH global:g\n    S_LENGTH\n    I_STRING\n"
      "    CALLSYS system.MsgBox\n    S_POP\n";
  const fs::path game = work_.path() / "load" / "game";
  const fs::path home = work_.path() / "load" / "home";
  fs::create_directories(game);
  std::ofstream(game / "ZornaStart.ini", std::ios::binary)
      << "GameName = \"Deadline\"\r\nCodeName = \"code.tvb\"\r\n";
  ASSERT_EQ(clitest::AssembleInto(game / "code.tvb",
                                  ".main main\n.global string g\n.func main void\n" + check +
                                      "    PUSH 0\n    CALLSYS system.Exit\n    RETURN\n"),
            "");
  clitest::MakeHome(home);
  fs::create_directories(home / "Documents" / "RozevUzor" / "Deadline" / "SaveData");
  fs::copy_file(saves / "global.sav",
                home / "Documents" / "RozevUzor" / "Deadline" / "SaveData" / "global.sav");
  std::string err;
  EXPECT_EQ(
      clitest::SpawnHeadless(kRun, {"--headless", "--game", game.string()}, game, home, {}, err), 0)
      << err;
  const std::string transcript = clitest::ReadAll(home / "transcript");
  EXPECT_NE(transcript.find("1"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find(std::to_string(128u << 20)), std::string::npos) << transcript;
}

// The script's quarter second to reach a pump counts from the signal: a loop of calls
// that last two seconds each and never look at the end stops at the first look after
// the call under way, however the signal fell in it. Counted from the first look after
// the signal, it ran one whole call more. The test build's bounds: the orderly end's.
TEST_F(EndDeadlineRunTest, TheScriptsQuarterSecondCountsFromTheSignal) {
  int naps = 0;
  const auto napped = [&naps](const fs::path& game, const fs::path&) {
    std::error_code error;
    const auto size = fs::file_size(game / "naps.log", error);
    return !error && static_cast<int>(size) > naps;
  };
  const std::string name = "naps";
  // Once a nap begins after the first one: the signal comes early in a call of 2 s.
  const auto inASecondNap = [&](const fs::path& folder, const fs::path& home) {
    if (naps == 0 && napped(folder, home)) naps = 1;
    return naps > 0 && napped(folder, home);
  };
  const Outcome run = Run(name, Game("", "    PUSH 2000\n    CALLHLL holder, Nap\n"), false,
                          inASecondNap, /*realBounds=*/false);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("the end was held"), std::string::npos) << run.err;
  EXPECT_EQ(run.files.at("game/naps.log"), "nn") << "naps begun in all";
}

// The X server goes as the end signal comes: each order, 0 to 50 ms apart. The end hides
// the game window on a connection that may be dead; the process ends within its bound.
TEST_F(EndDeadlineRunTest, AnXServerGoingAsTheSignalComesEndsTheGameWithinItsBound) {
  std::vector<uint8_t> image;
  const std::string source = Game("", kPumping, kSaveReady);
  const double bound =
      (platform::kEndBeginLimitMs + platform::kEndJoinLimitMs + platform::kEndTearDownMs) / 1000.0 +
      kPastDeadlineSeconds;
  int tries = 0;
  for (const bool serverFirst : {true, false}) {
    for (const int gapMs : {0, 10, 25, 50}) {
      SCOPED_TRACE(std::string(serverFirst ? "server first, " : "signal first, ") +
                   std::to_string(gapMs) + " ms apart");
      clitest::Child server;
      const std::string display = xclient::StartXvfb(server.pid);
      if (display.empty()) GTEST_SKIP() << "no Xvfb here";
      fs::path game;
      fs::path home;
      MakeGame("x" + std::to_string(tries++), game, home);
      ASSERT_EQ(clitest::AssembleInto(game / "code.tvb", source), "");
      std::vector<std::string> env = clitest::DesktopEnvironment(home, home / "transcript", display,
                                                                 {"ZORNA_TEST_END_BOUNDS=real"});
      clitest::Child run(platform::SpawnProgram({kRun, "--game", game.string()}, env,
                                                {.err = home / "err"}, game));
      ASSERT_GT(run.pid, 0);
      const fs::path saves = home / "Documents" / "RozevUzor" / "Deadline" / "SaveData";
      ASSERT_TRUE(testsupport::Await(
          [&] { return fs::exists(saves / "ready.sav") || tools::ProcessEnded(run.pid); }));
      ASSERT_FALSE(tools::ProcessEnded(run.pid)) << clitest::ReadAll(home / "err");
      const auto start = Clock::now();
      if (serverFirst) ::kill(server.pid, SIGKILL);
      if (!serverFirst) ::kill(run.pid, SIGTERM);
      std::this_thread::sleep_until(start + std::chrono::milliseconds(gapMs));
      if (serverFirst) ::kill(run.pid, SIGTERM);
      if (!serverFirst) ::kill(server.pid, SIGKILL);
      clitest::OwnTime own(run.pid);
      double ownSeconds = 0;
      testsupport::Await([&] {
        ownSeconds = own.Seconds();
        return tools::ProcessEnded(run.pid) || ownSeconds > kNeverEndsSeconds;
      });
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (!tools::ProcessEnded(run.pid)) {
        ADD_FAILURE() << "still running " << ownSeconds << " s of its own time after the end";
        ::kill(run.pid, SIGKILL);
      }
      EXPECT_EQ(run.Ended(testsupport::kEventLimit), 0) << clitest::ReadAll(home / "err");
      EXPECT_LT(ownSeconds, bound) << clitest::ReadAll(home / "err");
      EXPECT_LT(seconds, bound - kPastDeadlineSeconds + kPastDeadlineClockSeconds)
          << clitest::ReadAll(home / "err");
      std::printf("%s %d ms: ended %.2f s after (%.2f s of its own time)\n",
                  serverFirst ? "server first" : "signal first", gapMs, seconds, ownSeconds);
      std::set<std::string> written;
      for (const auto& entry : fs::recursive_directory_iterator(home / "Documents"))
        if (entry.is_regular_file()) written.insert(entry.path().filename().string());
      EXPECT_EQ(written, (std::set<std::string>{"MouseCursorSetting.sav", "Volume.sav",
                                                "WindowSetting.sav", "ready.sav"}));
      ::waitpid(server.pid, nullptr, 0);
      server.pid = -1;
    }
  }
}

}  // namespace
}  // namespace end_deadline_run_test
