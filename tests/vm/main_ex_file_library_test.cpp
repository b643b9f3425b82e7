// The "MainEXFile" script library, called through CALLHLL from assembled programs,
// against a game folder whose "code.ex" the definition writer made: every function
// once, the typed getters' variables, and the numbers past the library's end.
#include "app/main_ex_file_library.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "formats/definition/extf_file.h"
#include "formats/definition/main_ex_file.h"
#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "platform/debug_output.h"
#include "tests/vm/instruction_fixture.h"

namespace vmtest {
namespace {

// Handles in file order: I 1, F 2, S 3, A 4 (elements 5-7), T 8 (cells 9-14),
// K 15 (cells 16-23), G 24 (values G.a 25, G.b.c 26).
constexpr char kDefinitions[] =
    "I = 7 F = 1.5 S = \"text\" A = [3, 2.5, \"e\"]\n"
    "T(key int id, float w, string s) { 10, 0.5, \"x\"; 20, 1.5, \"y\"; }\n"
    "K(key string k, int v, float w, string s) { \"a\", 4, 0.25, \"p\"; \"b\", 5, 0.75, \"q\"; }\n"
    "G * a = 1 * b ** c = 2\n";

// The names stand in dispatcher order: ReloadDebugEXFile is number 0, Int is 21, GetRowAtIntKey is
// 30 and GetEXName is 44. The three globals are the variables that the typed getters write through
// their ref parameters.
constexpr char kMainExFileLibraryDeclarations[] = R"(
.global int gi
.global float gf
.global string gs
.library MainEXFile
.libfunc ReloadDebugEXFile bool ()
.libfunc Handle int (string)
.libfunc AHandle int (int, int)
.libfunc A2Handle int (int, int, int)
.libfunc IA2Handle int (int, int, string)
.libfunc SA2Handle int (int, string, string)
.libfunc RA2Handle int (int, int, string)
.libfunc Row int (int)
.libfunc Col int (int)
.libfunc Type int (int)
.libfunc AType int (int, int)
.libfunc A2Type int (int, int, int)
.libfunc IA2Type int (int, int, string)
.libfunc SA2Type int (int, string, string)
.libfunc RA2Type int (int, int, string)
.libfunc Exists bool (int)
.libfunc AExists bool (int, int)
.libfunc A2Exists bool (int, int, int)
.libfunc IA2Exists bool (int, int, string)
.libfunc SA2Exists bool (int, string, string)
.libfunc RA2Exists bool (int, int, string)
.libfunc Int bool (int, ref int)
.libfunc Float bool (int, ref float)
.libfunc String bool (int, ref string)
.libfunc AInt bool (int, int, ref int)
.libfunc AFloat bool (int, int, ref float)
.libfunc AString bool (int, int, ref string)
.libfunc A2Int bool (int, int, int, ref int)
.libfunc A2Float bool (int, int, int, ref float)
.libfunc A2String bool (int, int, int, ref string)
.libfunc GetRowAtIntKey int (int, int)
.libfunc GetRowAtStringKey int (int, string)
.libfunc IA2Int bool (int, int, string, ref int)
.libfunc IA2Float bool (int, int, string, ref float)
.libfunc IA2String bool (int, int, string, ref string)
.libfunc SA2Int bool (int, string, string, ref int)
.libfunc SA2Float bool (int, string, string, ref float)
.libfunc SA2String bool (int, string, string, ref string)
.libfunc RA2Int bool (int, int, string, ref int)
.libfunc RA2Float bool (int, int, string, ref float)
.libfunc RA2String bool (int, int, string, ref string)
.libfunc GetNodeNameCount int (string)
.libfunc GetEXNameCount int (string)
.libfunc GetNodeName bool (string, int, ref string)
.libfunc GetEXName bool (string, int, ref string)
)";

// The marks are put into gi, gf and gs before each call, so a getter that writes nothing can be
// told from one that writes 0. No expected written value in the table equals a mark. The program
// text in Call spells -9.5 out by hand, so it must change together with kMarkFloat.
constexpr int32_t kMarkInt = -99;
constexpr float kMarkFloat = -9.5f;
constexpr char kMarkText[] = "mark";

// Arguments are built by joining these pieces, first parameter first: N(4) + N(1) pushes handle 4,
// then index 1.
std::string N(int32_t n) {
  return "  PUSH " + std::to_string(n) + "\n";
}
// The text goes between the quotes as it is, without escaping, so it must not hold a quote itself.
std::string S(const std::string& text) {
  return "  S_PUSH \"" + text + "\"\n";
}
// An int or float reference is passed as two words, the global page and the variable's index. The
// string form adds REF, which replaces that pair by the word held in the variable; this is also
// the form that S_ASSIGN takes as its target in Call.
constexpr char kRefInt[] = "  PUSH_GLOBALPAGE\n  PUSH global:gi\n";
constexpr char kRefFloat[] = "  PUSH_GLOBALPAGE\n  PUSH global:gf\n";
constexpr char kRefString[] = "  PUSH_GLOBALPAGE\n  PUSH global:gs\n  REF\n";

class MainEXFileLibraryTest : public InstructionTest {
 protected:
  // The order matters: code.ex must be in the game folder before LoadMainEXFiles reads it, and the
  // object must exist before the load. Going through WriteBinaryFile makes the tests read the
  // packed form and not the text.
  void SetUp() override {
    InstructionTest::SetUp();
    platform::SetDebugOutputObserver([](std::string_view) {});
    exfile::CEXStore store;
    // The size leaves out the literal's terminating zero, which is not part of the definitions.
    ASSERT_TRUE(store.ParseTextMemory(
        {reinterpret_cast<const uint8_t*>(kDefinitions), sizeof kDefinitions - 1}, nullptr));
    const std::vector<uint8_t> packed = exfile::WriteBinaryFile(store);
    ASSERT_FALSE(packed.empty());
    game_.Write("code.ex", std::string(packed.begin(), packed.end()));
    ASSERT_TRUE(mainex::CreateMainEXFile());
    ASSERT_TRUE(mainex::LoadMainEXFiles(&host_));
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("MainEXFile", mainex::MainEXFileFunctionNames(),
                                             &mainex::DispatchMainEXFile));
  }
  // TheDispatcherOutsideScripts has already destroyed the object when this runs, so
  // DestroyMainEXFile has to accept a second call.
  void TearDown() override {
    mainex::DestroyMainEXFile();
    platform::SetDebugOutputObserver(nullptr);
    InstructionTest::TearDown();
  }

