// SIGTERM while zornarun loads a model that takes seconds (thousands of meshes the
// load merges pairwise): the load gives up at once, at once on the main thread as on
// the loader thread that the tear-down waits for, and the game ends cleanly. Before,
// the game went on loading for the whole load first, and a load of a hostile model
// held it for minutes.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/cli/headless_run.h"
#include "tests/engine3d/script/harro_script_support.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"
#include "tools/writers/eqx_writer.h"
#include "tools/writers/pol_writer.h"

namespace harrotest {
namespace harro_end_signal_run_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kRun[] = ZORNARUN;
// Start-up under the sanitizers on a busy machine, before the first box.
constexpr auto kStartsWithin = testsupport::kEventLimit;
// From the signal to the exit, in the game's processor time, which a busy machine
// does not stretch as it stretches the clock. The end itself (script, 3D engine, shell
// torn down) takes about 0.3 s here under the sanitizers; the load it cuts takes
// seconds more (six of processor time under the sanitizers).
constexpr double kEndsWithinCpuSeconds = 3;

// 4,000 meshes of 60 vertices, each vertex linked to a bone of its own run of the
// 30,000 bones: no two meshes share enough bones to merge, so the load tries them
// pairwise.
std::vector<uint8_t> SlowModel() {
  tools::PolWriterModel model;
  model.materials = {tools::PolWriterMaterial{"plain", {}, 0, {}}};
  constexpr int kBones = 30000;
  model.bones.resize(kBones);
  for (int b = 0; b < kBones; ++b) model.bones[b] = {"b", static_cast<uint32_t>(b)};
  for (int m = 0; m < 4000; ++m) {
    tools::PolWriterMesh mesh;
    mesh.name = "m";
    mesh.uv_blocks[0] = {{0.5f, 0.5f}};
    for (int v = 0; v < 60; ++v) {
      mesh.vertices.push_back({static_cast<float>(v),
                               static_cast<float>(m),
                               0.0f,
                               {{static_cast<int32_t>((m * 61 + v) % kBones), 1.0f}}});
    }
    for (uint32_t t = 0; t < 20; ++t) {
      tools::PolWriterPolygon polygon;
      polygon.vertex[0] = 3 * t;
      polygon.vertex[1] = 3 * t + 1;
      polygon.vertex[2] = 3 * t + 2;
      mesh.polygons.push_back(polygon);
    }
    model.meshes.push_back(mesh);
  }
  return tools::WritePOL(model);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes a plug-in and an instance of type 1, loading at once or on a worker (mode),
// shows "loading", loads "Slow", shows "load " and LoadInstance's answer, then pumps
// for ever.
std::string Program(int threaded) {
  std::string text = ".main main\n.global int p\n.global int i\n.library HarroEngine\n";
  for (const Declaration& d : ReadDeclarations())
    text += ".libfunc " + d.name + " " + d.text + "\n";
  text += ".func main void\n";
  text +=
      "    PUSH_GLOBALPAGE\n    PUSH global:p\n    CALLHLL HarroEngine CreatePlugin\n"
      "    ASSIGN\n    POP\n"
      "    PUSH_GLOBALPAGE\n    PUSH global:p\n    REF\n    PUSH " +
      std::to_string(threaded) +
      "\n    CALLHLL HarroEngine SetThreadLoadingMode\n    POP\n"
      "    PUSH_GLOBALPAGE\n    PUSH global:i\n    PUSH_GLOBALPAGE\n    PUSH global:p\n    REF\n"
      "    CALLHLL HarroEngine CreateInstance\n    ASSIGN\n    POP\n"
      "    PUSH_GLOBALPAGE\n    PUSH global:p\n    REF\n    PUSH_GLOBALPAGE\n    PUSH global:i\n"
      "    REF\n    PUSH 1\n    CALLHLL HarroEngine SetInstanceType\n    POP\n"
      "    S_PUSH \"loading\"\n    CALLSYS system.MsgBox\n    S_POP\n"
      "    S_PUSH \"load \"\n"
      "    PUSH_GLOBALPAGE\n    PUSH global:p\n    REF\n    PUSH_GLOBALPAGE\n    PUSH global:i\n"
      "    REF\n    S_PUSH \"Slow\"\n    CALLHLL HarroEngine LoadInstance\n"
      "    I_STRING\n    S_ADD\n    CALLSYS system.MsgBox\n    S_POP\n"
      "loop:\n    PUSH 1\n    CALLSYS system.Sleep\n    CALLSYS system.Peek\n    JUMP loop\n"
      "    RETURN\n";
  return text;
}

class HarroEndSignalRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> archive = tools::WriteEQX({{"Slow\\Slow.pol", SlowModel(), true}});
    ASSERT_FALSE(archive.empty());
    fs::create_directories(work_.path() / "Data");
    work_.Write("Data/3DData.red", std::string(archive.begin(), archive.end()));
    work_.Write("ZornaStart.ini", "GameName = \"Slow\"\r\nCodeName = \"code.tvb\"\r\n");
  }

