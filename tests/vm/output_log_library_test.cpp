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
#include "tests/vm/instruction_fixture.h"

namespace vmtest {
namespace {

using Lines = std::vector<std::string>;

constexpr char kDeclarations[] = R"(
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
    ASSERT_TRUE(dplogviewer::CreatePlugin(nullptr));
    dplogviewer::GetOutputLog()->SetMainSystem(&host_);
    ASSERT_TRUE(dplogviewer::RegisterOutputLogLibrary());
  }
  void TearDown() override {
    dplogviewer::DestroyPlugin();
    InstructionTest::TearDown();
  }

  void Run(const std::string& body, int results) {
    host_.shutdownRequested = false;
    WriteProgram(MainProgram(kDeclarations, body, results));
    ASSERT_TRUE(StartVM(&binder_) && vm_->Run());
    EXPECT_TRUE(host_.shutdownRequested) << "the program did not reach its exit";
    EXPECT_EQ(Messages(), std::vector<std::string>{});
  }
  // A quoted text for the assembler: backslashes escaped, line feeds as \n.
  static std::string Str(const std::string& text) {
    std::string quoted;
    for (char c : text)
      quoted += c == '\\'   ? std::string("\\\\")
                : c == '\n' ? std::string("\\n")
                            : std::string(1, c);
    return "  S_PUSH \"" + quoted + "\"\n";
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
    return tab != nullptr ? tab->GetLines() : Lines{"no tab"};
  }
  bool InLog(const std::string& name) const {
    return std::filesystem::exists(game_.path() / "LOG" / name);
  }

  libs::CLibraryBinder binder_;
};

TEST_F(OutputLogTest, FunctionNamesAndNothingWithoutALogStore) {
  const libs::BuiltinLibrary* library = libs::FindBuiltinLibrary("OutputLog");
  ASSERT_NE(library, nullptr);
  const char* const kNames[] = {"Create", "Output",         "Clear",
                                "Save",   "EnableAutoSave", "DisableAutoSave"};
  ASSERT_EQ(library->functionNames.size(), std::size(kNames));
  for (size_t i = 0; i < std::size(kNames); ++i) EXPECT_STREQ(library->functionNames[i], kNames[i]);
  trov3vm::HLLArgumentBlock block;
  uintptr_t result = 77;
  EXPECT_FALSE(library->dispatcher(6, &block, &result));
  EXPECT_EQ(result, 77u);

  dplogviewer::DestroyPlugin();
  Run(Store(0, "Create", Str("tab")) + Call("Output", Num(0) + Str("x")) + Call("Clear", Num(0)) +
          Store(1, "Save", Num(0) + Str("a.txt")) +
          Store(2, "EnableAutoSave", Num(0) + Str("a.txt")) + Store(3, "DisableAutoSave", Num(0)),
      4);
  const int32_t expected[] = {-1, 0, 0, 0};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  EXPECT_FALSE(std::filesystem::exists(game_.path() / "LOG"));
}

TEST_F(OutputLogTest, OutputAndClearKeepToTheirTab) {
  Run(Store(0, "Create", Str("ログ")) + Store(1, "Create", Str("second")) +
          Call("Output", Num(1) + Str("a\nb")) + Call("Output", Num(1) + Str("表\n")) +
          Call("Output", Num(1) + Str("d")) + Call("Output", Num(-1) + Str("x")) +
          Call("Output", Num(3) + Str("x")) + Call("Output", Num(2) + Str("gone")) +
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
  Run(Call("Output", Num(0) + Str("one\nソ")) + Store(0, "Create", Str("empty")) +
          Store(1, "Save", Num(0) + Str("full.txt")) + Store(2, "Save", Num(1) + Str("empty.txt")) +
          Store(3, "Save", Num(-1) + Str("minus.txt")) + Store(4, "Save", Num(2) + Str("past.txt")),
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
    Run(Store(0, "Save", Num(0) + Str(name)) + Store(1, "EnableAutoSave", Num(0) + Str(name)), 2);
    EXPECT_EQ(Result(0), 0);
    EXPECT_EQ(Result(1), 0);
  }
  EXPECT_FALSE(dplogviewer::GetOutputLog()->GetLog(0)->IsAutoSave());
  EXPECT_FALSE(std::filesystem::exists(game_.path() / "out.txt"));
  EXPECT_FALSE(InLog("out.txt"));
  EXPECT_TRUE(dplogviewer::IsLogFileName(Sjis("表\\ソ.txt")));
}

TEST_F(OutputLogTest, AutoSaveWritesTheTabsWhenTheStoreGoes) {
  Run(Store(0, "Create", Str("kept")) + Store(1, "Create", Str("dropped")) +
          Call("Output", Num(1) + Str("last words\n")) + Call("Output", Num(2) + Str("never")) +
          Store(2, "EnableAutoSave", Num(1) + Str("auto.txt")) +
          Store(3, "EnableAutoSave", Num(2) + Str("off.txt")) +
          Store(4, "DisableAutoSave", Num(2)) + Store(5, "EnableAutoSave", Num(-1) + Str("x.txt")) +
          Store(6, "EnableAutoSave", Num(3) + Str("x.txt")) + Store(7, "DisableAutoSave", Num(-1)) +
          Store(8, "DisableAutoSave", Num(3)),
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
