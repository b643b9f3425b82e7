// The sample played through (its copy that ends by itself) under address-space limits
// (`ulimit -v`) from too small for the software rasterizer to plenty: the game draws
// through the device, or, short of room for it, says so once in a box and draws in
// software; it ends by itself with 0 either way. Before, the driver crashed or aborted
// inside itself: at 650 MiB in every start, at 1.2 and 1.5 GiB once the device was asked
// for again, and at 450 MiB its shader compiler aborted mid-frame. Each reason the device
// is not made is one line of the run, however often the game asks: each ask used to write
// its own, the address space left a little different. Headless, and in a window on an X
// server of the test's own. Not under the sanitizers, whose shadow memory takes more
// address space than any limit.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/message_texts.h"
#include "platform/gpu/gl_device.h"
#include "platform/text.h"
#include "tests/app/cli/desktop_run.h"
#include "tests/app/cli/headless_run.h"
#include "tests/app/cli/x_client.h"
#include "tests/support/sanitizers.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"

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

// `game` under each of `limits` at once, each on a home of its own under `root`.
void StartEachLimited(std::vector<LimitedRun>& runs, std::span<const int> limits,
                      const fs::path& game, const fs::path& root) {
  runs = std::vector<LimitedRun>(limits.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    StartLimited(runs[i], limits[i], game, root / ("home" + std::to_string(limits[i])));
    ASSERT_GT(runs[i].child.pid, 0);
  }
}

// The run's exit status once it ends before `until`; -1 when it has not.
int EndedBy(LimitedRun& run, std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max(until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{}));
  return run.child.Ended(left);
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

// The engine's box for a device it could not make, as the transcript shows it.
std::string DeviceFailedBox() {
  return platform::SjisToUtf8Lossy(messages::graphics::kDeviceFailedMessage) + "\n[buttons]";
}

// Waits for each of `runs` until `kPlayLimit` from now: each must end by itself with 0,
// no reason told twice. `check` then reads its stderr and its transcript.
template <class Check>
void ExpectEachEndedCleanly(std::vector<LimitedRun>& runs, const Check& check) {
  const auto until = std::chrono::steady_clock::now() + kPlayLimit;
  for (LimitedRun& run : runs) {
    SCOPED_TRACE(std::to_string(run.limit) + " MiB");
    const int status = EndedBy(run, until);
    const std::string err = clitest::ReadAll(run.home / "err");
    ASSERT_NE(status, -1) << "the run did not end in time";
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(CausesToldAgain(err), std::vector<std::string>{}) << err;
    check(err, clitest::ReadAll(run.home / "transcript"));
  }
}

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
  std::vector<LimitedRun> runs;
  StartEachLimited(runs, kLimits, game, root.path());
  if (HasFatalFailure()) return;
  const std::string deviceFailed = DeviceFailedBox();
  ExpectEachEndedCleanly(runs, [&](const std::string& err, const std::string& said) {
    // Nothing said, or that there is no device, once.
    EXPECT_LE(clitest::CountOf(said, "[message box]"), 1u) << said;
    EXPECT_EQ(clitest::CountOf(said, "[message box]"), clitest::CountOf(said, deviceFailed))
        << said;
    EXPECT_LE(clitest::CountOf(err, kRoomLine), 1u) << err;
  });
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
  std::vector<LimitedRun> runs;
  StartEachLimited(runs, kAskLimits, game, root.path());
  if (HasFatalFailure()) return;
  const std::string deviceFailed = DeviceFailedBox();
  ExpectEachEndedCleanly(runs, [&](const std::string& err, const std::string& said) {
    EXPECT_EQ(clitest::CountOf(err, kRoomLine), 1u) << err;
    EXPECT_EQ(clitest::CountOf(said, "[message box]"), 1u) << said;
    EXPECT_EQ(clitest::CountOf(said, deviceFailed), 1u) << said;
  });
}

// ---- In a window -----------------------------------------------------------------

