// zornarun SIGTERMed at every moment of its start-up: every 10 ms from 0 to 1 s after
// it was started, the headless sample and the sample in a real window on SDL's
// offscreen display. Every run ends, and keeps its settings: "WindowSetting.sav",
// written before the run, is there after it, byte for byte. A run that ended before
// reading it (the signal came before the game caught signals, or before the game
// window, which reads the file and deletes it until the exit writes it again, was
// made) has left it untouched; a run that read it has written back what it read
// through its clean exit. A start that waits for another process (option P) ends at
// the signal too (before, it waited for that process first). A start that loads what a
// game's files make long (a code image of 64 MiB, definition texts of 16 MiB) gives
// the load up at the signal and ends as a clean end, within a second and a quarter of
// its own time (before, a message table or definition texts parsed to their end).
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/cli/headless_run.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"
#include "tools/asm/code_image.h"

namespace startup_end_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kRun[] = ZORNARUN;
constexpr char kGameName[] = "Zornarun Sample";
// The signal's moments, in ms after the start.
constexpr int kLastMomentMs = 1000;
constexpr int kStepMs = 10;
// Runs at once: start-ups overlap as the moments pass, yet the machine is not swamped.
constexpr int kAtOnce = 8;

// Settings the run reads and writes back as they are: a window restored where it
// was (so the real window's run gives back the same place), and vertical sync on.
const std::string kSetting = clitest::WindowSettingFile(true, true, 640, 480, 40, 30);

fs::path SettingFile(const fs::path& home) {
  return home / "Documents" / "RozevUzor" / kGameName / "SaveData" / "WindowSetting.sav";
}

// SIGTERM caught: the process has put in its own handler.
bool CatchesTerm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return ((mask >> (SIGTERM - 1)) & 1) != 0;
  }
  return false;
}

// The exit status once the process has ended within `limit` (128 + the signal for a
// signal), its end time in `seconds`; -1, the process killed, when it had not.
int AwaitEnd(pid_t pid, std::chrono::milliseconds limit, double& seconds) {
  const auto from = Clock::now();
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd ended{fd, POLLIN, 0};
  const bool inTime = fd >= 0 && ::poll(&ended, 1, static_cast<int>(limit.count())) == 1;
  seconds = std::chrono::duration<double>(Clock::now() - from).count();
  if (fd >= 0) ::close(fd);
  if (!inTime) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!inTime) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Mode {
  const char* name;
  std::vector<std::string> env;  // added to the headless environment
  std::vector<std::string> args;
};

class StartupEndTest : public ::testing::Test {
 protected:
  // A home of its own holding the settings file.
  fs::path MakeHome(const std::string& name) {
    const fs::path home = work_.path() / name;
    clitest::MakeHome(home);
    fs::create_directories(SettingFile(home).parent_path());
    std::ofstream(SettingFile(home), std::ios::binary) << kSetting;
    return home;
  }

