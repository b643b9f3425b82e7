// The "OutputLog" script library called through CALLHLL: log tabs in the log store,
// their files in the log folder, and the names a script may not save under.
#include "debugger/output_log_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "debugger/log_store.h"
#include "debugger/plugins.h"
#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "platform/files/path_resolver.h"
#include "tests/vm/instruction_fixture.h"
#include "tests/vm/library_functions.h"

namespace vmtest {
namespace {

using Lines = std::vector<std::string>;

constexpr char kOutputLogLibraryDeclarations[] = R"(
.library OutputLog
.libfunc Create int (string)
.libfunc Output void (int, string)
.libfunc Clear void (int)
.libfunc Save bool (int, string)
.libfunc EnableAutoSave bool (int, string)
.libfunc DisableAutoSave bool (int)
)";

class OutputLogTest : public InstructionTest {
 protected:
  void SetUp() override {
    InstructionTest::SetUp();
    // The log folder lies in the fake's save folder, the game folder, as in the
    // game-folder mode: made by the log's writer.
    platform::Paths().SetSaveFolder(game_.path().string());
    ASSERT_TRUE(dplogviewer::CreatePlugin(nullptr));
    dplogviewer::GetOutputLog()->SetMainSystem(&host_);
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("OutputLog", dplogviewer::OutputLogFunctionNames(),
                                             &dplogviewer::DispatchOutputLog));
  }
  void TearDown() override {
    dplogviewer::DestroyPlugin();
    InstructionTest::TearDown();
  }

  // Runs `body` to its exit with the library bound; no message box is shown.
  void Run(const std::string& body, int results) {
    RunWithLibrary(kOutputLogLibraryDeclarations, body, results, &binder_);
  }
  static std::string Num(int32_t n) { return "  PUSH " + std::to_string(n) + "\n"; }
  static std::string Call(const std::string& function, const std::string& args) {
    return args + "  CALLHLL OutputLog " + function + "\n";
  }
  // r<k> = OutputLog.function(args)
  static std::string Store(int k, const std::string& function, const std::string& args) {
    return ResultSlot(k) + Call(function, args) + "  ASSIGN\n  POP\n";
  }
  static Lines LinesOf(int32_t index) {
    const dplogviewer::CLogWnd* tab = dplogviewer::GetOutputLog()->GetLog(index);
    return tab != nullptr ? tab->GetLines().Texts() : Lines{"no tab"};
  }
  bool InLog(const std::string& name) const {
    return std::filesystem::exists(game_.path() / "LOG" / name);
  }

  libs::CLibraryBinder binder_;
};

TEST_F(OutputLogTest, FunctionNamesAndNothingWithoutALogStore) {
  const libs::BuiltinLibrary* library = vmtest::ExpectLibraryFunctions(
      "OutputLog", {"Create", "Output", "Clear", "Save", "EnableAutoSave", "DisableAutoSave"});
  ASSERT_NE(library, nullptr);

  dplogviewer::DestroyPlugin();
  Run(Store(0, "Create", PushText("tab")) + Call("Output", Num(0) + PushText("x")) +
          Call("Clear", Num(0)) + Store(1, "Save", Num(0) + PushText("a.txt")) +
          Store(2, "EnableAutoSave", Num(0) + PushText("a.txt")) +
          Store(3, "DisableAutoSave", Num(0)),
      4);
  const int32_t expected[] = {-1, 0, 0, 0};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  EXPECT_FALSE(std::filesystem::exists(game_.path() / "LOG"));
}

