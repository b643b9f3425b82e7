// The sample played through (its headless copy, which ends by itself) under
// address-space limits (`ulimit -v`) from too small for the software rasterizer to
// plenty: the game draws through the device, or, short of room for it, says so once in
// a box and draws in software; it ends by itself with 0 either way. Before, the driver
// crashed or aborted inside itself: at 650 MiB in every start, at 1.2 and 1.5 GiB once
// the device was asked for again, and at 450 MiB its shader compiler aborted mid-frame.
// Each reason the device is not made is one line of the run, however often the game
// asks: each ask used to write its own, the address space left a little different.
// Not under the sanitizers, whose shadow memory takes more address space than any limit.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/message_texts.h"
#include "platform/gpu/gl_device.h"
#include "platform/text.h"
#include "tests/app/cli/headless_run.h"
#include "tests/support/sanitizers.h"
#include "tests/support/test_support.h"

namespace low_memory_run_test {
namespace {

namespace fs = std::filesystem;

// Each limit's show, all at once on a loaded machine; the wait ends when the games do.
constexpr auto kPlayLimit = std::chrono::minutes(10);
// MiB: no room for the driver, at the edge of it, where the driver crashed, and plenty.
constexpr int kLimits[] = {300, 450, 520, 600, 650, 700, 1000, 1200, 1500};

struct LimitedRun {
  int limit = 0;
  fs::path home;
  clitest::Child child;
};

// The game in `game` started under a limit of `limit` MiB into `run`, its home in
// `home`.
void StartLimited(LimitedRun& run, int limit, const fs::path& game, const fs::path& home) {
  run.limit = limit;
  run.home = home;
  clitest::MakeHome(run.home);
  std::vector<std::string> env = clitest::HeadlessEnvironment(run.home, run.home / "transcript");
  // The game draws with the rasterizer's threads, as a player's does.
  std::erase_if(env, [](const std::string& e) { return e.rfind("LP_NUM_THREADS=", 0) == 0; });
  const std::string bytes = std::to_string(int64_t{limit} * 1024);
  run.child.pid =
      platform::SpawnProgram({"/bin/sh", "-c", "ulimit -v " + bytes + " && exec \"$0\" \"$@\"",
                              ZORNARUN, "--headless", "--game", game.string()},
                             env, {.err = run.home / "err"}, game);
}

// The lines of `err` that say the same thing as an earlier one, numbers aside: a
// reason told twice.
std::vector<std::string> CausesToldAgain(const std::string& err) {
  std::map<std::string, int> told;
  std::vector<std::string> again;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    std::string cause;
    for (const char c : line) {
      if (c < '0' || c > '9')
        cause.push_back(c);
      else if (cause.empty() || cause.back() != '#')
        cause.push_back('#');
    }
    if (++told[cause] == 2) again.push_back(line);
  }
  return again;
}

constexpr char kRoomLine[] = " MiB of address space left under the limit, ";

#if defined(ZORNA_TEST_ASAN) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(LowMemoryRunTest, UnderEveryLimitTheSampleDrawsOrSaysSoAndEndsCleanly) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory takes more than any limit";
  if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context: no 3D view";
  testsupport::TempFolder root;
  const fs::path game = root.path() / "game";
  fs::copy(fs::path(ZORNA_SAMPLE) / "headless", game, fs::copy_options::recursive);
  std::vector<LimitedRun> runs(std::size(kLimits));
  for (size_t i = 0; i < runs.size(); ++i) {
    StartLimited(runs[i], kLimits[i], game, root.path() / ("home" + std::to_string(kLimits[i])));
    ASSERT_GT(runs[i].child.pid, 0);
  }
  const std::string deviceFailed =
      platform::SjisToUtf8Lossy(messages::graphics::kDeviceFailedMessage) + "\n[buttons]";
  const auto until = std::chrono::steady_clock::now() + kPlayLimit;
  for (LimitedRun& run : runs) {
    SCOPED_TRACE(std::to_string(run.limit) + " MiB");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{}));
    const int status = run.child.Ended(left);
    const std::string err = clitest::ReadAll(run.home / "err");
    ASSERT_NE(status, -1) << "the show did not end in time";
    EXPECT_EQ(status, 0) << err;
    // Nothing said, or that there is no device, once.
    const std::string said = clitest::ReadAll(run.home / "transcript");
    EXPECT_LE(clitest::CountOf(said, "[message box]"), 1u) << said;
    EXPECT_EQ(clitest::CountOf(said, "[message box]"), clitest::CountOf(said, deviceFailed))
        << said;
    EXPECT_LE(clitest::CountOf(err, kRoomLine), 1u) << err;
    EXPECT_EQ(CausesToldAgain(err), std::vector<std::string>{}) << err;
  }
}

