// The "Math" and "DunloModelEngine" libraries called through CALLHLL from an
// assembled program on the real VM, bound by name.
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "libs/dunlo_model_engine.h"
#include "libs/math_library.h"
#include "tests/vm/instruction_fixture.h"

namespace vmtest {
namespace {

using Texts = std::vector<std::string>;

// Declared in an order of their own: each call reaches its function by name.
constexpr char kMathLibraryProgramDeclarations[] = R"(
.global int gx
.global int gy
.global float fa
.global float fb
.global array@int xs
.global array@int ys
.library Math
.libfunc BezierCurve bool (array@int, array@int, int, float, ref int, ref int)
.libfunc Rand int ()
.libfunc SetSeed void (int)
.libfunc Ceil int (float)
.libfunc Swap void (ref int, ref int)
.libfunc SwapF void (ref float, ref float)
.libfunc MinF float (float, float)
.libfunc MaxF float (float, float)
.libfunc Abs int (int)
.library DunloModelEngine
.libfunc GetInterface int (int)
.libfunc Update bool ()
)";

// Stands in for a model, so that the test can see the script's Update arrive: the count shows that
// it was called, and the returned true comes back as the script's result.
class CountingModel final : public dunlo::IDunloModel {
 public:
  bool Update() override {
    ++updates;
    return true;
  }
  int updates = 0;
};

class MathProgramTest : public InstructionTest {
 protected:
  // Replaces the two registrations for the length of a test, after noting the ones in place, and
  // creates the objects behind them.
  void SetUp() override {
    InstructionTest::SetUp();
    for (const char* name : {"Math", "DunloModelEngine"}) {
      const libs::BuiltinLibrary* library = libs::FindBuiltinLibrary(name);
      ASSERT_NE(library, nullptr);
      // The names and the dispatcher are copied out before the new registration, because the entry
      // behind the pointer may then hold the new ones.
      saved_.push_back({name, library->functionNames, library->dispatcher});
    }
    ASSERT_TRUE(
        libs::RegisterBuiltinLibrary("Math", libs::MathFunctionNames(), &libs::DispatchMath));
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("DunloModelEngine",
                                             dunlo::DunloModelEngineFunctionNames(),
                                             &dunlo::DispatchDunloModelEngine));
    ASSERT_TRUE(libs::CreateMathLibrary());
    ASSERT_TRUE(dunlo::CreateDunloModelEngine());
  }
  // Puts the noted registrations back, so that later tests in the same process find the registry
  // as it was.
  void TearDown() override {
    dunlo::DestroyDunloModelEngine();
    for (const Saved& s : saved_) libs::RegisterBuiltinLibrary(s.name, s.names, s.dispatcher);
    InstructionTest::TearDown();
  }

  // True means that the program was loaded and Run returned true. This includes a program halted
  // by a failed library call, so callers must also look at Messages().
  bool RunBound(std::string_view source) {
    WriteProgram(source);
    return StartVM(&binder_) && vm_->Run();
  }
  // Pushes page and index, which together name the variable. This serves as a store target or a
  // ref argument; with REF after it, it becomes the variable's value.
  static std::string Var(const std::string& name) {
    return "  PUSH_GLOBALPAGE\n  PUSH global:" + name + "\n";
  }
  // ASSIGN leaves the stored value on the stack, and the POP removes it, so each store ends with
  // the stack as it found it.
  static std::string Store(const std::string& lvalue, const std::string& value) {
    return lvalue + value + "  ASSIGN\n  POP\n";
  }
  static std::string FStore(const std::string& name, const std::string& value) {
    return Var(name) + value + "  F_ASSIGN\n  POP\n";
  }
  // A one-dimensional global int array holding `values`.
  static std::string IntArray(const std::string& name, const std::vector<int32_t>& values) {
    // A_ALLOC takes the target, the size and the number of dimensions, here 1.
    std::string text =
        Var(name) + "  PUSH " + std::to_string(values.size()) + "\n  PUSH 1\n  A_ALLOC\n";
    // REF turns the variable into its array, and the index after it names the element. For {10,
    // 20} this stores 10 at index 0 and 20 at index 1.
    for (size_t i = 0; i < values.size(); ++i)
      text += Store(Var(name) + "  REF\n  PUSH " + std::to_string(i) + "\n",
                    "  PUSH " + std::to_string(values[i]) + "\n");
    return text;
  }
  // Pushes in the order of the BezierCurve declaration: both arrays, the count, t, then gx and gy
  // as references. The text of t goes into the program unchanged.
  static std::string Bezier(int count, const char* t) {
    return Var("xs") + "  REF\n  A_REF\n" + Var("ys") + "  REF\n  A_REF\n  PUSH " +
           std::to_string(count) + "\n  F_PUSH " + t + "\n" + Var("gx") + Var("gy") +
           "  CALLHLL Math BezierCurve\n";
  }

