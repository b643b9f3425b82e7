// zornarun --headless with scripts that call system.Reset: a reset never outlives an
// end. A script that stopped for good exits 2 although its reset waits, system.Exit
// still ends the game, and an end signal ends a game whose only pump is the one its
// reset stops at (before the fix each restarted for ever). A signal while a reset
// loads a code image of a hundred megabytes gives the load up and ends the game as a
// clean end, its settings written (before, as a failed start).
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/cli/headless_run.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"
#include "tools/asm/assembler.h"

namespace reset_end_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kRun[] = ZORNARUN;
// From the moment the end is due (the script stopped, the signal sent) to the exit:
// about 0.3 s here under the sanitizers, over 1 s on a machine loaded with test runs.
// The box counts show that no restart came between; this only stops a game that
// would never end.
constexpr auto kEndsWithin = testsupport::kEventLimit;
// Start-up under the sanitizers on a busy machine, before the first box.
constexpr auto kStartsWithin = testsupport::kEventLimit;

// Shows "ready" (the test's sign that this run of the script has begun), resets,
// then does what the case adds.
constexpr char kReadyThenReset[] =
    ".main main\n.func main void\n    S_PUSH \"ready\"\n    CALLSYS system.MsgBox\n"
    "    S_POP\n    CALLSYS system.Reset\n";
// Sleeps and pumps for ever: the pump after the reset stops the script.
constexpr char kIdle[] =
    "loop:\n    PUSH 1\n    CALLSYS system.Sleep\n    CALLSYS system.Peek\n"
    "    JUMP loop\n";

class ResetEndTest : public ::testing::Test {
 protected:
  // A game folder running `source`.
  fs::path MakeGame(const std::string& name, const std::string& source) {
    const fs::path folder = work_.path() / name;
    fs::create_directories(folder);
    std::vector<uint8_t> image;
    std::string errors;
    EXPECT_TRUE(tools::AssembleFile(source, tools::AssembleOptions{}, image, errors)) << errors;
    std::ofstream(folder / "code.tvb", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    std::ofstream(folder / "ZornaStart.ini")
        << "GameName = \"" << name << "\"\r\nCodeName = \"code.tvb\"\r\n";
    return folder;
  }

  // zornarun --headless --game `folder`, its boxes in transcript_.
  pid_t Start(const fs::path& folder) {
    const fs::path home = work_.path() / ("home-" + folder.filename().string());
    clitest::MakeHome(home);
    transcript_ = home / "transcript";
    return platform::SpawnProgram({kRun, "--headless", "--game", folder.string()},
                                  clitest::HeadlessEnvironment(home, transcript_));
  }

  // Waits until the transcript holds `count` answered boxes; false if the game ended
  // first or the time ran out.
  bool WaitForBoxes(pid_t pid, size_t count) {
    const auto deadline = Clock::now() + kStartsWithin;
    while (Clock::now() < deadline) {
      if (clitest::CountOf(clitest::ReadAll(transcript_), "[answer]") >= count) return true;
      if (::waitpid(pid, nullptr, WNOHANG) != 0) return false;
      ::usleep(5000);
    }
    return false;
  }

  // The exit code once the game ended within kEndsWithin; otherwise it is killed and
  // the answer is -1.
  static int WaitForEnd(pid_t pid) {
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kEndsWithin);
    pollfd fd = {ended, POLLIN, 0};
    const bool inTime = ended >= 0 && ::poll(&fd, 1, static_cast<int>(limit.count())) == 1;
    if (ended >= 0) ::close(ended);
    if (!inTime) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!inTime) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  testsupport::TempFolder work_;
  fs::path transcript_;
};

TEST_F(ResetEndTest, AScriptThatStopsAfterAResetEndsTheRun) {
  struct Case {
    const char* name;
    const char* rest;  // after the reset
    int exitCode;
    size_t boxes;  // "ready" and what the stop shows
  };
  const Case cases[] = {
      {"MainEnds", "    RETURN\n", 2, 2},
      // The error dialog's default answer stops the script.
      {"AnErrorStops", "    S_PUSH \"boom\"\n    CALLSYS system.Error\n    S_POP\n", 2, 2},
      {"ItExits", "    PUSH 0\n    CALLSYS system.Exit\n", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rest = std::string(c.rest) + kIdle;
    const pid_t pid = Start(MakeGame(c.name, kReadyThenReset + rest));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForBoxes(pid, c.boxes)) << clitest::ReadAll(transcript_);
    EXPECT_EQ(WaitForEnd(pid), c.exitCode) << "restarted instead of ending:\n"
                                           << clitest::ReadAll(transcript_).substr(0, 2000);
    // Never restarted: one "ready".
    EXPECT_EQ(clitest::CountOf(clitest::ReadAll(transcript_), "[answer]"), c.boxes)
        << clitest::ReadAll(transcript_);
  }
}