TEST_F(OutputLogTest, OutputAndClearKeepToTheirTab) {
  Run(Store(0, "Create", PushText("ログ")) + Store(1, "Create", PushText("second")) +
          Call("Output", Num(1) + PushText("a\nb")) + Call("Output", Num(1) + PushText("表\n")) +
          Call("Output", Num(1) + PushText("d")) + Call("Output", Num(-1) + PushText("x")) +
          Call("Output", Num(3) + PushText("x")) + Call("Output", Num(2) + PushText("gone")) +
          Call("Clear", Num(2)) + Call("Clear", Num(-1)) + Call("Clear", Num(3)),
      2);
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 2);
  ASSERT_EQ(dplogviewer::GetOutputLog()->GetLogCount(), 3);
  EXPECT_EQ(dplogviewer::GetOutputLog()->GetLog(1)->GetName(), Sjis("ログ"));
  // The trailing line feed leaves an empty line, so "d" starts one of its own.
  EXPECT_EQ(LinesOf(1), (Lines{"a", "b" + Sjis("表"), "d"}));
  EXPECT_EQ(LinesOf(0), Lines{});
  EXPECT_EQ(LinesOf(2), Lines{});
}

TEST_F(OutputLogTest, SaveWritesIntoTheLogFolderOnly) {
  Run(Call("Output", Num(0) + PushText("one\nソ")) + Store(0, "Create", PushText("empty")) +
          Store(1, "Save", Num(0) + PushText("full.txt")) +
          Store(2, "Save", Num(1) + PushText("empty.txt")) +
          Store(3, "Save", Num(-1) + PushText("minus.txt")) +
          Store(4, "Save", Num(2) + PushText("past.txt")),
      5);
  const int32_t expected[] = {1, 1, 1, 0, 0};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  EXPECT_EQ(game_.Read("LOG/full.txt"), "one\r\n" + Sjis("ソ") + "\r\n");
  EXPECT_TRUE(InLog("empty.txt"));
  EXPECT_EQ(game_.Read("LOG/empty.txt"), "");
  EXPECT_FALSE(InLog("minus.txt"));
  EXPECT_FALSE(InLog("past.txt"));

  // Names that would leave the log folder are refused, for Save and for auto-save.
  const char* const kRefused[] = {
      "",          "..\\out.txt", "sub\\..\\..\\out.txt", "\\out.txt", "/out.txt",
      "C:out.txt", "out.txt\\",   "a\\\\b.txt",           "./out.txt",
  };
  for (const char* name : kRefused) {
    SCOPED_TRACE(name);
    Run(Store(0, "Save", Num(0) + PushText(name)) +
            Store(1, "EnableAutoSave", Num(0) + PushText(name)),
        2);
    EXPECT_EQ(Result(0), 0);
    EXPECT_EQ(Result(1), 0);
  }
  EXPECT_FALSE(dplogviewer::GetOutputLog()->GetLog(0)->IsAutoSave());
  EXPECT_FALSE(std::filesystem::exists(game_.path() / "out.txt"));
  EXPECT_FALSE(InLog("out.txt"));
  EXPECT_TRUE(dplogviewer::IsLogFileName(Sjis("表\\ソ.txt")));
}

TEST_F(OutputLogTest, AutoSaveWritesTheTabsWhenTheStoreGoes) {
  Run(Store(0, "Create", PushText("kept")) + Store(1, "Create", PushText("dropped")) +
          Call("Output", Num(1) + PushText("last words\n")) +
          Call("Output", Num(2) + PushText("never")) +
          Store(2, "EnableAutoSave", Num(1) + PushText("auto.txt")) +
          Store(3, "EnableAutoSave", Num(2) + PushText("off.txt")) +
          Store(4, "DisableAutoSave", Num(2)) +
          Store(5, "EnableAutoSave", Num(-1) + PushText("x.txt")) +
          Store(6, "EnableAutoSave", Num(3) + PushText("x.txt")) +
          Store(7, "DisableAutoSave", Num(-1)) + Store(8, "DisableAutoSave", Num(3)),
      9);
  const int32_t expected[] = {1, 2, 1, 1, 1, 0, 0, 0, 0};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  EXPECT_FALSE(InLog("auto.txt"));

  dplogviewer::DestroyPlugin();
  EXPECT_EQ(game_.Read("LOG/auto.txt"), "last words\r\n\r\n");
  EXPECT_FALSE(InLog("off.txt"));
  EXPECT_FALSE(InLog("x.txt"));
}

}  // namespace
}  // namespace vmtest
