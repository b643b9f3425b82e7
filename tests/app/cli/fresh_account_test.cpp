// The programs in an account as new as the machine: an environment of PATH, HOME,
// LANG and USER alone (no runtime folder, no cache, settings or documents folder
// named), HOME a folder nothing has written into yet, and beside that home a TMPDIR
// or a cache folder not made yet. In each, zornarun (headless, and with no display),
// zorna-tool drawing through the graphics device, the shader compiler and a test
// program of the suite end well with nothing on stderr, and what they write is in
// the folders they made. Each program meets the account new, in a folder of its own:
// what one made never stands ready for another.
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/gl_device.h"
#include "platform/process/spawn_program.h"
#include "tests/app/cli/headless_run.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"

namespace fresh_account_test {
namespace {

namespace fs = std::filesystem;

constexpr char kSampleGame[] = ZORNA_SAMPLE "/headless";
constexpr char kSuiteTest[] = "SuiteInTheAccountTest.DrawsAndStartsAGameQuietly";
// The headless show under the sanitizers takes under a minute of processor time.
constexpr double kRunCpuSeconds = 600;

struct Account {
  const char* name;
  const char* tmpdir;  // below the account's folder; none when empty
  const char* cache;   // XDG_CACHE_HOME below the account's folder; none when empty
};

const Account kAccounts[] = {
    {"a fresh home", "", ""},
    {"a TMPDIR not made yet", "tmp/not/made/yet", ""},
    {"a cache folder not made yet", "", "cache/not/made/yet"},
};

std::string UserName() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "user";
}

// Only what a login gives, and what the sanitizers of this build are told.
std::vector<std::string> Environment(const fs::path& root, const Account& account) {
  const char* path = std::getenv("PATH");
  std::vector<std::string> env = {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
                                  "HOME=" + (root / "home").string(), "LANG=C.UTF-8",
                                  "USER=" + UserName()};
  if (account.tmpdir[0] != '\0') env.push_back("TMPDIR=" + (root / account.tmpdir).string());
  if (account.cache[0] != '\0') env.push_back("XDG_CACHE_HOME=" + (root / account.cache).string());
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(name); value != nullptr)
      env.push_back(std::string(name) + "=" + value);
  return env;
}

// A copy of the headless sample under its own name and single-instance lock: the
// games run side by side, here and in the other accounts' tests, and without a runtime
// folder their locks share one folder of the user's.
fs::path SampleCopy(const fs::path& folder, const std::string& name) {
  fs::copy(kSampleGame, folder, fs::copy_options::recursive);
  std::ofstream(folder / "ZornaStart.ini", std::ios::trunc)
      << "GameName = \"" << name << "\"\r\nBootName = \"" << name
      << "\"\r\nCodeName = \"code.tvb\"\r\n"
      << "ViewWidth = 640\r\nViewHeight = 480\r\n";
  return folder;
}

bool HoldsFiles(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
    if (entry.is_regular_file()) return true;
  return false;
}

class FreshAccountTest : public ::testing::TestWithParam<Account> {};