// `args` run in `folder` with exactly `env` under an address-space limit of `mib` MiB
// (RLIMIT_AS, set in the child before it runs the program, as `ulimit -v` does), its
// standard input and output on /dev/null and its errors into `err`; -1 when it cannot
// start.
pid_t SpawnUnderLimit(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const fs::path& folder, const fs::path& err, int mib) {
  std::vector<std::string> argStore = args, envStore = env;
  std::vector<char*> argv, envp;
  for (std::string& a : argStore) argv.push_back(a.data());
  for (std::string& e : envStore) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const rlim_t bytes = static_cast<rlim_t>(mib) << 20;
  const rlimit limit{bytes, bytes};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe between a threaded process's fork and its exec.
    const int null = ::open("/dev/null", O_RDWR);
    const int to = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || to < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(to, 2) < 0 ||
        ::chdir(folder.c_str()) != 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
      ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

std::vector<int> LimitsFrom(int first, int last, int step) {
  std::vector<int> limits;
  for (int mib = first; mib <= last; mib += step) limits.push_back(mib);
  return limits;
}

// What the runs find in their settings folder when they start: a window setting and
// the volumes, as an earlier run left them.
const std::string kWindowSettingSeed = clitest::WindowSettingFile(false, false, 640, 480);
const std::string kVolumeSeed("\0\0", 2);
constexpr const char* kSettingsFiles[] = {"WindowSetting.sav", "Volume.sav",
                                          "MouseCursorSetting.sav"};
// Runs at once, each with up to its limit mapped: a software run takes seconds of the
// processor, one through the device tens.
constexpr size_t kRunsAtOnce = 6;
// A run that draws its show and ends takes well under a minute of its own processor
// time; this much means it does not end.
constexpr double kRunCpuSeconds = 300;

struct DesktopRun {
  int limit = 0;
  fs::path home;
  clitest::Child child;
  pid_t pid = -1;
  int status = -1;         // once it ended: its exit code, 128 + the signal
  size_t boxesClosed = 0;  // of the boxes its modal log names
};

fs::path SettingsFolder(const fs::path& home) {
  return home / "Documents" / "RozevUzor" / "Zornarun Sample" / "SaveData";
}

// The X windows of the boxes, menus and choosers a run showed, in order: each block of
// its modal log names one once it is mapped.
std::vector<unsigned long> ShownWindows(const fs::path& log) {
  std::vector<unsigned long> windows;
  std::istringstream lines(clitest::ReadAll(log));
  constexpr std::string_view kWindow = "[window] ";
  // Only whole lines: a block may be half written.
  for (std::string line; std::getline(lines, line) && !lines.eof();) {
    if (line.rfind(kWindow, 0) == 0) windows.push_back(std::stoul(line.substr(kWindow.size())));
  }
  return windows;
}

class LowMemoryDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory takes more than any limit";
    display_ = xclient::StartXvfb(server_.pid);
    if (display_.empty()) GTEST_SKIP() << "no Xvfb here";
    watcher_ = std::make_unique<xclient::Watcher>(display_);
    ASSERT_TRUE(watcher_->Connected());
    game_ = root_.path() / "game";
    fs::copy(fs::path(ZORNA_SAMPLE) / "headless", game_, fs::copy_options::recursive);
  }

  void Start(DesktopRun& run) {
    run.home = root_.path() / ("home" + std::to_string(run.limit));
    clitest::MakeHome(run.home);
    const fs::path saves = SettingsFolder(run.home);
    fs::create_directories(saves);
    std::ofstream(saves / "WindowSetting.sav", std::ios::binary) << kWindowSettingSeed;
    std::ofstream(saves / "Volume.sav", std::ios::binary) << kVolumeSeed;
    std::vector<std::string> env =
        clitest::DesktopEnvironment(run.home, run.home / "transcript", display_,
                                    {"ZORNA_TEST_MODAL_LOG=" + (run.home / "modal").string()});
    // The game draws with the rasterizer's threads, as a player's does.
    std::erase_if(env, [](const std::string& e) { return e.rfind("LP_NUM_THREADS=", 0) == 0; });
    run.pid = SpawnUnderLimit({ZORNARUN, "--game", game_.string()}, env, game_, run.home / "err",
                              run.limit);
    run.child.pid = run.pid;
  }

  // Closes the boxes the run showed since the last look, as a person would, and notes
  // its end.
  void Look(DesktopRun& run) {
    if (run.status >= 0 || run.pid <= 0) return;
    const std::vector<unsigned long> shown = ShownWindows(run.home / "modal");
    for (; run.boxesClosed < shown.size(); ++run.boxesClosed)
      watcher_->AskToClose(shown[run.boxesClosed]);
    // Its first thread shows it ended while the others are still going: reaped once
    // they have.
    run.status = run.child.Ended(tools::ProcessEnded(run.pid) ? testsupport::kEventLimit
                                                              : std::chrono::milliseconds(0));
  }

  // Every limit's run, at most kRunsAtOnce at a time, each checked once it ended.
  void Sweep(const std::vector<int>& limits) {
    std::vector<DesktopRun> runs(limits.size());
    for (size_t i = 0; i < runs.size(); ++i) runs[i].limit = limits[i];
    size_t started = 0;
    const auto look = [&] {
      size_t running = 0;
      for (size_t i = 0; i < started; ++i) {
        Look(runs[i]);
        if (runs[i].status < 0) ++running;
      }
      for (; started < runs.size() && running < kRunsAtOnce; ++started, ++running)
        Start(runs[started]);
    };
    const std::string deviceFailed =
        platform::SjisToUtf8Lossy(messages::graphics::kDeviceFailedMessage);
    for (DesktopRun& run : runs) {
      SCOPED_TRACE(std::to_string(run.limit) + " MiB");
      // The runs before this one have ended: it has started.
      look();
      ASSERT_GT(run.pid, 0);
      const testsupport::Work end = testsupport::AwaitWork(run.pid, kRunCpuSeconds, [&] {
        look();
        return run.status >= 0;
      });
      const std::string err = clitest::ReadAll(run.home / "err");
      if (end != testsupport::Work::kDone) {
        ADD_FAILURE() << "the game did not end: " << testsupport::WorkNotDone(end, kRunCpuSeconds)
                      << "\n"
                      << err;
        run.child.Stop();
        continue;
      }
      if (run.status >= 128) {
        ADD_FAILURE() << "ended by signal " << run.status - 128 << "\n" << err;
        continue;
      }
      const fs::path saves = SettingsFolder(run.home);
      if (run.status == 0) {
        for (const char* name : kSettingsFiles)
          EXPECT_TRUE(fs::is_regular_file(saves / name)) << name << " not written\n" << err;
      } else {
        // A refusal names what failed, and the settings it found stay as they were.
        EXPECT_NE(err.find("zornarun: "), std::string::npos) << "refused unsaid\n" << err;
        EXPECT_EQ(clitest::ReadAll(saves / "WindowSetting.sav"), kWindowSettingSeed) << err;
        EXPECT_EQ(clitest::ReadAll(saves / "Volume.sav"), kVolumeSeed) << err;
      }
      EXPECT_EQ(CausesToldAgain(err), std::vector<std::string>{}) << err;
      // No device is said once at most: in GTK's box, or written out when GTK had no room.
      const std::string said =
          clitest::ReadAll(run.home / "transcript") + clitest::ReadAll(run.home / "modal");
      EXPECT_LE(clitest::CountOf(said, deviceFailed), 1u) << said;
    }
    // With plenty of room the show runs: the sweep is not all refusals.
    EXPECT_EQ(runs.back().status, 0) << clitest::ReadAll(runs.back().home / "err");
  }

  clitest::Child server_;  // stopped last
  std::string display_;
  std::unique_ptr<xclient::Watcher> watcher_;
  testsupport::TempFolder root_;
  fs::path game_;
};

