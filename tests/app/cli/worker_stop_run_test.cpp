// zornarun --headless with a sound worker held off its stop past the stop's wait (the
// test hook ZORNA_TEST_HOLD_WORKERS): looping music, a music fade, a sound fade, on
// the output and on the silent device, stopped by the game's end or by the script
// (a music played again, unprepared, a fade that ends in a stop). The stop logs its
// time-out once and gives the worker up; the script goes on, and SIGTERM still ends
// the game with its settings written. Before, the stop joined the worker without a
// limit after resetting its request: the game hung in the script's call, or at its
// end before saving.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/cli/headless_run.h"
#include "tests/sound/sound_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"
#include "tools/writers/qrd_writer.h"

namespace worker_stop_run_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kRun[] = ZORNARUN;

// The libraries the cases call; music 1 loops for ever, sound 1 is ready.
constexpr char kHead[] = R"(.main main
.library PirraSoundEngine
.libfunc Music_Prepare bool (int, int)
.libfunc Music_SetLoopCount bool (int, int)
.libfunc Music_Play bool (int)
.libfunc Music_Unprepare bool (int)
.libfunc Music_Fade bool (int, int, int, bool)
.libfunc Sound_Prepare bool (int, int)
.libfunc Sound_Play bool (int)
.libfunc Sound_Fade bool (int, int, int, bool)
.func main void
    PUSH 1
    PUSH 1
    CALLHLL PirraSoundEngine, Music_Prepare
    POP
    PUSH 1
    PUSH 0
    CALLHLL PirraSoundEngine, Music_SetLoopCount
    POP
    PUSH 1
    CALLHLL PirraSoundEngine, Music_Play
    POP
    PUSH 1
    PUSH 1
    CALLHLL PirraSoundEngine, Sound_Prepare
    POP
)";
// "ready" (the test's sign that the script got past its calls), then it idles.
const std::string kTail = std::string(R"(    S_PUSH "ready"
    CALLSYS system.MsgBox
    S_POP
)") + clitest::kIdleLoop;

struct Case {
  const char* name;
  const char* hold;    // ZORNA_TEST_HOLD_WORKERS
  const char* script;  // between the head and the tail
  // The class whose stop times out, and the stop, as the log names them.
  const char* outputStop;
  const char* silentStop;
};

const Case kCases[] = {
    {"MusicAtTheEnd", "music-play=for-ever", "", "CDirectMusicBufer::Stop()",
     "CDummyMusicBuffer::Stop()"},
    // The thread comes back once the stop has given it up (however late the stopping
    // thread wakes), and ends then.
    {"MusicBackLate", "music-play=given-up", "", "CDirectMusicBufer::Stop()",
     "CDummyMusicBuffer::Stop()"},
    {"MusicPlayedAgain", "music-play=for-ever",
     "    PUSH 1\n    CALLHLL PirraSoundEngine, Music_Play\n    POP\n", "CDirectMusicBufer::Stop()",
     "CDummyMusicBuffer::Stop()"},
    {"MusicUnprepared", "music-play=for-ever",
     "    PUSH 1\n    CALLHLL PirraSoundEngine, Music_Unprepare\n    POP\n",
     "CDirectMusicBufer::Stop()", "CDummyMusicBuffer::Stop()"},
    {"MusicFadeAtTheEnd", "music-fade=for-ever",
     "    PUSH 1\n    PUSH 100000\n    PUSH 0\n    PUSH 0\n"
     "    CALLHLL PirraSoundEngine, Music_Fade\n    POP\n",
     "CDirectMusicBufer::StopFade()", "CDummyMusicBuffer::StopFade()"},
    // The fade's own stop of the music, from the fade thread, once its 50 ms are over.
    {"MusicFadeEndsInAStop", "music-play=for-ever",
     "    PUSH 1\n    PUSH 50\n    PUSH 0\n    PUSH 1\n"
     "    CALLHLL PirraSoundEngine, Music_Fade\n    POP\n",
     "CDirectMusicBufer::Stop()", "CDummyMusicBuffer::Stop()"},
    {"SoundFadeAtTheEnd", "sound-fade=for-ever",
     "    PUSH 1\n    CALLHLL PirraSoundEngine, Sound_Play\n    POP\n"
     "    PUSH 1\n    PUSH 100000\n    PUSH 0\n    PUSH 0\n"
     "    CALLHLL PirraSoundEngine, Sound_Fade\n    POP\n",
     "CDirectSoundBuffer::StopFade()", "CDummySoundBuffer::StopFade()"},
};