TEST_P(FreshAccountTest, EveryProgramEndsWellSaysNothingAndMakesTheFoldersItWrites) {
  const Account& account = GetParam();
  testsupport::TempFolder root;
  const std::string unique = root.path().filename().string();
  struct Program {
    const char* what;
    std::vector<std::string> args;
    const char* game;  // the name of the sample's copy it runs, or none
  };
  const Program programs[] = {
      {"zornarun --headless", {ZORNARUN, "--headless", "--game"}, "Fresh Headless "},
      {"zornarun with no display", {ZORNARUN, "--game"}, "Fresh Window "},
      {"zorna-tool gfxprobe", {ZORNA_TOOL, "gfxprobe", "--out"}, nullptr},
      {"zornarun-shaderc", {ZORNARUN_SHADERC, "--serve"}, nullptr},
      {"a test program of the suite",
       {fs::read_symlink("/proc/self/exe").string(), std::string("--gtest_filter=") + kSuiteTest},
       nullptr},
  };
  const auto folder = [&](size_t i) { return root.path() / std::to_string(i); };
  std::vector<clitest::Child> children(std::size(programs));
  for (size_t i = 0; i < children.size(); ++i) {
    fs::create_directories(folder(i) / "home");
    std::vector<std::string> args = programs[i].args;
    if (programs[i].game != nullptr)
      args.push_back(SampleCopy(folder(i) / "game", programs[i].game + unique).string());
    if (args.back() == "--out") args.push_back((folder(i) / "probe").string());
    children[i].pid = platform::SpawnProgram(args, Environment(folder(i), account),
                                             {.err = folder(i) / "err"}, folder(i));
    ASSERT_GT(children[i].pid, 0) << programs[i].what;
  }
  for (size_t i = 0; i < children.size(); ++i) {
    SCOPED_TRACE(programs[i].what);
    // The show's frames are work: on a busy machine they take what the machine gives.
    // So the bound is the processor time of the program and what it started, never the
    // clock's.
    const pid_t pid = children[i].pid;
    const testsupport::Work end = testsupport::AwaitWork(
        pid, kRunCpuSeconds, [pid] { return tools::ProcessEnded(pid); },
        testsupport::Counted::kWithDescendants);
    // Its main thread may end before the rest: the exit is then under way.
    const int code = children[i].Ended(end == testsupport::Work::kDone ? testsupport::kEventLimit
                                                                       : std::chrono::seconds(0));
    EXPECT_EQ(code, 0) << (code < 0
                               ? "still running: " + testsupport::WorkNotDone(end, kRunCpuSeconds)
                               : "");
    EXPECT_EQ(clitest::ReadAll(folder(i) / "err"), "");
    // What it wrote, in folders it made: the saves, the compiled shaders, the pictures.
    const fs::path home = folder(i) / "home";
    const fs::path cache = account.cache[0] != '\0' ? folder(i) / account.cache : home / ".cache";
    if (programs[i].game != nullptr) {
      const fs::path saves = home / "Documents" / "RozevUzor" / (programs[i].game + unique);
      EXPECT_TRUE(HoldsFiles(saves / "SaveData")) << saves;
      EXPECT_TRUE(HoldsFiles(cache / "zornarun" / "shaders")) << cache;
    }
    if (programs[i].args.back() == "--out") {
      EXPECT_TRUE(HoldsFiles(folder(i) / "probe"));
      EXPECT_TRUE(HoldsFiles(cache / "zornarun" / "shaders")) << cache;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Accounts, FreshAccountTest, ::testing::ValuesIn(kAccounts),
                         [](const ::testing::TestParamInfo<Account>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
                           return name;
                         });

// A new account's first registration of a passed text: the save-data folder below the
// account's save folder does not exist yet, and the register's writer makes it. The
// call answers 1 without a box, and the next run of the game reads the text back from
// the file; registering it again writes nothing and answers 1.
TEST(FreshAccountRegisterTest, TheFirstRegistrationIsKeptAndTheNextRunReadsItBack) {
  testsupport::TempFolder root;
  const fs::path game = root.path() / "game";
  fs::create_directories(game);
  std::ofstream(game / "ZornaStart.ini")
      << "GameName = \"Fresh Register\"\r\nCodeName = \"code.tvb\"\r\n";
  const auto shown = [](const std::string& call) {
    return "    PUSH 1\n    S_PUSH \"seen\"\n    CALLHLL PassRegister, " + call +
           "\n    I_STRING\n    CALLSYS system.MsgBox\n    S_POP\n";
  };
  ASSERT_EQ(clitest::AssembleInto(
                game / "code.tvb",
                ".main main\n.library PassRegister\n.libfunc SetFileName bool (int, string)\n"
                ".libfunc RegistText bool (int, string)\n.libfunc ExistText bool (int, string)\n"
                ".func main void\n    PUSH 1\n    S_PUSH \"passed.psr\"\n"
                "    CALLHLL PassRegister, SetFileName\n    POP\n" +
                    shown("ExistText") + shown("RegistText") + shown("ExistText") +
                    "    PUSH 0\n    CALLSYS system.Exit\n"),
            "");
  const fs::path home = root.path() / "home";
  const fs::path transcript = root.path() / "transcript";
  const fs::path file =
      home / "Documents" / "RozevUzor" / "Fresh Register" / "SaveData" / "passed.psr";
  // The boxes' texts: what each line after a box's title says.
  const auto boxes = [&] {
    std::vector<std::string> texts;
    std::istringstream lines(clitest::ReadAll(transcript));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("[message box]", 0) != 0) continue;
      std::string text;
      std::getline(lines, text);
      texts.push_back(text);
    }
    return texts;
  };
  ASSERT_EQ(clitest::RunHeadless(ZORNARUN, game, home, transcript), 0);
  EXPECT_EQ(boxes(), (std::vector<std::string>{"0", "1", "1"}));
  ASSERT_TRUE(fs::is_regular_file(file));
  const auto written = fs::last_write_time(file);
  ASSERT_EQ(clitest::RunHeadless(ZORNARUN, game, home, transcript), 0);
  EXPECT_EQ(boxes(), (std::vector<std::string>{"1", "1", "1"}));
  EXPECT_EQ(fs::last_write_time(file), written);
}

// What the suite's tests do, in whatever account runs them: the graphics device's
// driver started in the test's own process, and a game started as the tests start
// one, with a home of the test's own. The account test above runs this test program
// in each account.
TEST(SuiteInTheAccountTest, DrawsAndStartsAGameQuietly) {
  (void)platform::gpu::OpenGLAvailable();
  testsupport::TempFolder root;
  std::string err;
  EXPECT_EQ(clitest::SpawnHeadless(ZORNARUN, {"--headless", "--game", kSampleGame}, root.path(),
                                   root.path() / "home", {}, err),
            0);
  EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace fresh_account_test