// On a real X server, with a real window: every 20 MiB up to where what fits changes
// last (GTK's start and its boxes, fontconfig, the sound output, the driver that a
// window made for OpenGL maps as it is made), and a few limits above, each run draws
// and ends by itself with 0, its settings written, or refuses to start with its reason
// on stderr and a non-zero exit, the settings it found as they were: never a signal.
// Before, 16 of the 25 runs below 600 MiB ended by a signal: the main surface found no
// memory beside the driver the window had mapped (std::bad_alloc at 260 and 300 MiB),
// the driver crashed inside SDL's window (280), GTK's box aborted for an allocation
// (320, 340) or for a thread of Pango's (140, 380 to 420), fontconfig crashed under it
// (360), and so on down to 100. Two tests, which the suite's shards run apart.
TEST_F(LowMemoryDesktopTest, BelowRoomForTheDriverEachRunDrawsOrRefusesCleanly) {
  Sweep(LimitsFrom(100, 580, 20));
}

TEST_F(LowMemoryDesktopTest, AboutAndAboveRoomForTheDriverEachRunDrawsOrRefusesCleanly) {
  std::vector<int> limits = LimitsFrom(600, 780, 20);
  limits.insert(limits.end(), {800, 1000, 1200, 1500});
  Sweep(limits);
}