// SIGTERM reaches a game that resets before its only pump: it ends cleanly (exit 0,
// settings saved) at the next pump, whether the signal comes while the script runs,
// shows its box or is rebuilt.
TEST_F(ResetEndTest, AnEndSignalEndsAGameThatResetsBeforeEveryPump) {
  const fs::path game = MakeGame("ResetLoop", std::string(kReadyThenReset) + kIdle);
  const pid_t pid = Start(game);
  ASSERT_GT(pid, 0);
  // A few restarts have happened: the loop is running.
  ASSERT_TRUE(WaitForBoxes(pid, 3)) << clitest::ReadAll(transcript_);
  const size_t before = clitest::CountOf(clitest::ReadAll(transcript_), "[answer]");
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitForEnd(pid), 0);
  // A box may slip in before the signal; after it, at most the run then being
  // rebuilt shows its box before it pumps.
  EXPECT_LE(clitest::CountOf(clitest::ReadAll(transcript_), "[answer]"), before + 2);
  const fs::path saved = work_.path() / "home-ResetLoop" / "Documents";
  bool settings = false;
  for (const auto& entry : fs::recursive_directory_iterator(saved))
    settings = settings || entry.path().filename() == "WindowSetting.sav";
  EXPECT_TRUE(settings) << "the clean exit saves the window settings";
}

// The reset's load of the code image (16 million messages and a million functions,
// a hundred megabytes) gives up at the signal, half way through its read: the game
// ends as a clean end, within a second and a quarter of its own time, exit 0, its
// settings written, and no run of the script after the reset.
TEST_F(ResetEndTest, ASignalWhileAResetLoadsItsCodeImageEndsTheGameCleanly) {
  const fs::path game = work_.path() / "LongReset";
  fs::create_directories(game);
  std::ofstream(game / "ZornaStart.ini")
      << "GameName = \"LongReset\"\r\nCodeName = \"code.tvb\"\r\n";
  ASSERT_EQ(clitest::AssembleWithTables(game / "code.tvb", std::string(kReadyThenReset) + kIdle,
                                        16u << 20, 1u << 20),
            "");
  const auto imageBytes = static_cast<int64_t>(fs::file_size(game / "code.tvb"));
  const pid_t pid = Start(game);
  ASSERT_GT(pid, 0);
  clitest::Child run(pid);
  const auto ended = [&] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
  };
  ASSERT_TRUE(testsupport::Await(
      [&] { return clitest::CountOf(clitest::ReadAll(transcript_), "[answer]") >= 1 || ended(); }));
  ASSERT_FALSE(ended()) << clitest::ReadAll(transcript_);
  // Answered, the box is gone and the reset under way: its read has begun.
  const int64_t readBefore = clitest::BytesRead(pid);
  ASSERT_TRUE(testsupport::Await(
      [&] { return clitest::BytesRead(pid) >= readBefore + imageBytes / 2 || ended(); }));
  ASSERT_FALSE(ended()) << clitest::ReadAll(transcript_);
  clitest::OwnTime sinceSignal(pid);
  ::kill(pid, SIGTERM);
  double seconds = 0;
  testsupport::Await([&] {
    if (ended()) return true;
    seconds = sinceSignal.Seconds();
    return seconds > 12;
  });
  if (!ended()) {
    ADD_FAILURE() << "still running " << seconds << " s of its own time after the signal";
    ::kill(pid, SIGKILL);
    run.Ended(testsupport::kEventLimit);
    return;
  }
  seconds = sinceSignal.Seconds();
  EXPECT_EQ(run.Ended(std::chrono::milliseconds(0)), 0);
  EXPECT_LT(seconds, 1.25) << "seconds of the game's own time";
  std::printf("exit %.2f s after the signal, in its own time\n", seconds);
  EXPECT_EQ(clitest::CountOf(clitest::ReadAll(transcript_), "[answer]"), 1u)
      << clitest::ReadAll(transcript_);
  std::set<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(work_.path() / "home-LongReset"))
    if (entry.is_regular_file() && entry.path().extension() == ".sav")
      written.insert(entry.path().filename().string());
  EXPECT_EQ(written,
            (std::set<std::string>{"MouseCursorSetting.sav", "Volume.sav", "WindowSetting.sav"}));
}

}  // namespace
}  // namespace reset_end_test