  std::vector<std::string> Environment(const fs::path& home, const Mode& mode) {
    std::vector<std::string> env = clitest::HeadlessEnvironment(home, home / "transcript");
    for (const std::string& extra : mode.env) {
      const std::string name = extra.substr(0, extra.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      if (extra.back() != '=') env.push_back(extra);
    }
    return env;
  }

  // The game SIGTERMed at each moment, kAtOnce runs at a time.
  void SweepTheStart(const Mode& mode) {
    std::atomic<int> next{0};
    std::mutex lock;
    double longest = 0;
    int clean = 0;
    int killed = 0;
    auto work = [&] {
      for (int moment = next.fetch_add(kStepMs); moment <= kLastMomentMs;
           moment = next.fetch_add(kStepMs)) {
        const std::string name = std::string(mode.name) + std::to_string(moment);
        const fs::path home = MakeHome(name);
        std::vector<std::string> args = {kRun};
        args.insert(args.end(), mode.args.begin(), mode.args.end());
        const auto started = Clock::now();
        const pid_t pid =
            platform::SpawnProgram(args, Environment(home, mode), {.err = home / "err"});
        if (pid <= 0) {
          ADD_FAILURE() << name << ": cannot start";
          continue;
        }
        std::this_thread::sleep_until(started + std::chrono::milliseconds(moment));
        ::kill(pid, SIGTERM);
        double seconds = 0;
        const int code = AwaitEnd(
            pid, std::chrono::duration_cast<std::chrono::milliseconds>(testsupport::kEventLimit),
            seconds);
        // Killed by the signal itself only before the game catches it.
        EXPECT_TRUE(code == 0 || code == 128 + SIGTERM)
            << name << ": " << (code < 0 ? "still running long after SIGTERM" : "exit status ")
            << code << "\n"
            << clitest::ReadAll(home / "err");
        EXPECT_TRUE(fs::exists(SettingFile(home))) << name << ": the window settings are lost";
        EXPECT_EQ(clitest::ReadAll(SettingFile(home)), kSetting) << name;
        std::lock_guard<std::mutex> hold(lock);
        longest = std::max(longest, seconds);
        ++(code == 0 ? clean : killed);
      }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < kAtOnce; ++i) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
    std::printf(
        "%s: %d runs ended cleanly, %d by the signal before the game caught it; the longest "
        "took %.2f s after the signal\n",
        mode.name, clean, killed, longest);
  }

  testsupport::TempFolder work_;
};

const std::string kGame = std::string(ZORNA_SAMPLE) + "/headless";

TEST_F(StartupEndTest, ASignalAtAnyMomentOfAHeadlessStartEndsItAndKeepsItsSettings) {
  SweepTheStart({"headless", {}, {"--headless", "--game", kGame}});
}

// A real window, drawn by the device where it works ("ZORNA_HEADLESS=" drops the
// headless environment's own).
TEST_F(StartupEndTest, ASignalAtAnyMomentOfAWindowedStartEndsItAndKeepsItsSettings) {
  SweepTheStart({"window",
                 {"ZORNA_HEADLESS=", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"},
                 {"--game", kGame}});
}

// When the signal comes in a load: half way through the file's read, once it is read,
// or once it holds the file's bytes twice over and 64 MiB more, which it reaches as
// the image unpacks or as its tables (the function table among them) are built.
enum class Moment { kWhileRead, kOnceRead, kWhileParsed };

// What a long load of the start is: the image's messages (two bytes each) and
// functions (some forty), the debug mode's definition texts, and the moment the
// signal comes.
struct LongLoad {
  const char* name;
  uint32_t messages;
  uint32_t functions;
  size_t definitionBytes;  // of "Data/EX/defs.txt", in debug mode; 0: none
  const char* file;        // whose load is watched
  Moment moment;
};

// Distinct names, so that the parse finds nothing to refuse.
std::string DefinitionText(size_t bytes) {
  std::string text;
  text.reserve(bytes + 32);
  for (int k = 0; text.size() < bytes; ++k) text += "N" + std::to_string(k) + " = 1\n";
  return text;
}

// From the signal to the exit, in the game's own time: the start looks at the end
// between pieces of a megabyte or every 65,536 records, then ends as before its window.
constexpr double kStartEndsWithinSeconds = 1.25;
// A start whose own time ran this far past the signal does not end by itself in time.
constexpr double kStartNeverEndsSeconds = 12;

TEST_F(StartupEndTest, ASignalDuringALongLoadOfTheStartEndsItAsACleanEnd) {
  const LongLoad loads[] = {
      {"the code image, while it is read", 16u << 20, 2u << 20, 0, "code.tvb", Moment::kWhileRead},
      {"the code image, while it is parsed", 16u << 20, 2u << 20, 0, "code.tvb",
       Moment::kWhileParsed},
      {"the definition texts, once they are read", 0, 0, 16u << 20, "defs.txt", Moment::kOnceRead},
  };
  for (const LongLoad& load : loads) {
    SCOPED_TRACE(load.name);
    const fs::path game = work_.path() / ("game" + std::to_string(&load - loads));
    fs::create_directories(game);
    std::ofstream(game / "ZornaStart.ini")
        << "GameName = \"" << kGameName << "\"\r\nCodeName = \"code.tvb\"\r\n";
    const char* source =
        ".main main\n.func main void\n    S_PUSH \"ready\"\n    CALLSYS system.MsgBox\n"
        "    S_POP\n    RETURN\n";
    tools::AssembleOptions options;
    if (load.definitionBytes > 0) {
      options.debugKey = 3;
      const std::vector<uint8_t> debug = tools::MakeDebugInfoFile(3);
      std::ofstream(game / "code.DebugA", std::ios::binary)
          .write(reinterpret_cast<const char*>(debug.data()),
                 static_cast<std::streamsize>(debug.size()));
      fs::create_directories(game / "Data" / "EX");
      std::ofstream(game / "Data" / "EX" / "defs.txt", std::ios::binary)
          << DefinitionText(load.definitionBytes);
    }
    ASSERT_EQ(clitest::AssembleWithTables(game / "code.tvb", source, load.messages, load.functions,
                                          options),
              "");
    const auto fileBytes = static_cast<int64_t>(fs::file_size(
        load.definitionBytes > 0 ? game / "Data" / "EX" / "defs.txt" : game / "code.tvb"));

    const fs::path home = MakeHome(std::string("load") + std::to_string(&load - loads));
    clitest::Child run(platform::SpawnProgram({kRun, "--headless", "--game", game.string()},
                                              Environment(home, {}), {.err = home / "err"}));
    ASSERT_GT(run.pid, 0);
    const auto ended = [&] {
      siginfo_t info{};
      return ::waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
             info.si_pid == run.pid;
    };
    // The file is being read, or has been read and is no longer open; for its parse,
    // the process then holds the file's bytes, twice as many for their unpacking, and
    // more.
    ASSERT_TRUE(testsupport::Await([&] {
      const int64_t read = clitest::BytesRead(run.pid);
      return ended() || (load.moment == Moment::kWhileRead
                             ? read >= fileBytes / 2
                             : read >= fileBytes && !clitest::HoldsOpen(run.pid, load.file));
    }));
    if (load.moment == Moment::kWhileParsed) {
      const int64_t resident = clitest::Resident(run.pid);
      ASSERT_TRUE(testsupport::Await([&] {
        return ended() || clitest::Resident(run.pid) >= resident + 2 * fileBytes + (64 << 20);
      }));
    }
    ASSERT_FALSE(ended()) << clitest::ReadAll(home / "err");
    clitest::OwnTime sinceSignal(run.pid);
    ::kill(run.pid, SIGTERM);
    double seconds = 0;
    testsupport::Await([&] {
      if (ended()) return true;
      seconds = sinceSignal.Seconds();
      return seconds > kStartNeverEndsSeconds;
    });
    if (!ended()) {
      ADD_FAILURE() << "still running " << seconds << " s of its own time after the signal";
      ::kill(run.pid, SIGKILL);
      run.Ended(testsupport::kEventLimit);
      continue;
    }
    seconds = sinceSignal.Seconds();
    EXPECT_EQ(run.Ended(std::chrono::milliseconds(0)), 0) << clitest::ReadAll(home / "err");
    EXPECT_LT(seconds, kStartEndsWithinSeconds) << "seconds of the game's own time";
    std::printf("%s: exit %.2f s after the signal, in its own time\n", load.name, seconds);
    // The start ended there: no script ran, no box was shown, and the window settings
    // it read are back as they were.
    EXPECT_EQ(clitest::ReadAll(home / "transcript"), "");
    EXPECT_EQ(clitest::ReadAll(SettingFile(home)), kSetting);
  }
}

TEST_F(StartupEndTest, AStartWaitingForAnotherProcessEndsAtTheSignal) {
  // The process waited for: it outlives any run of the test.
  clitest::Child other(platform::SpawnProgram({"/bin/sleep", "100000"}, {}));
  ASSERT_GT(other.pid, 0);
  const fs::path home = MakeHome("waiting");
  const pid_t pid = platform::SpawnProgram(
      {kRun, "--headless", "--game", kGame, "-P=" + std::to_string(other.pid)},
      Environment(home, {}), {.err = home / "err"});
  ASSERT_GT(pid, 0);
  // Until it catches SIGTERM: it then goes on to its wait, or is in it.
  ASSERT_TRUE(testsupport::Await(
      [&] { return CatchesTerm(pid) || ::waitpid(pid, nullptr, WNOHANG) != 0; }));
  ::kill(pid, SIGTERM);
  double seconds = 0;
  const int code =
      AwaitEnd(pid, std::chrono::duration_cast<std::chrono::milliseconds>(testsupport::kEventLimit),
               seconds);
  EXPECT_EQ(code, 0) << (code < 0 ? "still waiting long after SIGTERM\n" : "")
                     << clitest::ReadAll(home / "err");
  // It ended before its window: nothing of the game was read or written.
  EXPECT_EQ(clitest::ReadAll(SettingFile(home)), kSetting);
  EXPECT_EQ(clitest::ReadAll(home / "transcript"), "");
  EXPECT_EQ(::waitpid(other.pid, nullptr, WNOHANG), 0) << "the other process ended first";
}

}  // namespace
}  // namespace startup_end_test
