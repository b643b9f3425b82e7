#include "app/main_system.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_box.h"
#include "platform/text.h"
#include "tests/support/test_support.h"
#include "tools/asm/assembler.h"

namespace {

constexpr char kStartFile[] = "GameName = \"Shell Test\"\r\nCodeName = \"code.tvb\"\r\n";

constexpr char kHello[] = R"(
.main main
.func main void
    S_PUSH "Hello from the shell"
    CALLSYS system.MsgBox
    S_POP
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";

// Asks on every start: OK resets, Cancel ends the game.
constexpr char kResetOnOk[] = R"(
.main main
.func main void
    S_PUSH "Reset?"
    CALLSYS system.MsgBoxOkCancel
    IFZ finish
    CALLSYS system.Reset
    CALLSYS system.Peek
    RETURN
finish:
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";

std::string Utf8(const std::string& sjis) {
  return platform::SjisToUtf8Lossy(sjis);
}

class ShellTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    savedFolder_ = std::filesystem::current_path();
  }
  void TearDown() override {
    std::filesystem::current_path(savedFolder_);
    GameFolderTest::TearDown();
  }

  static void WriteGame(const testsupport::TempFolder& folder, std::string_view source) {
    folder.Write("ZornaStart.ini", kStartFile);
    std::vector<uint8_t> bytes;
    std::string errors;
    ASSERT_TRUE(tools::AssembleFile(source, tools::AssembleOptions{}, bytes, errors)) << errors;
    folder.Write("code.tvb",
                 std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  int RunHeadless(const std::filesystem::path& game) {
    return trov0::RunProcess("", {"--headless", "--game", game.string()});
  }

  std::vector<platform::TranscriptEntry> Transcript() { return platform::TakeTranscript(); }

  std::filesystem::path savedFolder_;
};

TEST_F(ShellTest, RunsAGameFolderToACleanEnd) {
  WriteGame(game_, kHello);
  EXPECT_EQ(RunHeadless(game_.path()), 0);
  const auto boxes = Transcript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Hello from the shell");
  EXPECT_EQ(boxes[0].caption, "Shell Test");
}

TEST_F(ShellTest, EveryStartUpFailureEndsNonZeroWithItsMessage) {
  struct Case {
    const char* name;
    const char* startFile;  // null: none
    bool codeImage;
    const char* message;  // UTF-8 part of the first box shown
  };
  const Case cases[] = {
      {"missing start-up file", nullptr, true,
       "ZornaStart.ini \u3011\u306e\u8aad\u307f\u8fbc\u307f"},
      {"broken start-up file", "GameName = \"open", true,
       "ZornaStart.ini \u3011\u89e3\u6790\u30a8\u30e9\u30fc"},
      {"missing code image", kStartFile, false, "code.tvb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempFolder folder;
    if (c.codeImage) WriteGame(folder, kHello);
    std::filesystem::remove(folder.path() / "ZornaStart.ini");
    if (c.startFile != nullptr) folder.Write("ZornaStart.ini", c.startFile);
    EXPECT_NE(RunHeadless(folder.path()), 0);
    const auto boxes = Transcript();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(Utf8(boxes[0].text).find(c.message), std::string::npos) << Utf8(boxes[0].text);
  }
}

TEST_F(ShellTest, StartFileBesideTheExecutableChoosesThatFolder) {
  WriteGame(game_, kHello);
  testsupport::TempFolder elsewhere;
  std::filesystem::current_path(elsewhere.path());
  const std::string executable = (game_.path() / "zornarun").string();
  EXPECT_EQ(trov0::RunProcess(executable, {"--headless"}), 0);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(game_.path()));
  EXPECT_EQ(Transcript().size(), 1u);
}

TEST_F(ShellTest, ResetRebuildsTheVMAndKeepsRunning) {
  WriteGame(game_, kResetOnOk);
  platform::PushScriptedAnswer(1);  // OK: reset
  platform::PushScriptedAnswer(2);  // Cancel: end
  std::filesystem::current_path(game_.path());
  trov0::CMainSystem system;
  ASSERT_TRUE(system.Init(nullptr, game_.path().string(), ""));
  EXPECT_EQ(system.Run(), 0);
  EXPECT_EQ(system.ResetCount(), 1);
  EXPECT_EQ(Transcript().size(), 2u);
  EXPECT_EQ(system.QueryInterface(&common::kVMGuid), nullptr);
}

TEST_F(ShellTest, AnswersTheInterfacesTheVMNeeds) {
  WriteGame(game_, kHello);
  trov0::CMainSystem system;
  ASSERT_TRUE(system.Init(nullptr, game_.path().string(), ""));
  const common::GUID present[] = {
      common::kMainWindowGuid, common::kWinMsgGuid,     common::kWinMsg2Guid,  common::kTimerGuid,
      common::kTrov0IniGuid,   common::kTrov0Ini2Guid,  common::kShutdownGuid, common::kResetGuid,
      common::kReset2Guid,     common::kZududPathGuid,  common::kVMGuid,       common::kIDEWndGuid,
      common::kDebugModeGuid,  common::kGameVersionGuid};
  for (const common::GUID& guid : present) EXPECT_NE(system.QueryInterface(&guid), nullptr);
  EXPECT_EQ(system.QueryInterface(&common::kOpenWebGuid), nullptr);
  EXPECT_EQ(system.QueryInterface(nullptr), nullptr);

  auto* paths = static_cast<IZududPath*>(system.QueryInterface(&common::kZududPathGuid));
  const std::string folder = paths->GetGameFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_EQ(system.SettingsFolder(), std::string(paths->GetSaveFolder()) + "SaveData\\");
  EXPECT_EQ(system.DllFolder(), folder + "DLL");
  auto* ide = static_cast<IIDEWnd*>(system.QueryInterface(&common::kIDEWndGuid));
  EXPECT_EQ(ide->GetIDEWindow(), nullptr);
}

TEST_F(ShellTest, CommandLineOptionsFollowTheTable) {
  struct Case {
    const char* line;
    const char* optionD;
  };
  const Case cases[] = {
      {"-D=plugins", "plugins"}, {"-D=\"my plugins\"", "my plugins"},
      {"/D=a -D=b", "b"},        {"-d=lower", ""},
      {"-D=kept -X", ""},  // a letter without "=" cancels every option
      {"-D=\"open", ""},         {"bare -D=x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WriteGame(game_, kHello);
    trov0::CMainSystem system;
    ASSERT_TRUE(system.Init(nullptr, game_.path().string(), c.line));
    EXPECT_EQ(system.OptionDFolder(), c.optionD);
  }
}

TEST_F(ShellTest, OptionHThatNamesNoSocketShowsItsMessage) {
  WriteGame(game_, kHello);
  trov0::CMainSystem system;
  const std::string line = "-H=" + (game_.path() / "no-such-socket").string();
  ASSERT_TRUE(system.Init(nullptr, game_.path().string(), line));
  const auto boxes = Transcript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Utf8(boxes[0].text),
            "\u5b9f\u884c\u5f15\u6570\u3010 H "
            "\u3011\u306e\u30d1\u30e9\u30e1\u30fc\u30bf\u304c\u4e0d\u660e\u3067\u3059");
  EXPECT_TRUE(system.IdeSocket().empty());
}

TEST(CommandLineTest, Tokenizes) {
  struct Case {
    const char* line;
    bool ok;
    std::vector<std::pair<char, std::string>> tokens;
  };
  const Case cases[] = {
      {"", true, {}},
      {"  a  b ", true, {{0, "a"}, {0, "b"}}},
      {"\"x y\" z", true, {{0, "x y"}, {0, "z"}}},
      {"-D=\"a b\" -P=12", true, {{'D', "a b"}, {'P', "12"}}},
      {"-H=", true, {{'H', ""}}},
      {"\tx", true, {{0, "\tx"}}},
      {"\x95\x20x y", true, {{0, "\x95\x20x"}, {0, "y"}}},  // a trail byte 0x20 is no blank
      {"\"open", false, {}},
      {"-D", false, {}},
      {"-Dx", false, {}},
      {"-D=\"open", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<trov0::CommandLineOption> options;
    ASSERT_EQ(trov0::TokenizeCommandLine(c.line, options), c.ok);
    if (!c.ok) continue;
    ASSERT_EQ(options.size(), c.tokens.size());
    for (size_t i = 0; i < options.size(); ++i) {
      EXPECT_EQ(options[i].letter, c.tokens[i].first);
      EXPECT_EQ(options[i].value, c.tokens[i].second);
    }
  }
}

}  // namespace