// ---- The questions when GTK has no room ------------------------------------------

// Under this limit a small game leaves GTK too little room (the run says so), and the
// box the game draws itself enough.
constexpr int kQuestionsLimit = 150;
constexpr char kQuestionsName[] = "Questions";
// Idles; saves "ready.sav" as it starts (again after going back to the title),
// "mark.sav" whenever M is down, and raises a script error whenever E is down.
const std::string kQuestionsGame = std::string(R"(.main main
.library UmboInputEngine
.libfunc Key_IsDown bool (int)
.func main void
)") + clitest::kSaveReady + R"(loop:
    PUSH 1
    CALLSYS system.Sleep
    CALLSYS system.Peek
    PUSH 77
    CALLHLL UmboInputEngine, Key_IsDown
    IFZ error
    S_PUSH "key"
    S_PUSH "mark.sav"
    CALLSYS system.GlobalSave
    POP
error:
    PUSH 69
    CALLHLL UmboInputEngine, Key_IsDown
    IFZ loop
    S_PUSH "a script error"
    CALLSYS system.Error
    S_POP
    JUMP loop
)";
// A fontconfig that knows no font: the game has no face to draw a box with.
constexpr char kNoFonts[] =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>"
    "</fontconfig>\n";

// A player's desktop (Xvfb and openbox; xdotool for their mouse and keys) and a game
// under a limit that leaves GTK no room.
class TightMemoryQuestionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory takes more than any limit";
    display_ = xclient::StartXvfb(server_.pid);
    if (display_.empty()) GTEST_SKIP() << "no Xvfb here";
    if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "no xdotool here";
    manager_.pid = xclient::StartWindowManager(display_);
    if (manager_.pid <= 0) GTEST_SKIP() << "no openbox here";
    watcher_ = std::make_unique<xclient::Watcher>(display_);
    ASSERT_TRUE(watcher_->Connected());
    fs::create_directories(game_);
    ASSERT_EQ(clitest::AssembleInto(game_ / "code.tvb", kQuestionsGame), "");
    std::ofstream(game_ / "ZornaStart.ini")
        << "GameName = \"" << kQuestionsName
        << "\"\r\nCodeName = \"code.tvb\"\r\nViewWidth = 320\r\nViewHeight = 240\r\n";
    std::ofstream(root_.path() / "fonts.conf") << kNoFonts;
    clitest::MakeHome(home_);
  }

  // The game under the limit on the desktop, `extra` added to its environment; true once
  // its script runs.
  bool Start(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = clitest::DesktopEnvironment(
        home_, home_ / "transcript", display_, {"ZORNA_TEST_MODAL_LOG=" + Log().string()});
    env.insert(env.end(), extra.begin(), extra.end());
    run_.pid = SpawnUnderLimit({ZORNARUN, "--game", game_.string()}, env, game_, home_ / "err",
                               kQuestionsLimit);
    if (run_.pid <= 0) return false;
    ended_ = static_cast<int>(::syscall(SYS_pidfd_open, run_.pid, 0));
    if (!testsupport::Await([&] { return Saved("ready.sav") || !Running(); }) || !Running())
      return false;
    window_ = watcher_->FindViewable(kQuestionsName, ended_);
    return window_ != 0;
  }

  void TearDown() override {
    if (ended_ >= 0) ::close(ended_);
  }

  fs::path Log() const { return home_ / "modal"; }
  fs::path Saves() const { return home_ / "Documents" / "RozevUzor" / kQuestionsName / "SaveData"; }
  bool Saved(const char* file) const { return fs::exists(Saves() / file); }
  std::string Err() const { return clitest::ReadAll(home_ / "err"); }
  std::string Transcript() const { return clitest::ReadAll(home_ / "transcript"); }

  bool Running() const {
    pollfd fd{ended_, POLLIN, 0};
    return ended_ >= 0 && ::poll(&fd, 1, 0) == 0;
  }

  bool Xdotool(const std::vector<std::string>& args) { return xclient::RunXdotool(display_, args); }

  // `keys` pressed on `window`, as a person does with the window in front.
  bool Keys(unsigned long window, const std::string& keys) {
    return Xdotool({"windowactivate", "--sync", std::to_string(window), "key", keys});
  }

  // The block of the run's `count`th drawn box, once it is shown; empty when the game
  // ended first.
  std::string AwaitBox(size_t count) {
    std::string block;
    testsupport::Await([&] {
      const std::string log = clitest::ReadAll(Log());
      size_t at = std::string::npos;
      for (size_t seen = 0, from = 0; seen < count; ++seen, from = at + 1) {
        at = log.find("[drawn box]", from);
        if (at == std::string::npos) return !Running();
      }
      const size_t next = log.find("[drawn box]", at + 1);
      block = log.substr(at, next == std::string::npos ? std::string::npos : next - at);
      // Whole once its last button is told.
      return block.find("[button]") != std::string::npos && block.back() == '\n';
    });
    return block;
  }

  static unsigned long WindowOf(const std::string& block) {
    const size_t at = block.find("[window] ");
    return at == std::string::npos ? 0 : std::stoul(block.substr(at + 9));
  }

  // A click on the button labelled `label` of the box `block` tells.
  bool Click(const std::string& block, const std::string& label) {
    const size_t at = block.find("[button] " + label + " ");
    if (at == std::string::npos) return false;
    int x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(block.c_str() + at + 10 + label.size(), "%d,%d %dx%d", &x, &y, &w, &h) != 4)
      return false;
    const std::string box = std::to_string(WindowOf(block));
    return Xdotool({"windowactivate", "--sync", box, "mousemove", "--window", box,
                    std::to_string(x + w / 2), std::to_string(y + h / 2), "click", "1"});
  }

  // The script still runs (M makes it save its mark), and was not sent back to the title
  // meanwhile (it saves "ready.sav" first as it starts).
  void ExpectRunsOnWhereItWas() {
    fs::remove(Saves() / "ready.sav");
    fs::remove(Saves() / "mark.sav");
    ASSERT_TRUE(Keys(window_, "m"));
    EXPECT_TRUE(testsupport::Await([&] { return Saved("mark.sav") || !Running(); }) &&
                Saved("mark.sav"))
        << "the script does not run";
    EXPECT_FALSE(Saved("ready.sav")) << "the game went back to the title";
  }

  // The game ended by itself with 0, its settings written.
  void ExpectEndedCleanly() {
    EXPECT_EQ(run_.Ended(std::chrono::duration_cast<std::chrono::milliseconds>(kPlayLimit)), 0)
        << Err();
    for (const char* name : kSettingsFiles) EXPECT_TRUE(Saved(name)) << name << "\n" << Err();
  }

  clitest::Child server_;   // stopped last
  clitest::Child manager_;  // then the window manager
  std::string display_;
  std::unique_ptr<xclient::Watcher> watcher_;
  testsupport::TempFolder root_;
  fs::path game_ = root_.path() / "game";
  fs::path home_ = root_.path() / "home";
  clitest::Child run_;
  int ended_ = -1;
  unsigned long window_ = 0;
};