  // r0 = MainEXFile.function(arguments); r1 = (gs == text) when a text is given.
  void Call(const std::string& function, const std::string& args,
            const std::optional<std::string>& text) {
    // Every program first stores the marks, so what an earlier call wrote cannot pass for this
    // call's result.
    std::string body =
        "  PUSH_GLOBALPAGE\n  PUSH global:gi\n  PUSH " + std::to_string(kMarkInt) +
        "\n  ASSIGN\n  POP\n  PUSH_GLOBALPAGE\n  PUSH global:gf\n  F_PUSH -9.5\n  F_ASSIGN\n"
        "  POP\n  PUSH_GLOBALPAGE\n  PUSH global:gs\n  REF\n  S_PUSH \"" +
        std::string(kMarkText) + "\"\n  S_ASSIGN\n  S_POP\n";
    // The result slot is pushed before the arguments. CALLHLL takes the arguments and leaves its
    // answer on top of the slot, as ASSIGN needs it.
    body += ResultSlot(0) + args + "  CALLHLL MainEXFile " + function + "\n  ASSIGN\n  POP\n";
    if (text) {
      // The text is compared inside the script, with S_EQ, and the test then reads the answer as a
      // plain int from r1.
      body += ResultSlot(1) + "  PUSH_GLOBALPAGE\n  PUSH global:gs\n  S_REF\n" + S(*text) +
              "  S_EQ\n  ASSIGN\n  POP\n";
    }
    // One test makes many calls on the same host. Without this reset, the exit of an earlier
    // program would satisfy the check below.
    host_.shutdownRequested = false;
    // The 2 is the number of result slots, r0 and r1.
    WriteProgram(MainProgram(kMainExFileLibraryDeclarations, body, 2));
    // A failed assertion leaves only Call; the loop in the calling test goes on with its own
    // checks.
    ASSERT_TRUE(StartVM(&binder_) && vm_->Run());
    EXPECT_TRUE(host_.shutdownRequested) << "the program did not reach its exit";
    EXPECT_EQ(Messages(), std::vector<std::string>{});
  }

