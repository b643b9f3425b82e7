// zornarun on a desktop whose X server is killed as the game starts, at moments
// spread over the whole start: as the toolkit connects and starts (its probe of
// OpenGL crashed in the graphics driver, its handler of a broken connection ended
// the process saying nothing), as SDL's video starts and the game window is made for
// OpenGL (the driver's GLX crashed on the replies it no longer got), before either
// connects (SDL fell back on a driver that shows nothing, and the game ran unseen
// for ever), and once the window is there. The moments are the game's own processor
// time since it was started, which a busy machine does not stretch, spread over what
// a whole start takes; several runs at once keep the machine busy. Every other run
// starts its window manager beside the game, as a session's start does: it takes the
// window in, and SDL reads what that says of it, as the server goes (SDL went on with
// Xlib's empty answers there and crashed).
//
// Every run ends: none by a signal, none left running. A run whose display went
// before its window was made fails its start as the README says, exit 1 and one line
// naming the game folder and "no game window can be made", "WindowSetting.sav",
// written before the run, there after it byte for byte; one whose window was made
// ends as for a window lost, exit 0, its settings written. Nothing is said but the
// engine's own lines (its debug lines, a box asked for as the game ends): no
// library's message of the broken connection, no sanitizer's report.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/cli/desktop_run.h"
#include "tests/app/cli/headless_run.h"
#include "tests/app/cli/x_client.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"

namespace display_loss_run_test {
namespace {

namespace fs = std::filesystem;

constexpr char kRun[] = ZORNARUN;
constexpr char kGameName[] = "Display Loss";
// The moments reach this far past the start's own processor time: the window is made
// late in it.
constexpr double kReach = 1.3;
// Tries, and runs at once.
constexpr int kTries = 30;
constexpr int kAtOnce = 5;
// A run's end after its server went, bounded by its own processor time: one that
// works on (a game on a driver that shows nothing) spends it, one that waits for
// ever is caught by the wait's own bound.
constexpr double kEndCpuSeconds = 30;

// Settings the run reads and writes back as they were.
const std::string kSetting = clitest::WindowSettingFile(true, false, 320, 240);

fs::path SaveFolder(const fs::path& home) {
  return home / "Documents" / "RozevUzor" / kGameName / "SaveData";
}

// A line none of the engine's: a library's message of the broken connection (Xlib's,
// GDK's, the accessibility bridge's), a warning of GLib's, a sanitizer's report.
bool ForeignLine(const std::string& line) {
  for (const char* mark :
       {"Sanitizer", "runtime error", "XIO", "X Error", "Fatal IO", "lost its connection", "Gdk",
        "Gtk", "GLib", "dbind", "WARNING", "CRITICAL", "Segmentation"})
    if (line.find(mark) != std::string::npos) return true;
  return false;
}

// A display of its own with a window manager, for one run; stopped with it. The
// manager managing windows once it starts, or only starting (`alongside`).
struct Desktop {
  clitest::Child server;
  clitest::Child manager;
  std::string display;
  bool Start(bool alongside = false) {
    display = xclient::StartXvfb(server.pid);
    if (display.empty()) return false;
    manager.pid = xclient::StartWindowManager(display, !alongside);
    return manager.pid > 0;
  }
};

// One run: what it ended with and said.
struct Outcome {
  double moment = 0;       // the server's end, in the game's processor seconds
  bool alongside = false;  // the window manager started with the game
  std::string failure;
  int exitCode = -1;
};

class DisplayLossRun {
 public:
  DisplayLossRun(const fs::path& game, const fs::path& home) : game_(game), home_(home) {
    clitest::MakeHome(home_);
    fs::create_directories(SaveFolder(home_));
    std::ofstream(SaveFolder(home_) / "WindowSetting.sav", std::ios::binary) << kSetting;
  }

  // The game started on `desktop`, as a desktop starts it: SDL chooses its driver.
  pid_t Start(const Desktop& desktop) {
    std::vector<std::string> env;
    for (const std::string& entry :
         clitest::DesktopEnvironment(home_, home_ / "transcript", desktop.display))
      if (entry.rfind("SDL_VIDEODRIVER=", 0) != 0) env.push_back(entry);
    return platform::SpawnProgram({kRun}, env, {.err = home_ / "err"}, game_);
  }

  bool Ready() const { return fs::exists(SaveFolder(home_) / "ready.sav"); }

