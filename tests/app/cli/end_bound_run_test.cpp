// zornarun --headless ended by SIGTERM with several of the threads its end waits for
// held for ever by the test hooks: the debugger's web server listener, the
// HTTPDownloader's worker and a looping music's play worker (which the sound engine's
// exit call stops, before the settings are written). From its start the end waits 2 s
// in all for them: from the signal to the exit, the game takes no longer than that
// bound, the settings' write and the work of its own end (its processor time, and the
// time the machine kept its threads waiting for a processor). Before, the music's stop
// waited its own 5 s, and the listener's stop its own 2 s before the end's joins began:
// 7 s and more.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/cli/headless_run.h"
#include "tests/sound/sound_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"
#include "tools/writers/qrd_writer.h"

namespace end_bound_run_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr char kRun[] = ZORNARUN;
// The end's bound on its waits for threads, once the settings are written.
constexpr double kBoundSeconds = 2.0;
// What the clock adds that the game's own time does not show: the test's and the game's
// wake-ups, page faults, the kernel's exit.
constexpr double kSlackSeconds = 0.3;
constexpr std::array<const char*, 3> kSettings = {"MouseCursorSetting.sav", "Volume.sav",
                                                  "WindowSetting.sav"};

struct Case {
  const char* name;
  const char* holdJoins;    // ZORNA_TEST_HOLD_JOINS
  const char* holdWorkers;  // ZORNA_TEST_HOLD_WORKERS
  bool download;
  // What stderr names once each: the thread the end left, as it ended the process or
  // went on without it.
  std::vector<std::string> left;
};

const Case kCases[] = {
    // The music's stop, first, gives its worker up once the bound is spent; the
    // download's join then finds nothing left and ends the process: the listener's join
    // never comes.
    {"ListenerDownloadAndMusic",
     "debugger-listener=-1,http=-1",
     "music-play=for-ever",
     true,
     {"to end by itself: a music's play worker", "to end by itself: the HTTPDownloader's request"}},
    // The listener, joined last, is left at once.
    {"ListenerAndMusic",
     "debugger-listener=-1",
     "music-play=for-ever",
     false,
     {"to end by itself: a music's play worker",
      "debugger server: its listener has not ended within 2000 ms"}},
};

// A debug image (the debugger's server starts with it) that starts a looping music and,
// when asked, a download from a port where nothing answers, says "ready", then pumps
// until the signal.
std::string Program(bool download) {
  std::string text = R"(.main main
.library PirraSoundEngine
.libfunc Music_Prepare bool (int, int)
.libfunc Music_SetLoopCount bool (int, int)
.libfunc Music_Play bool (int)
.library HTTPDownloader
.libfunc Get bool (string)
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
)";
  if (download)
    text += "    S_PUSH \"http://127.0.0.1:9/\"\n    CALLHLL HTTPDownloader Get\n    POP\n";
  text += R"(    S_PUSH "ready"
    CALLSYS system.MsgBox
    S_POP
loop:
    PUSH 1
    CALLSYS system.Sleep
    CALLSYS system.Peek
    JUMP loop
    RETURN
)";
  return text;
}

// Nanoseconds each thread of `pid` has waited for a processor, by thread id.
std::map<std::string, uint64_t> RunQueueWaitsOf(pid_t pid) {
  std::map<std::string, uint64_t> waits;
  std::error_code ec;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream stat(it->path() / "schedstat");
    uint64_t running = 0, waiting = 0;
    if (stat >> running >> waiting) waits[it->path().filename().string()] = waiting;
  }
  return waits;
}

// One game's end, watched from the signal to the exit.
struct EndWatch {
  double seconds = 0;          // signal to exit, by the clock
  double settingsSeconds = 0;  // the first settings file's start to the last one's rename
  double cpuSeconds = 0;       // the game's processor time over the end
  double queuedSeconds = 0;    // its threads' waits for a processor, and the test's own
  std::set<std::string> written;
  int status = -1;
};

class EndBoundRunTest : public ::testing::Test {
 protected:
  fs::path MakeGame(const std::string& name, bool download, const fs::path& home) {
    const fs::path folder = work_.path() / name;
    fs::create_directories(folder);
    std::ofstream(folder / "code.zasm") << Program(download);
    std::string err;
    EXPECT_EQ(
        clitest::SpawnHeadless(
            ZORNA_TOOL, {"asm", "code.zasm", "-o", "code.tvb", "--debug-key", "1", "--debuga"},
            folder, home / "asm", {}, err),
        0)
        << err;
    std::ofstream(folder / "ZornaStart.ini")
        << "GameName = \"" << name << "\"\r\nCodeName = \"code.tvb\"\r\n";
    // Music 1 is looped for ever.
    EXPECT_TRUE(clitest::WriteSoundSet(folder, false));
    return folder;
  }

  testsupport::TempFolder work_;
};