// One game of a case on one device.
struct GameRun {
  std::string game;
  std::string timeoutLine;
  fs::path home;
  pid_t pid = -1;
};

class WorkerStopRunTest : public ::testing::Test {
 protected:
  // A game folder running `source`, with music 1 (two seconds) and sound 1.
  fs::path MakeGame(const std::string& name, const std::string& source) {
    const fs::path folder = work_.path() / name;
    fs::create_directories(folder);
    EXPECT_EQ(clitest::AssembleInto(folder / "code.tvb", source), "");
    std::ofstream(folder / "ZornaStart.ini")
        << "GameName = \"" << name << "\"\r\nCodeName = \"code.tvb\"\r\n";
    EXPECT_TRUE(clitest::WriteSoundSet(folder, true));
    return folder;
  }

  testsupport::TempFolder work_;
};

std::set<std::string> SettingsWritten(const fs::path& home, const std::string& game) {
  std::set<std::string> written;
  const fs::path saves = home / "Documents" / "RozevUzor" / game / "SaveData";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(saves, error))
    if (entry.is_regular_file()) written.insert(entry.path().filename().string());
  return written;
}

TEST_F(WorkerStopRunTest, AWorkerHeldOffItsStopNeitherHoldsTheScriptNorTheEnd) {
  std::vector<GameRun> runs;
  for (const Case& c : kCases) {
    for (const bool silent : {false, true}) {
      GameRun run;
      run.game = std::string(c.name) + (silent ? "Silent" : "");
      run.timeoutLine = silent ? c.silentStop : c.outputStop;
      run.home = work_.path() / ("home-" + run.game);
      clitest::MakeHome(run.home);
      const fs::path game = MakeGame(run.game, std::string(kHead) + c.script + kTail);
      std::vector<std::string> env =
          clitest::HeadlessEnvironment(run.home, run.home / "transcript");
      env.push_back(std::string("ZORNA_TEST_HOLD_WORKERS=") + c.hold);
      if (silent) {
        // No such driver: the output cannot open and the silent device plays instead.
        std::erase_if(env, [](const std::string& e) { return e.starts_with("SDL_AUDIODRIVER="); });
        env.push_back("SDL_AUDIODRIVER=zorna-no-such-driver");
      }
      run.pid = platform::SpawnProgram({kRun, "--headless", "--game", game.string()}, env,
                                       {.err = run.home / "err"});
      ASSERT_GT(run.pid, 0);
      runs.push_back(std::move(run));
    }
  }
  // All at once, under one bound: each waits out a stop.
  const auto until = Clock::now() + testsupport::kEventLimit;
  const auto left = [&] {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()),
                    std::chrono::milliseconds(0));
  };
  for (GameRun& run : runs) {
    SCOPED_TRACE(run.game);
    const auto ready = [&] {
      return clitest::ReadAll(run.home / "transcript").find("ready") != std::string::npos;
    };
    testsupport::Await([&] { return ready() || ::waitpid(run.pid, nullptr, WNOHANG) != 0; },
                       left());
    EXPECT_TRUE(ready()) << "the script never got past its calls:\n"
                         << clitest::ReadAll(run.home / "err");
    ::kill(run.pid, SIGTERM);
  }
  for (GameRun& run : runs) {
    SCOPED_TRACE(run.game);
    clitest::Child child(run.pid);
    const int code = child.Ended(left());
    if (code < 0) {
      ADD_FAILURE() << "still running long after SIGTERM:\n" << clitest::ReadAll(run.home / "err");
      ::kill(run.pid, SIGKILL);
      continue;  // the child reaps it
    }
    EXPECT_EQ(code, 0) << clitest::ReadAll(run.home / "err");
    EXPECT_EQ(SettingsWritten(run.home, run.game),
              (std::set<std::string>{"MouseCursorSetting.sav", "Volume.sav", "WindowSetting.sav"}));
    const std::string err = clitest::ReadAll(run.home / "err");
    // Once: a stop that gave the worker up never waits for it again.
    EXPECT_EQ(clitest::CountOf(err, run.timeoutLine + "\nタイムアウト"), 1u) << err;
  }
}

}  // namespace
}  // namespace worker_stop_run_test