  // The run, its server killed `moment` processor seconds into it.
  Outcome KilledAt(double moment, bool alongside) {
    Outcome outcome;
    outcome.moment = moment;
    outcome.alongside = alongside;
    Desktop desktop;
    if (!desktop.Start(alongside)) {
      outcome.failure = "no Xvfb and openbox";
      return outcome;
    }
    clitest::Child game(Start(desktop));
    if (game.pid <= 0) {
      outcome.failure = "cannot run " + std::string(kRun);
      return outcome;
    }
    const testsupport::Work reached =
        testsupport::AwaitWork(game.pid, moment, [] { return false; });
    ::kill(desktop.server.pid, SIGKILL);
    ::waitpid(desktop.server.pid, nullptr, 0);
    desktop.server.pid = -1;
    if (reached == testsupport::Work::kGone) {
      outcome.failure = "it ended before its server was killed";
      return outcome;
    }
    const testsupport::Work end = testsupport::AwaitWork(
        game.pid, kEndCpuSeconds, [&] { return tools::ProcessEnded(game.pid); });
    if (end != testsupport::Work::kDone && end != testsupport::Work::kGone) {
      outcome.failure = "it has not ended: " + testsupport::WorkNotDone(end, kEndCpuSeconds);
      return outcome;
    }
    int status = 0;
    ::waitpid(game.pid, &status, 0);
    game.pid = -1;
    if (!WIFEXITED(status)) {
      outcome.failure = "it ended by signal " + std::to_string(WTERMSIG(status));
      return outcome;
    }
    outcome.exitCode = WEXITSTATUS(status);
    outcome.failure = Judged(outcome.exitCode);
    return outcome;
  }

 private:
  // What is wrong with an end of `exitCode` (empty: nothing).
  std::string Judged(int exitCode) const {
    const std::string said = clitest::ReadAll(home_ / "err");
    std::vector<std::string> lines;
    std::istringstream in(said);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const fs::path setting = SaveFolder(home_) / "WindowSetting.sav";
    if (exitCode == 1) {
      if (lines.empty() ||
          lines.back() != "zornarun: " + game_.string() + ": no game window can be made")
        return "a failed start without its line: " + said;
      lines.pop_back();
      if (clitest::ReadAll(setting) != kSetting) return "the failed start lost WindowSetting.sav";
    } else if (exitCode == 0) {
      if (!fs::exists(setting)) return "the end wrote no WindowSetting.sav";
    } else {
      return "exit " + std::to_string(exitCode) + ": " + said;
    }
    for (const std::string& line : lines)
      if (ForeignLine(line) || line.rfind("zornarun: ", 0) == 0) return "it said: " + said;
    return "";
  }

  fs::path game_;
  fs::path home_;
};

TEST(DisplayLossRunTest, TheXServerGoingAtAnyMomentOfTheStartEndsItCleanly) {
  testsupport::TempFolder root;
  const fs::path game = root.path() / "game";
  fs::create_directories(game);
  ASSERT_EQ(clitest::AssembleInto(game / "code.tvb", clitest::ReadyThenIdle()), "");
  std::ofstream(game / "ZornaStart.ini")
      << "GameName = \"" << kGameName
      << "\"\r\nCodeName = \"code.tvb\"\r\nViewWidth = 320\r\nViewHeight = 240\r\n";

  // What a whole start takes, on displays that stay, until the script runs: the most
  // of as many starts at once as the tries will run, whose load stretches the start's
  // own time too.
  std::vector<double> wholes(kAtOnce, 0);
  {
    std::vector<std::thread> starts;
    for (int i = 0; i < kAtOnce; ++i)
      starts.emplace_back([&, i] {
        Desktop desktop;
        if (!desktop.Start()) return;
        DisplayLossRun run(game, root.path() / ("whole" + std::to_string(i)));
        clitest::Child started(run.Start(desktop));
        if (started.pid <= 0 || testsupport::AwaitWork(started.pid, kEndCpuSeconds, [&] {
                                  return run.Ready();
                                }) != testsupport::Work::kDone)
          return;
        wholes[static_cast<size_t>(i)] = testsupport::ProcessCpuSeconds(started.pid);
      });
    for (std::thread& start : starts) start.join();
  }
  if (std::count(wholes.begin(), wholes.end(), 0.0) == kAtOnce)
    GTEST_SKIP() << "no Xvfb and openbox here";
  ASSERT_EQ(std::count(wholes.begin(), wholes.end(), 0.0), 0) << "a start never ran its script";
  const double whole = *std::max_element(wholes.begin(), wholes.end());

  // The moments spread over the start and past it.
  std::vector<Outcome> outcomes(kTries);
  std::mutex taking;
  int next = 0;
  const auto work = [&] {
    for (;;) {
      int i = 0;
      {
        std::lock_guard<std::mutex> hold(taking);
        if (next == kTries) return;
        i = next++;
      }
      DisplayLossRun run(game, root.path() / ("home" + std::to_string(i)));
      outcomes[static_cast<size_t>(i)] =
          run.KilledAt(kReach * whole * (i + 0.5) / kTries, /*alongside=*/i % 2 == 1);
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < kAtOnce; ++i) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();

  int failedStarts = 0;
  for (const Outcome& outcome : outcomes) {
    EXPECT_EQ(outcome.failure, "")
        << "killed " << outcome.moment << " s into the run"
        << (outcome.alongside ? ", its window manager starting with it" : "");
    failedStarts += outcome.exitCode == 1 ? 1 : 0;
  }
  // The moments reach both sides of the window's making.
  EXPECT_GT(failedStarts, 0);
  EXPECT_LT(failedStarts, kTries);
}

}  // namespace
}  // namespace display_loss_run_test