// Each question of the game is shown in the box the game draws itself, and the player's
// answer is the one taken: the close box's question answered no (with the mouse) and
// the game goes on; back to the title answered no (Escape) and the game goes on where it
// was, then yes (Return) and it is back at its title; a script error answered "停止",
// its message read; then the close box answered yes, and the game ends with its
// settings written. Before, each question went to stderr and took its default at once:
// the game ended, went back to the title, or stopped without a word.
TEST_F(TightMemoryQuestionsTest, EachQuestionIsDrawnByTheGameAndAnsweredByThePlayer) {
  ASSERT_TRUE(Start()) << Err();
  ASSERT_NE(Err().find("GTK: "), std::string::npos) << "GTK had room under the limit\n" << Err();

  {
    SCOPED_TRACE("the close box, answered no");
    ASSERT_TRUE(watcher_->AskToClose(window_));
    const std::string box = AwaitBox(1);
    EXPECT_NE(box.find("[label] ゲームを終了しますか？\n"), std::string::npos) << box;
    EXPECT_NE(box.find("[label] ※セーブされていないデータは失われます\n"), std::string::npos)
        << box;
    EXPECT_EQ(box.find("[unknown glyphs]"), std::string::npos) << box;
    ASSERT_TRUE(Click(box, "いいえ")) << box;
    ExpectRunsOnWhereItWas();
  }
  {
    SCOPED_TRACE("back to the title, answered no");
    ASSERT_TRUE(Keys(window_, "alt+r"));
    const std::string box = AwaitBox(2);
    EXPECT_NE(box.find("[label] タイトル画面に戻りますか？\n"), std::string::npos) << box;
    ASSERT_TRUE(Keys(WindowOf(box), "Escape"));
    ExpectRunsOnWhereItWas();
  }
  {
    SCOPED_TRACE("back to the title, answered yes");
    ASSERT_TRUE(Keys(window_, "alt+r"));
    ASSERT_TRUE(Keys(WindowOf(AwaitBox(3)), "Return"));
    EXPECT_TRUE(testsupport::Await([&] { return Saved("ready.sav") || !Running(); }) &&
                Saved("ready.sav"))
        << "the game is not back at its title";
  }
  {
    SCOPED_TRACE("a script error, answered 停止");
    ASSERT_TRUE(Keys(window_, "e"));
    const std::string box = AwaitBox(4);
    EXPECT_NE(box.find("[drawn box] Trov3VMｴﾗｰ\n"), std::string::npos) << box;
    EXPECT_NE(box.find("[label] a script error\n"), std::string::npos) << box;
    EXPECT_NE(box.find("[button] 停止 "), std::string::npos) << box;
    ASSERT_TRUE(Keys(WindowOf(box), "Return"));
  }
  {
    SCOPED_TRACE("the close box, answered yes");
    ASSERT_TRUE(watcher_->AskToClose(window_));
    ASSERT_TRUE(Click(AwaitBox(5), "はい"));
    ExpectEndedCleanly();
  }
  // Nothing was answered for the player.
  EXPECT_EQ(Transcript().find("[message box]"), std::string::npos) << Transcript();
}