  libs::CLibraryBinder binder_;
};

TEST_F(MainEXFileLibraryTest, EveryFunctionThroughCallHLL) {
  // The last three fields are the expected variables after the call. Left out, they are the marks,
  // meaning that the function must not have touched them.
  struct Case {
    const char* function;
    std::string args;
    int32_t result;
    int32_t gi = kMarkInt;
    float gf = kMarkFloat;
    std::string gs = kMarkText;
  };
  // Cells are numbered row by row after their table. T is 8 with three columns, so row 1, column 2
  // is 9 + 1 * 3 + 2 = 14. K is 15 with four columns, so key "b", column "v" is 16 + 1 * 4 + 1 =
  // 21. The type answers are 1 for int, 2 for float and 3 for string.
  const Case cases[] = {
      {"ReloadDebugEXFile", "", 1},
      {"Handle", S("G.b.c"), 26},
      {"AHandle", N(4) + N(1), 6},
      {"A2Handle", N(8) + N(1) + N(2), 14},
      {"IA2Handle", N(8) + N(20) + S("w"), 13},
      {"SA2Handle", N(15) + S("b") + S("v"), 21},
      {"RA2Handle", N(15) + N(0) + S("s"), 19},
      {"Row", N(8), 2},
      {"Col", N(8), 3},
      {"Type", N(2), 2},
      {"AType", N(4) + N(2), 3},
      {"A2Type", N(8) + N(0) + N(1), 2},
      {"IA2Type", N(8) + N(10) + S("s"), 3},
      {"SA2Type", N(15) + S("a") + S("v"), 1},
      {"RA2Type", N(15) + N(1) + S("w"), 2},
      {"Exists", N(26), 1},
      {"AExists", N(4) + N(3), 0},
      {"A2Exists", N(8) + N(1) + N(2), 1},
      {"IA2Exists", N(8) + N(30) + S("w"), 0},
      {"SA2Exists", N(15) + S("b") + S("s"), 1},
      {"RA2Exists", N(15) + N(2) + S("s"), 0},
      {"Int", N(1) + kRefInt, 1, 7},
      {"Int", N(2) + kRefInt, 1, 0},  // a float: true and 0
      {"Float", N(2) + kRefFloat, 1, kMarkInt, 1.5f},
      {"Float", N(0) + kRefFloat, 0},  // handle 0: the variable unchanged
      {"String", N(3) + kRefString, 1, kMarkInt, kMarkFloat, "text"},
      {"String", N(1) + kRefString, 1},  // an int: true, the text unchanged
      {"AInt", N(4) + N(0) + kRefInt, 1, 3},
      {"AFloat", N(4) + N(1) + kRefFloat, 1, kMarkInt, 2.5f},
      {"AString", N(4) + N(2) + kRefString, 1, kMarkInt, kMarkFloat, "e"},
      {"AString", N(4) + N(3) + kRefString, 0},
      {"A2Int", N(8) + N(1) + N(0) + kRefInt, 1, 20},
      {"A2Float", N(8) + N(0) + N(1) + kRefFloat, 1, kMarkInt, 0.5f},
      {"A2String", N(8) + N(1) + N(2) + kRefString, 1, kMarkInt, kMarkFloat, "y"},
      {"GetRowAtIntKey", N(8) + N(20), 1},
      {"GetRowAtStringKey", N(15) + S("c"), -1},
      {"IA2Int", N(8) + N(10) + S("id") + kRefInt, 1, 10},
      {"IA2Float", N(8) + N(20) + S("w") + kRefFloat, 1, kMarkInt, 1.5f},
      {"IA2String", N(8) + N(10) + S("s") + kRefString, 1, kMarkInt, kMarkFloat, "x"},
      {"SA2Int", N(15) + S("a") + S("v") + kRefInt, 1, 4},
      {"SA2Float", N(15) + S("b") + S("w") + kRefFloat, 1, kMarkInt, 0.75f},
      {"SA2String", N(15) + S("a") + S("s") + kRefString, 1, kMarkInt, kMarkFloat, "p"},
      {"RA2Int", N(15) + N(1) + S("v") + kRefInt, 1, 5},
      {"RA2Float", N(15) + N(0) + S("w") + kRefFloat, 1, kMarkInt, 0.25f},
      {"RA2String", N(15) + N(1) + S("s") + kRefString, 1, kMarkInt, kMarkFloat, "q"},
      {"RA2Int", N(15) + N(2) + S("v") + kRefInt, 0},
      {"GetNodeNameCount", S("G"), 1},
      {"GetEXNameCount", S("G"), 1},
      {"GetNodeName", S("G") + N(0) + kRefString, 1, kMarkInt, kMarkFloat, "b"},
      {"GetEXName", S("G.b") + N(0) + kRefString, 1, kMarkInt, kMarkFloat, "c"},
      {"GetEXName", S("G.b") + N(1) + kRefString, 0},
  };
  // One mark per library function, so a function without a case in the table fails the test at the
  // end.
  std::vector<bool> called(mainex::MainEXFileFunctionNames().size());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + "(" + c.args + ")");
    Call(c.function, c.args, c.gs);
    EXPECT_EQ(Result(0), c.result);
    EXPECT_EQ(Result(1), 1) << "gs";
    EXPECT_EQ(GlobalInt("gi"), c.gi);
    // GlobalInt reads the raw slot, so floats are compared by their bits: 1.5f is 0x3FC00000.
    EXPECT_EQ(GlobalInt("gf"), std::bit_cast<int32_t>(c.gf));
    // The name must be one the library knows: an unknown one resolves to -1, which is no index
    // into the vector.
    called[static_cast<size_t>(mainex::ResolveMainEXFileFunction(c.function))] = true;
  }
  for (size_t i = 0; i < called.size(); ++i) EXPECT_TRUE(called[i]) << i;
}