  // zornarun on the game with `program`; its boxes in transcript_.
  pid_t Start(const std::string& program, const std::string& name) {
    const std::string errors = clitest::AssembleInto(work_.path() / "code.tvb", program);
    EXPECT_EQ(errors, "");
    const fs::path home = logs_.path() / name;
    clitest::MakeHome(home);
    transcript_ = home / "transcript";
    errors_ = home / "err";
    return platform::SpawnProgram({kRun, "--headless", "--game", work_.path().string()},
                                  clitest::HeadlessEnvironment(home, transcript_),
                                  {.err = errors_});
  }

  bool WaitForText(pid_t pid, const std::string& text) {
    const auto deadline = Clock::now() + kStartsWithin;
    while (Clock::now() < deadline) {
      if (ReadAll(transcript_).find(text) != std::string::npos) return true;
      if (::waitpid(pid, nullptr, WNOHANG) != 0) return false;
      ::usleep(2000);
    }
    return false;
  }

  testsupport::TempFolder work_;
  testsupport::TempFolder logs_;
  fs::path transcript_;
  fs::path errors_;
};

TEST_F(HarroEndSignalRunTest, AnEndSignalCutsALongLoadAtOnceOrOnAWorker) {
  for (int threaded : {0, 1}) {
    SCOPED_TRACE(threaded ? "on a worker" : "at once");
    clitest::Child game(Start(Program(threaded), threaded ? "worker" : "at-once"));
    ASSERT_GT(game.pid, 0);
    // At once, the load runs behind this box; on a worker, behind the next one.
    ASSERT_TRUE(WaitForText(game.pid, threaded ? "load 1" : "loading")) << ReadAll(transcript_);
    // The load is under way once the game has worked a tenth of a second on.
    ASSERT_EQ(testsupport::AwaitWork(game.pid, 0.1, [] { return false; }),
              testsupport::Work::kSpent);
    const auto signalled = Clock::now();
    const double working = testsupport::ProcessCpuSeconds(game.pid);
    ::kill(game.pid, SIGTERM);
    double worked = 0;
    const int code = game.Ended(testsupport::kEventLimit, &worked);
    const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    EXPECT_EQ(code, 0) << "ended " << seconds << " s after the signal\n" << ReadAll(transcript_);
    EXPECT_LT(worked - working, kEndsWithinCpuSeconds) << "processor seconds from signal to exit";
    std::printf("SIGTERM to exit, %s: %.2f s, %.2f s of processor time\n",
                threaded ? "on a worker" : "at once", seconds, worked - working);
    if (!threaded) {
      // The cut load failed, and without the boxes of a failed load. The script's box
      // saying so comes after the end: it is logged, not shown.
      const std::string shown = ReadAll(transcript_);
      const std::string logged = ReadAll(errors_);
      EXPECT_NE(logged.find("load 0"), std::string::npos) << logged;
      EXPECT_EQ(shown.find("load 0"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("load 1"), std::string::npos) << shown;
      EXPECT_EQ(logged.find("load 1"), std::string::npos) << logged;
    }
  }
}

}  // namespace
}  // namespace harro_end_signal_run_test
}  // namespace harrotest