// With not even a face to draw a box with, a question nobody saw is answered as a box
// closed without a button is: it changes nothing. The close box's question does not end
// the game, back to the title does not go there, a script error stops the script rather
// than letting it go on unseen; each is written out, marked so. The game still ends
// cleanly on an end signal, its settings written.
TEST_F(TightMemoryQuestionsTest, AQuestionNobodyCouldBeShownChangesNothing) {
  ASSERT_TRUE(Start({"FONTCONFIG_FILE=" + (root_.path() / "fonts.conf").string()})) << Err();
  ASSERT_NE(Err().find("GTK: "), std::string::npos) << "GTK had room under the limit\n" << Err();
  // The `count`th box not shown, once it is written out.
  const auto unseen = [&](size_t count) {
    std::string block;
    testsupport::Await([&] {
      const std::string said = Transcript();
      size_t at = std::string::npos;
      for (size_t seen = 0, from = 0; seen < count; ++seen, from = at + 1) {
        at = said.find("[not shown]", from);
        if (at == std::string::npos) return !Running();
      }
      const size_t start = said.rfind("[message box]", at);
      const size_t answer = said.find("[answer]", at);
      const size_t end = answer == std::string::npos ? answer : said.find('\n', answer);
      if (start == std::string::npos || end == std::string::npos) return false;
      block = said.substr(start, end + 1 - start);
      return true;
    });
    return block;
  };
  {
    SCOPED_TRACE("the close box");
    ASSERT_TRUE(watcher_->AskToClose(window_));
    const std::string box = unseen(1);
    EXPECT_NE(box.find("ゲームを終了しますか？"), std::string::npos) << box;
    EXPECT_NE(box.find("[answer] いいえ\n"), std::string::npos) << box;
    ExpectRunsOnWhereItWas();
  }
  {
    SCOPED_TRACE("back to the title");
    ASSERT_TRUE(Keys(window_, "alt+r"));
    const std::string box = unseen(2);
    EXPECT_NE(box.find("タイトル画面に戻りますか？"), std::string::npos) << box;
    EXPECT_NE(box.find("[answer] いいえ\n"), std::string::npos) << box;
    ExpectRunsOnWhereItWas();
  }
  {
    SCOPED_TRACE("a script error");
    ASSERT_TRUE(Keys(window_, "e"));
    const std::string box = unseen(3);
    EXPECT_NE(box.find("a script error"), std::string::npos) << box;
    EXPECT_NE(box.find("[answer] 停止\n"), std::string::npos) << box;
  }
  EXPECT_EQ(clitest::ReadAll(Log()).find("[drawn box]"), std::string::npos);
  ::kill(run_.pid, SIGTERM);
  ExpectEndedCleanly();
}

}  // namespace
}  // namespace low_memory_run_test
