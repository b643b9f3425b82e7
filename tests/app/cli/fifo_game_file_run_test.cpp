// zornarun --headless with a game file that is a FIFO nobody writes: the start-up file,
// the code image, a settings file. A FIFO is no file of the game: it is refused as a
// file that cannot be read, with the messages of that, and its open waits for no
// writer, so the start fails at once (or the game runs without the settings file), and
// SIGTERM ends whatever still runs. Before, a code image that the loader had refused was
// opened once more to tell why, without O_NONBLOCK: the open waited for a writer, and,
// the end signal's handler restarting it, went on waiting after SIGTERM for ever.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/cli/headless_run.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"

namespace fifo_game_file_run_test {
namespace {

namespace fs = std::filesystem;

constexpr char kRun[] = ZORNARUN;
constexpr char kGame[] = "Fifo";

// Whether a thread of `pid` waits in a FIFO's open for the other end.
bool InFifoOpen(pid_t pid) {
  std::error_code ec;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec))
    if (clitest::ReadAll(it->path() / "wchan") == "wait_for_partner") return true;
  return false;
}

// Whether a SIGTERM sent to `pid` waits to be taken.
bool TermPending(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("ShdPnd:", 0) != 0) continue;
    return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
  }
  return false;
}

enum class Fifo { kStartFile, kCodeImage, kWindowSetting };

struct Case {
  const char* name;
  Fifo fifo;
  int exitCode;
  const char* line;  // what stderr says ("@": the game folder)
};

const Case kCases[] = {
    {"StartFile", Fifo::kStartFile, 1, "zornarun: no ZornaStart.ini in @; --game DIR"},
    {"CodeImage", Fifo::kCodeImage, 1, "zornarun: @/code.tvb: cannot be read\n"},
    // The game runs with its default window settings, and writes them at its end.
    {"WindowSetting", Fifo::kWindowSetting, 0, ""},
};

class FifoGameFileRunTest : public ::testing::Test {
 protected:
  testsupport::TempFolder work_;
};

TEST_F(FifoGameFileRunTest, AFifoIsNoGameFileAndHoldsNeitherTheStartNorTheEnd) {
  const std::string idle =
      ".main main\n.func main void\n    S_PUSH \"ready\"\n    CALLSYS system.MsgBox\n"
      "    S_POP\nloop:\n    PUSH 1\n    CALLSYS system.Sleep\n    CALLSYS system.Peek\n"
      "    JUMP loop\n    RETURN\n";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = work_.path() / c.name;
    const fs::path home = work_.path() / (std::string("home-") + c.name);
    fs::create_directories(folder);
    clitest::MakeHome(home);
    const fs::path saves = home / "Documents" / "RozevUzor" / kGame / "SaveData";
    fs::create_directories(saves);
    ASSERT_EQ(clitest::AssembleInto(folder / "code.tvb", idle), "");
    std::ofstream(folder / "ZornaStart.ini")
        << "GameName = \"" << kGame << "\"\r\nCodeName = \"code.tvb\"\r\n";
    const fs::path fifo = c.fifo == Fifo::kStartFile   ? folder / "ZornaStart.ini"
                          : c.fifo == Fifo::kCodeImage ? folder / "code.tvb"
                                                       : saves / "WindowSetting.sav";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    clitest::Child child(platform::SpawnProgram(
        {kRun, "--headless", "--game", folder.string()},
        clitest::HeadlessEnvironment(home, home / "transcript"), {.err = home / "err"}));
    ASSERT_GT(child.pid, 0);
    const auto ready = [&] {
      return clitest::ReadAll(home / "transcript").find("ready") != std::string::npos;
    };
    // The start has failed, the game runs, or a FIFO's open holds it.
    testsupport::Await(
        [&] { return tools::ProcessEnded(child.pid) || ready() || InFifoOpen(child.pid); });
    ::kill(child.pid, SIGTERM);
    bool heldAfterTheSignal = false;
    testsupport::Await([&] {
      heldAfterTheSignal = !TermPending(child.pid) && InFifoOpen(child.pid);
      return tools::ProcessEnded(child.pid) || heldAfterTheSignal;
    });
    if (heldAfterTheSignal) {
      ADD_FAILURE() << "a FIFO's open outlived SIGTERM:\n" << clitest::ReadAll(home / "err");
      ::kill(child.pid, SIGKILL);
      continue;  // the child reaps it
    }
    const int code = child.Ended(testsupport::kEventLimit);
    const std::string err = clitest::ReadAll(home / "err");
    EXPECT_EQ(code, c.exitCode) << err;
    std::string line = c.line;
    if (const size_t at = line.find('@'); at != std::string::npos)
      line.replace(at, 1, folder.string());
    EXPECT_NE(err.find(line), std::string::npos) << err;
    if (c.fifo == Fifo::kWindowSetting) {
      EXPECT_TRUE(fs::is_regular_file(fifo)) << err;
      EXPECT_TRUE(fs::is_regular_file(saves / "Volume.sav")) << err;
    }
  }
}

}  // namespace
}  // namespace fifo_game_file_run_test