// Calls the dispatcher directly to reach what a bound script does not: a number past the end, a
// null reference and a destroyed object.
TEST_F(MainEXFileLibraryTest, TheDispatcherOutsideScripts) {
  const libs::BuiltinLibrary* library = libs::FindBuiltinLibrary("MainEXFile");
  ASSERT_NE(library, nullptr);
  ASSERT_EQ(library->functionNames.size(), 45u);
  EXPECT_STREQ(library->functionNames[44], "GetEXName");
  EXPECT_EQ(mainex::ResolveMainEXFileFunction("RA2String"), 40);
  EXPECT_EQ(mainex::ResolveMainEXFileFunction("Nothing"), -1);

  trov3vm::HLLArgumentBlock block;
  uintptr_t result = 77;
  // 45 is the first number past the last function. A refused number gives false and leaves the
  // result as it was.
  EXPECT_FALSE(library->dispatcher(45, &block, &result));
  EXPECT_EQ(result, 77u);
  // A null reference: false.
  block.words[0] = 1;
  // Number 21 is Int, with handle 1 in the first word. The dispatcher's true says that the number
  // was handled; the function's own false is the 0 in result.
  EXPECT_TRUE(library->dispatcher(21, &block, &result));
  EXPECT_EQ(result, 0u);
  // Without the object: failure values, and the reload still true.
  mainex::DestroyMainEXFile();
  // The numbers are ReloadDebugEXFile, Handle, Exists, GetRowAtIntKey and GetEXName. The missing
  // row is -1 as a 32-bit word, so in a 64-bit result the upper half stays zero.
  const struct {
    uint32_t number;
    uintptr_t result;
  } kWithout[] = {{0, 1}, {1, 0}, {15, 0}, {30, 0xFFFFFFFFu}, {44, 0}};
  // The registration is separate from the object, so the library pointer still dispatches after
  // the object is gone.
  for (const auto& w : kWithout) {
    EXPECT_TRUE(library->dispatcher(w.number, &block, &result));
    EXPECT_EQ(result, w.result) << w.number;
  }
}

}  // namespace
}  // namespace vmtest