// A game that asks for the device again and again, its own use of address space
// growing between the asks (a 4 MiB sprite each time), under limits that leave the
// driver too little room: one line says so, and one box.
TEST(LowMemoryRunTest, EachReasonForNoDeviceIsToldOnceHoweverOftenTheGameAsks) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory takes more than any limit";
  if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context: no 3D view";
  constexpr int kAsks = 24;
  constexpr int kAskLimits[] = {300, 400, 500};
  testsupport::TempFolder root;
  const fs::path game = root.path() / "game";
  fs::create_directories(game);
  ASSERT_EQ(clitest::AssembleInto(game / "code.tvb", R"(.main main
.library FennoSpriteEngine
.libfunc VIEW_SetMode bool (int)
.libfunc SP_Create bool (int, int, int, int, int, int, int)
.func main void
.local int i
    SH_LOCALASSIGN i, 1
ask:
    SH_LOCALREF i
    PUSH )" + std::to_string(kAsks) + R"(
    GT
    IFNZ done
    SH_LOCALREF i
    PUSH 1024
    PUSH 1024
    PUSH 0
    PUSH 0
    PUSH 0
    PUSH 255
    CALLHLL FennoSpriteEngine, SP_Create
    POP
    PUSH 1
    CALLHLL FennoSpriteEngine, VIEW_SetMode
    POP
    SH_LOCALINC i
    JUMP ask
done:
    PUSH 0
    CALLSYS system.Exit
    RETURN
)"),
            "");
  std::ofstream(game / "ZornaStart.ini")
      << "GameName = \"Asks\"\r\nCodeName = \"code.tvb\"\r\nViewWidth = 64\r\nViewHeight = 48\r\n";
  std::vector<LimitedRun> runs(std::size(kAskLimits));
  for (size_t i = 0; i < runs.size(); ++i) {
    StartLimited(runs[i], kAskLimits[i], game,
                 root.path() / ("home" + std::to_string(kAskLimits[i])));
    ASSERT_GT(runs[i].child.pid, 0);
  }
  const std::string deviceFailed =
      platform::SjisToUtf8Lossy(messages::graphics::kDeviceFailedMessage) + "\n[buttons]";
  const auto until = std::chrono::steady_clock::now() + kPlayLimit;
  for (LimitedRun& run : runs) {
    SCOPED_TRACE(std::to_string(run.limit) + " MiB");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{}));
    const int status = run.child.Ended(left);
    const std::string err = clitest::ReadAll(run.home / "err");
    ASSERT_NE(status, -1) << "the game did not end in time";
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(clitest::CountOf(err, kRoomLine), 1u) << err;
    EXPECT_EQ(CausesToldAgain(err), std::vector<std::string>{}) << err;
    const std::string said = clitest::ReadAll(run.home / "transcript");
    EXPECT_EQ(clitest::CountOf(said, "[message box]"), 1u) << said;
    EXPECT_EQ(clitest::CountOf(said, deviceFailed), 1u) << said;
  }
}

}  // namespace
}  // namespace low_memory_run_test