// Sends SIGTERM and watches the end until the exit: the settings folder's files as
// they are made and renamed into place, and the game's own time.
EndWatch WatchEnd(pid_t pid, const fs::path& saves) {
  EndWatch watch;
  const int notes = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  EXPECT_GE(notes, 0);
  EXPECT_GE(ended, 0);
  EXPECT_GE(::inotify_add_watch(notes, saves.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  const auto isSettings = [](const std::string& name, bool temporary) {
    for (const char* settings : kSettings) {
      const std::string file = settings;
      if (temporary ? name.rfind(file + ".tmp-", 0) == 0 : name == file) return true;
    }
    return false;
  };
  const std::map<std::string, uint64_t> queuedBefore = RunQueueWaitsOf(pid);
  std::map<std::string, uint64_t> queuedLast = queuedBefore;
  const uint64_t testQueuedBefore = testsupport::RunQueueWaitNs();
  const double cpuBefore = testsupport::ProcessCpuSeconds(pid);
  double cpuLast = cpuBefore;
  Clock::time_point firstMade{}, lastRenamed{};
  const auto signalled = Clock::now();
  ::kill(pid, SIGTERM);
  for (bool running = true; running;) {
    pollfd fds[2] = {{notes, POLLIN, 0}, {ended, POLLIN, 0}};
    ::poll(fds, 2, 2);
    const auto now = Clock::now();
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(notes, events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        const std::string name = event->len > 0 ? event->name : "";
        if ((event->mask & IN_CREATE) != 0 && isSettings(name, true) &&
            firstMade == Clock::time_point{})
          firstMade = now;
        if ((event->mask & IN_MOVED_TO) != 0 && isSettings(name, false)) {
          lastRenamed = now;
          watch.written.insert(name);
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if ((fds[1].revents & POLLIN) != 0) {
      watch.seconds = Seconds(now - signalled).count();
      running = false;
    } else {
      // The last looks before the exit: a thread that ends takes its count with it.
      for (const auto& [task, waited] : RunQueueWaitsOf(pid)) queuedLast[task] = waited;
      if (const double cpu = testsupport::ProcessCpuSeconds(pid); cpu >= 0) cpuLast = cpu;
    }
  }
  // A zombie still says what its threads used in all.
  if (const double cpu = testsupport::ProcessCpuSeconds(pid); cpu >= 0) cpuLast = cpu;
  watch.cpuSeconds = cpuLast - cpuBefore;
  uint64_t queued = testsupport::RunQueueWaitNs() - testQueuedBefore;
  for (const auto& [task, waited] : queuedLast) {
    const auto before = queuedBefore.find(task);
    queued += waited - (before != queuedBefore.end() ? before->second : 0);
  }
  watch.queuedSeconds = static_cast<double>(queued) / 1e9;
  if (firstMade != Clock::time_point{} && lastRenamed > firstMade)
    watch.settingsSeconds = Seconds(lastRenamed - firstMade).count();
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid)
    watch.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::close(ended);
  ::close(notes);
  return watch;
}

TEST_F(EndBoundRunTest, TheEndWaitsItsBoundInAllForEveryThreadItWaitsFor) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path home = work_.path() / (std::string("home-") + c.name);
    clitest::MakeHome(home);
    const fs::path game = MakeGame(c.name, c.download, home);
    const fs::path saves = home / "Documents" / "RozevUzor" / c.name / "SaveData";
    fs::create_directories(saves);
    std::vector<std::string> env = clitest::HeadlessEnvironment(home, home / "transcript");
    env.push_back(std::string("ZORNA_TEST_HOLD_JOINS=") + c.holdJoins);
    env.push_back(std::string("ZORNA_TEST_HOLD_WORKERS=") + c.holdWorkers);
    clitest::Child child(platform::SpawnProgram({kRun, "--headless", "--game", game.string()}, env,
                                                {.err = home / "err"}));
    ASSERT_GT(child.pid, 0);
    const auto ready = [&] {
      return clitest::ReadAll(home / "transcript").find("ready") != std::string::npos;
    };
    testsupport::Await([&] { return ready() || tools::ProcessEnded(child.pid); });
    ASSERT_TRUE(ready()) << "the script never got past its start:\n"
                         << clitest::ReadAll(home / "err");
    const EndWatch end = WatchEnd(child.pid, saves);
    child.pid = -1;  // reaped
    const std::string err = clitest::ReadAll(home / "err");
    EXPECT_EQ(end.status, 0) << err;
    EXPECT_EQ(end.written, std::set<std::string>(kSettings.begin(), kSettings.end())) << err;
    for (const std::string& left : c.left) EXPECT_EQ(clitest::CountOf(err, left), 1u) << err;
    const double allowed =
        kBoundSeconds + end.settingsSeconds + end.cpuSeconds + end.queuedSeconds + kSlackSeconds;
    EXPECT_LE(end.seconds, allowed)
        << "the end took " << end.seconds << " s: its bound " << kBoundSeconds
        << " s, the settings' write " << end.settingsSeconds << " s, processor time "
        << end.cpuSeconds << " s, waits for a processor " << end.queuedSeconds << " s\n"
        << err;
  }
}

}  // namespace
}  // namespace end_bound_run_test