  // The span does not own the name table, so the table must live until TearDown registers it
  // again.
  struct Saved {
    const char* name;
    std::span<const char* const> names;
    trov3vm::HLLDispatchFunction dispatcher;
  };
  std::vector<Saved> saved_;
  libs::CLibraryBinder binder_;
};

// One program fills all sixteen slots, and the checks after the run follow the same numbering. The
// statements depend on order: the curve overwrites the gx and gy left by Swap, so each value is
// copied to a slot before the next call.
TEST_F(MathProgramTest, ScriptCallsReachTheLibraries) {
  CountingModel model;
  // The model must be registered before the program runs, as the script's Update has to reach it.
  ASSERT_TRUE(dunlo::GetInterface(&dunlo::kDunloModelEngineGuid)->Register(&model));
  // The fixed seed makes the three Rand results below repeatable.
  std::string body = "  PUSH 0\n  CALLHLL Math SetSeed\n";
  for (int k = 0; k < 3; ++k) body += Store(ResultSlot(k), "  CALLHLL Math Rand\n");
  body += Store(ResultSlot(3), "  F_PUSH -1.5\n  CALLHLL Math Ceil\n");
  body += Store(Var("gx"), "  PUSH 3\n") + Store(Var("gy"), "  PUSH 4\n");
  body += Var("gx") + Var("gy") + "  CALLHLL Math Swap\n";
  body += Store(ResultSlot(4), Var("gx") + "  REF\n");
  body += Store(ResultSlot(5), Var("gy") + "  REF\n");
  body += IntArray("xs", {10, 20}) + IntArray("ys", {-10, 7});
  // Two points give a straight line, so t = 0.5 is its middle: x = (10 + 20) / 2 = 15 and y = (-10
  // + 7) / 2 = -1.5.
  body += Store(ResultSlot(6), Bezier(2, "0.5"));
  body += Store(ResultSlot(7), Var("gx") + "  REF\n");
  body += Store(ResultSlot(8), Var("gy") + "  REF\n");
  body += Store(ResultSlot(9), Bezier(3, "0.5"));  // arrays too short: x, y kept
  body += Store(ResultSlot(10), Var("gx") + "  REF\n");
  // With one operand NaN, both MinF and MaxF answer the other one, 5.
  body += Store(ResultSlot(11), "  F_PUSH nan\n  F_PUSH 5\n  CALLHLL Math MinF\n");
  body += Store(ResultSlot(12), "  F_PUSH nan\n  F_PUSH 5\n  CALLHLL Math MaxF\n");
  body += FStore("fa", "  F_PUSH 1.5\n") + FStore("fb", "  F_PUSH -2\n");
  body += Var("fa") + Var("fb") + "  CALLHLL Math SwapF\n";
  // The plain ASSIGN copies the float's bits into the int slot, hence the bit_cast in the checks.
  body += Store(ResultSlot(13), Var("fa") + "  REF\n");
  // The smallest int has no positive counterpart in 32 bits, and Abs gives it back unchanged.
  body += Store(ResultSlot(14), "  PUSH -2147483648\n  CALLHLL Math Abs\n");
  body += Store(ResultSlot(15), "  CALLHLL DunloModelEngine Update\n");

  ASSERT_TRUE(RunBound(MainProgram(kMathLibraryProgramDeclarations, body, 16)));
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_TRUE(host_.shutdownRequested);
  // The first words after SeedRandom521(0), top bit cleared.
  EXPECT_EQ(Result(0), 0x273A199B);
  EXPECT_EQ(Result(1), 0x475E3D06);
  EXPECT_EQ(Result(2), 0x72090046);
  EXPECT_EQ(Result(3), -1);
  EXPECT_EQ(Result(4), 4);
  EXPECT_EQ(Result(5), 3);
  EXPECT_EQ(Result(6), 1);
  EXPECT_EQ(Result(7), 15);
  EXPECT_EQ(Result(8), -1);  // -1.5 truncated toward zero
  EXPECT_EQ(Result(9), 0);
  EXPECT_EQ(Result(10), 15);
  EXPECT_EQ(Result(11), std::bit_cast<int32_t>(5.0f));
  EXPECT_EQ(Result(12), std::bit_cast<int32_t>(5.0f));
  EXPECT_EQ(Result(13), std::bit_cast<int32_t>(-2.0f));
  EXPECT_EQ(Result(14), INT32_MIN);
  EXPECT_EQ(Result(15), 1);
  EXPECT_EQ(model.updates, 1);
}

// The name is declared and binds like the others; the failure comes when the call is made.
TEST_F(MathProgramTest, GetInterfaceCannotBeCalledFromTheScript) {
  const std::string body =
      Store(ResultSlot(0), "  PUSH 0\n  CALLHLL DunloModelEngine GetInterface\n");
  ASSERT_TRUE(RunBound(MainProgram(kMathLibraryProgramDeclarations, body, 1)));
  // The dispatcher answers false: the VM reports the failed call and halts.
  const Texts messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("GetInterface"), std::string::npos) << messages[0];
}

}  // namespace
}  // namespace vmtest
