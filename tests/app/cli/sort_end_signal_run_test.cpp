// SIGTERM while zornarun's script sorts, plainly or by a comparison function without a
// jump: the sort gives up once the script has had its time to reach a pump, and the game
// ends cleanly, its settings written, within about a second. Each case is one sort that
// alone lasts seconds, so only the sort's own look at the end ends it in time: the VM's
// look after each instruction comes once the sort is done. Before, the plain sort was
// an insertion sort that held the end for hours, and the game had to be killed with its
// settings lost.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/app/cli/headless_run.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"

namespace sort_end_signal_run_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kRun[] = ZORNARUN;
// From the signal to the exit, in the game's processor time, which a busy machine does
// not stretch as it stretches the clock: the quarter second a script gets to reach a
// pump, the sort's way to its next look, and the end itself, about 0.3 s under the
// sanitizers. Either sort alone takes longer.
constexpr double kEndsWithinCpuSeconds = 2;
// A game still running after this much more processor time never ends by itself.
constexpr double kNeverEndsCpuSeconds = 20;

// Whether `pid` has ended; it stays unreaped, its processor time still readable.
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Shows "ready", runs `sort` (after `setup`, which leaves int array a), then pumps for
// ever.
std::string Game(const std::string& setup, const std::string& sort) {
  return ".main main\n.func main void\n.local array@int a\n.local int i\n" + setup +
         "    S_PUSH \"ready\"\n    CALLSYS system.MsgBox\n    S_POP\n" + sort +
         "loop:\n    PUSH 1\n    CALLSYS system.Sleep\n    CALLSYS system.Peek\n"
         "    JUMP loop\n    RETURN\n"
         ".func always int\n.arg int a\n.arg int b\n    PUSH 1\n    RETURN\n";
}

// A million ints in descending order.
const std::string kDescending =
    "    PUSH_LOCALPAGE\n    PUSH local:a\n    PUSH 1000000\n    PUSH 1\n    A_ALLOC\n"
    "fill:\n    PUSH_LOCALPAGE\n    PUSH local:a\n    REF\n    SH_LOCALREF i\n"
    "    PUSH 0\n    SH_LOCALREF i\n    MINUS\n    ASSIGN\n    POP\n    SH_LOCALINC i\n"
    "    SH_IF_LOCALREF_LT_IMM i, 1000000, fill\n";

// 2^25 ints: a block of 1,024 scrambled values (i × 7919 mod 1009), copied over and
// over. No run is in order or reversed, so every merge is done in full: seconds for
// one sort.
constexpr int kScrambled = 1 << 25;
const std::string kScrambledInts =
    "    PUSH_LOCALPAGE\n    PUSH local:a\n    PUSH " + std::to_string(kScrambled) +
    "\n    PUSH 1\n    A_ALLOC\n"
    "block:\n    PUSH_LOCALPAGE\n    PUSH local:a\n    REF\n    SH_LOCALREF i\n"
    "    SH_LOCALREF i\n    PUSH 7919\n    MUL\n    PUSH 1009\n    MOD\n    ASSIGN\n    POP\n"
    "    SH_LOCALINC i\n    SH_IF_LOCALREF_LT_IMM i, 1024, block\n"
    "copy:\n    PUSH_LOCALPAGE\n    PUSH local:a\n    SH_LOCALREF i\n    PUSH_LOCALPAGE\n"
    "    PUSH local:a\n    REF\n    PUSH 0\n    SH_LOCALREF i\n    A_COPY\n    POP\n"
    "    PUSH_LOCALPAGE\n    PUSH local:i\n    SH_LOCALREF i\n    PLUSA\n    POP\n"
    "    SH_IF_LOCALREF_LT_IMM i, " +
    std::to_string(kScrambled) + ", copy\n";

TEST(SortEndSignalRunTest, ASortOfSecondsEndsWithinASecondOfTheSignal) {
  const struct {
    const char* name;
    std::string setup;
    std::string sort;
  } cases[] = {
      {"Plain", kScrambledInts, "    PUSH_LOCALPAGE\n    PUSH local:a\n    PUSH 0\n    A_SORT\n"},
      {"ByFunction", kDescending,
       "    PUSH_LOCALPAGE\n    PUSH local:a\n    PUSH fn:always\n    A_SORT\n"},
  };
  testsupport::TempFolder work;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path game = work.path() / c.name;
    fs::create_directories(game);
    std::ofstream(game / "ZornaStart.ini")
        << "GameName = \"" << c.name << "\"\r\nCodeName = \"code.tvb\"\r\n";
    ASSERT_EQ(clitest::AssembleInto(game / "code.tvb", Game(c.setup, c.sort)), "");
    const fs::path home = work.path() / (std::string(c.name) + "-home");
    clitest::MakeHome(home);
    const fs::path transcript = home / "transcript";
    clitest::Child run(platform::SpawnProgram({kRun, "--headless", "--game", game.string()},
                                              clitest::HeadlessEnvironment(home, transcript),
                                              {.err = home / "err"}));
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(testsupport::Await([&] {
      return clitest::ReadAll(transcript).find("ready") != std::string::npos || HasEnded(run.pid);
    }));
    ASSERT_NE(clitest::ReadAll(transcript).find("ready"), std::string::npos)
        << clitest::ReadAll(home / "err");
    // The sort is under way once the game has worked a tenth of a second on.
    const double boxed = testsupport::ProcessCpuSeconds(run.pid);
    ASSERT_TRUE(
        testsupport::Await([&] { return testsupport::ProcessCpuSeconds(run.pid) >= boxed + 0.1; }));
    const double working = testsupport::ProcessCpuSeconds(run.pid);
    const auto signalled = Clock::now();
    ::kill(run.pid, SIGTERM);
    // Until it exits, or has worked on far past its end.
    testsupport::Await([&] {
      return HasEnded(run.pid) ||
             testsupport::ProcessCpuSeconds(run.pid) > working + kNeverEndsCpuSeconds;
    });
    double worked = 0;
    const int code = run.Ended(std::chrono::milliseconds(0), &worked);
    const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    if (code == -1) {
      ADD_FAILURE() << "still running after " << kNeverEndsCpuSeconds
                    << " s of processor time since the signal";
      // It would not end at the SIGTERM its Child sends either.
      ::kill(run.pid, SIGKILL);
      run.Ended(testsupport::kEventLimit);
      continue;
    }
    EXPECT_EQ(code, 0) << clitest::ReadAll(home / "err");
    EXPECT_LT(worked - working, kEndsWithinCpuSeconds) << "processor seconds from signal to exit";
    std::printf("%s: exit %.2f s after the signal, %.2f s of processor time\n", c.name, seconds,
                worked - working);
    std::set<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(home / "Documents"))
      if (entry.is_regular_file()) written.insert(entry.path().filename().string());
    EXPECT_EQ(written,
              (std::set<std::string>{"MouseCursorSetting.sav", "Volume.sav", "WindowSetting.sav"}));
  }
}

}  // namespace
}  // namespace sort_end_signal_run_test
