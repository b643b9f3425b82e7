// CALLHLL through the real binder: a test library under a built-in name that
// checks every argument kind it receives, and a native library entered through
// libffi.
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/string_wrapper.h"
#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "platform/process/native_library.h"
#include "tests/vm/instruction_fixture.h"
#include "vm/interfaces/vm_data_interfaces.h"
#include "vm/program/hll.h"

namespace vmtest {
namespace {

using Texts = std::vector<std::string>;

// ORDER: the dispatcher's numbers. Programs declare them in another order, so each
// call must reach its function by name.
constexpr const char* kTestFunctions[] = {
    "Everything", "WideBool", "NullString", "Echo", "Fail",
    "Take",       "Scale",    "LivePages",  "Peek", "OutOfMemory",
};

// The main system that CheckEverything expects in parameter 18. The dispatcher is a plain function
// without a context of its own, so the fixture passes the value through this variable.
IMainSystem* g_expectedMainSystem = nullptr;

// The 32-bit value sits in the low half of a wider word on 64-bit systems; the upper half is
// dropped here.
int32_t Int(uintptr_t word) {
  return static_cast<int32_t>(static_cast<uint32_t>(word));
}
bool TextIs(uintptr_t word, const char* expected) {
  const auto* text = reinterpret_cast<const IString*>(word);
  return text != nullptr && std::strcmp(text->Get(), expected) == 0;
}
IVMArray2* Array(uintptr_t word) {
  return reinterpret_cast<IVMArray2*>(word);
}
IVMStruct3* Struct(uintptr_t word) {
  return reinterpret_cast<IVMStruct3*>(word);
}
// Reads the int behind an element pointer. A null pointer gives -1, which none of the checks below
// expects, so a missing element fails as a wrong value.
int32_t IntAt(void* at) {
  int32_t value = -1;
  if (at != nullptr) std::memcpy(&value, at, sizeof value);
  return value;
}

// The 26 parameters of Everything, as the programs below push them. Answers the
// first parameter that did not arrive as expected, or -1; writes through the
// references so the script can see the library reached its variables.
int32_t CheckEverything(const uintptr_t* w) {
  // The answer is an index because it ends up in r0: a single number tells the test which
  // parameter went wrong.
  const int32_t nine = 9, fortyTwo = 42, hundred = 100;
  // Every entry is computed before any is looked at, and in the order of the declared parameters.
  // By-value and by-reference versions of one variable must arrive as different wrappers, hence
  // tests such as w[13] != w[7]. The array type codes follow the declared element types: 10 for
  // int, 11 for float, 27 for functype.
  const bool ok[26] = {
      w[0] == static_cast<uintptr_t>(intptr_t{-7}),
      std::bit_cast<float>(static_cast<uint32_t>(w[1])) == 1.5f,
      w[2] == 1,
      TextIs(w[3], "abc"),
      TextIs(w[4], "old"),
      std::strcmp(Struct(w[5])->GetName(), "Point") == 0 && IntAt(Struct(w[5])->GetAt(0)) == 3,
      std::strcmp(Struct(w[6])->GetName(), "Point") == 0 && w[6] != w[5],
      Array(w[7])->GetType() == 10 && Array(w[7])->GetNumof() == 2 &&
          IntAt(Array(w[7])->GetAt(0)) == 4,
      Array(w[8])->GetType() == 11,
      Array(w[9])->GetType() == 12,
      Array(w[10])->GetType() == 13,
      Array(w[11])->GetType() == 27,
      Array(w[12])->GetType() == 47,
      Array(w[13])->GetType() == 10 && w[13] != w[7] && IntAt(Array(w[13])->GetAt(0)) == 4,
      IntAt(reinterpret_cast<void*>(w[14])) == 5,
      w[15] != 0,
      w[16] != 0,
      w[17] != 0,
      reinterpret_cast<IMainSystem*>(w[18]) == g_expectedMainSystem,
      w[19] == 2,
      Array(w[20])->GetType() == 11 && w[20] != w[8],
      Array(w[21])->GetType() == 12,
      Array(w[22])->GetType() == 13,
      Array(w[23])->GetType() == 27,
      Array(w[24])->GetType() == 47,
      Int(w[25]) == 123456,
  };
  // Leaves before the writes below if anything is wrong, so the script's variables change only
  // after all 26 parameters were accepted.
  for (int32_t i = 0; i < 26; ++i)
    if (!ok[i]) return i;
  reinterpret_cast<IString*>(w[4])->Set("set by library");
  Struct(w[5])->SetAt(0, &hundred);  // the copy: the script never sees it
  Struct(w[6])->SetAt(0, &nine);
  // Element 1 of the array passed by reference. The script reads ai[1] afterwards and must find
  // 42, while element 0 keeps the 4 it was given.
  Array(w[13])->SetAt(1, &fortyTwo);
  // For the references to gi, gf, gb and gn, in that order. Each variable is a 32-bit slot, so
  // four bytes are written even for the bool.
  const int32_t values[] = {77, std::bit_cast<int32_t>(2.25f), 1, 3};
  for (int k = 0; k < 4; ++k) std::memcpy(reinterpret_cast<void*>(w[14 + k]), &values[k], 4);
  return -1;
}

// number is a position in kTestFunctions, so the cases and that list must stay in step. Returning
// false reports a failed call; what a function returns goes through *result.
bool TestDispatch(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  const uintptr_t* w = args->words;
  switch (number) {
    case 0:  // int Everything(26 parameters)
      *result = static_cast<uint32_t>(CheckEverything(w));
      return true;
    case 1:  // bool WideBool(int): the word as given
      *result = w[0];
      // Passes bits above the lowest byte on purpose, so the test can see how much of a bool
      // result the VM keeps.
      return true;
    case 2:  // string NullString()
      *result = 0;
      // A null wrapper is a valid answer for a string function: the script receives an empty
      // string.
      return true;
    case 3:  // string Echo(string): the argument's own wrapper
      *result = w[0];
      return true;
    case 4:  // int Fail(string)
      return false;
    case 5:  // void Take(delegate): never reached
      return true;
    case 6:  // float Scale(float, int)
      *result = std::bit_cast<uint32_t>(std::bit_cast<float>(static_cast<uint32_t>(w[0])) *
                                        static_cast<float>(Int(w[1])));
      return true;
    case 7:  // int LivePages()
      *result =
          static_cast<uint32_t>(static_cast<trov3vm::CTolvaVM*>(trov3vm::g_vm)->CountLivePages());
      return true;
    case 8:  // void Peek(struct, array@int, ref int)
      return true;
    case 9:  // int OutOfMemory(): a container the library grows fails
      throw std::bad_alloc();
    default:
      return false;
  }
}

// The functions are declared in another order than the dispatcher numbers them: Scale is function
// 0 here and case 6 there. Binding by position would call Everything in its place.
constexpr char kHllOpsDeclarations[] = R"(
.struct Point
.member int x
.member int y
.global string gs
.global struct@Point gp
.global array@int ai
.global array@float af
.global array@string as
.global array@struct@Point ap
.global array@functype an
.global array@bool ab
.global int gi
.global float gf
.global bool gb
.global functype gn
.library Math
.libfunc Scale float (float, int)
.libfunc LivePages int ()
.libfunc Everything int (int, float, bool, string, ref string, struct, ref struct, array@int, array@float, array@string, array@struct, array@functype, array@bool, ref array@int, ref int, ref float, ref bool, ref functype, mainsystem, functype, ref array@float, ref array@string, ref array@struct, ref array@functype, ref array@bool, int)
.libfunc WideBool bool (int)
.libfunc NullString string ()
.libfunc Echo string (string)
.libfunc Fail int (string)
.libfunc Take void (delegate)
.libfunc Peek void (struct, array@int, ref int)
.libfunc OutOfMemory int ()
)";

// Replaces the functions of the built-in Math library with the test's own for one test. The
// replacement has to be registered before RunBound creates the VM and binds the program's
// libraries.
class LibraryCallTest : public InstructionTest {
 protected:
  void SetUp() override {
    InstructionTest::SetUp();
    const libs::BuiltinLibrary* math = libs::FindBuiltinLibrary("Math");
    ASSERT_NE(math, nullptr);
    // The registry is shared by the whole process, so the real names and dispatcher are kept and
    // put back in TearDown; other tests would otherwise find the test functions under Math.
    savedNames_ = math->functionNames;
    savedDispatcher_ = math->dispatcher;
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("Math", kTestFunctions, &TestDispatch));
    g_expectedMainSystem = &host_;
  }
  void TearDown() override {
    libs::RegisterBuiltinLibrary("Math", savedNames_, savedDispatcher_);
    InstructionTest::TearDown();
  }

  // As RunProgram, with the libraries bound.
  bool RunBound(std::string_view source) {
    WriteProgram(source);
    // The VM is made anew with this binder and picked up from g_vm. Init binds the program and Run
    // follows only if that worked.
    trov3vm::CreateVMInstance(nullptr, &binder_);
    vm_ = static_cast<trov3vm::CTolvaVM*>(trov3vm::g_vm);
    return vm_->Init(&host_, &host_) && vm_->Run();
  }

  // Pushes a global as a page and slot pair. That pair serves as the target of an assignment or as
  // a reference argument; a REF after it reads the value instead.
  static std::string Var(const std::string& name) {
    return "  PUSH_GLOBALPAGE\n  PUSH global:" + name + "\n";
  }
  // Allocates a one-dimensional global array of n elements.
  static std::string Alloc(const std::string& name, int n) {
    return Var(name) + "  PUSH " + std::to_string(n) + "\n  PUSH 1\n  A_ALLOC\n";
  }
  // The target goes on the stack before the value is computed, so a library call inside value runs
  // with two words lying below its arguments. ASSIGN leaves the assigned value, which POP removes.
  static std::string Store(const std::string& lvalue, const std::string& value) {
    return lvalue + value + "  ASSIGN\n  POP\n";
  }

  // A member, since the VM is given its address and the binder has to last as long as the VM uses
  // it.
  libs::CLibraryBinder binder_;
  std::span<const char* const> savedNames_;
  trov3vm::HLLDispatchFunction savedDispatcher_ = nullptr;
};

TEST_F(LibraryCallTest, EveryArgumentKindReachesTheLibrary) {
  // The script fills its variables, counts the live pages, makes the call, counts again and then
  // copies each variable the library may have changed into a result slot.
  std::string body = Var("gs") + "  REF\n  S_PUSH \"old\"\n  S_ASSIGN\n  S_POP\n";
  body += Store(Var("gp") + "  REF\n  PUSH member:Point.x\n", "  PUSH 3\n");
  for (const char* array : {"ai", "af", "as", "ap", "an", "ab"}) body += Alloc(array, 2);
  body += Store(Var("ai") + "  REF\n  PUSH 0\n", "  PUSH 4\n");
  body += Store(Var("gi"), "  PUSH 5\n");
  // Counted after all arrays are allocated, so the difference to r2 later comes from the call
  // alone.
  body += ResultSlot(1) + "  CALLHLL Math LivePages\n  ASSIGN\n  POP\n";
  body += ResultSlot(0);
  // The by-value struct is turned into a copy with SR_REF, while the by-reference one right after
  // it pushes the page of gp itself. The same holds for the arrays: A_REF makes a copy, and
  // leaving it out passes the original.
  body += "  PUSH -7\n  F_PUSH 1.5\n  PUSH 1\n  S_PUSH \"abc\"\n" + Var("gs") + "  REF\n" +
          Var("gp") + "  SR_REF Point\n" + Var("gp") + "  REF\n";
  for (const char* array : {"ai", "af", "as", "ap", "an", "ab"})
    body += Var(array) + "  REF\n  A_REF\n";
  body += Var("ai") + "  REF\n";
  // References to plain variables take two stack words each, page and slot, so the 26 parameters
  // use 30 words.
  body += Var("gi") + Var("gf") + Var("gb") + Var("gn");
  // The 0 stands in the place of the mainsystem parameter: the library receives the host's object
  // there, not the number pushed. The 2 is the functype.
  body += "  PUSH 0\n  PUSH 2\n";
  for (const char* array : {"af", "as", "ap", "an", "ab"}) body += Var(array) + "  REF\n";
  // An odd value in the last place: if any earlier parameter took the wrong number of stack words,
  // this one would be off too.
  body += "  PUSH 123456\n  CALLHLL Math Everything\n  ASSIGN\n  POP\n";
  body += ResultSlot(2) + "  CALLHLL Math LivePages\n  ASSIGN\n  POP\n";
  // The library set x to 100 in the copy and to 9 through the reference. Reading 9 shows that the
  // two were kept apart.
  body += Store(ResultSlot(3), Var("gp") + "  REF\n  PUSH member:Point.x\n  REF\n");
  body += Store(ResultSlot(4), Var("ai") + "  REF\n  PUSH 1\n  REF\n");
  body += Store(ResultSlot(5), Var("gs") + "  S_REF\n  S_PUSH \"set by library\"\n  S_EQ\n");
  body += Store(ResultSlot(6), Var("gi") + "  REF\n");
  body += Store(ResultSlot(7), Var("gf") + "  REF\n");
  body += Store(ResultSlot(8), Var("gb") + "  REF\n");
  body += Store(ResultSlot(9), Var("gn") + "  REF\n");

  ASSERT_TRUE(RunBound(MainProgram(kHllOpsDeclarations, body, 10)));
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_TRUE(host_.shutdownRequested);
  EXPECT_EQ(Result(0), -1) << "first parameter the library refused";
  // The by-value string, struct and six array copies were released after the call.
  EXPECT_EQ(Result(2), Result(1));
  EXPECT_EQ(Result(3), 9);
  EXPECT_EQ(Result(4), 42);
  EXPECT_EQ(Result(5), 1);
  EXPECT_EQ(Result(6), 77);
  EXPECT_EQ(Result(7), std::bit_cast<int32_t>(2.25f));
  EXPECT_EQ(Result(8), 1);
  EXPECT_EQ(Result(9), 3);
}

TEST_F(LibraryCallTest, ResultsArePushedByReturnType) {
  // The first three check a bool result, of which the lowest byte is kept: 0x100 becomes 0, 0x101
  // becomes 1 and 0x1FF becomes 0xFF, not reduced to 1.
  const std::string body =
      Store(ResultSlot(0), "  PUSH 0x100\n  CALLHLL Math WideBool\n") +
      Store(ResultSlot(1), "  PUSH 0x101\n  CALLHLL Math WideBool\n") +
      Store(ResultSlot(2), "  PUSH 0x1FF\n  CALLHLL Math WideBool\n") +
      Store(ResultSlot(3), "  CALLHLL Math NullString\n  S_PUSH \"\"\n  S_EQ\n") +
      // The text of a consumed argument is copied before the argument is released.
      Store(ResultSlot(4), "  S_PUSH \"echo\"\n  CALLHLL Math Echo\n  S_PUSH \"echo\"\n  S_EQ\n") +
      Store(ResultSlot(5), "  F_PUSH 1.5\n  PUSH 3\n  CALLHLL Math Scale\n") +
      Store(ResultSlot(6), "  CALLHLL Math LivePages\n");
  ASSERT_TRUE(RunBound(MainProgram(kHllOpsDeclarations, body, 7)));
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_EQ(Result(0), 0);
  EXPECT_EQ(Result(1), 1);
  EXPECT_EQ(Result(2), 0xFF);
  EXPECT_EQ(Result(3), 1);
  EXPECT_EQ(Result(4), 1);
  EXPECT_EQ(Result(5), std::bit_cast<int32_t>(4.5f));
  // Every call pushed exactly one result for its assignment to take, whatever the type, so nothing
  // is left over.
  EXPECT_EQ(vm().StackDepth(), 0);
}

struct FailureCase {
  // Becomes the end of the test's name through the function at the end of the suite, so it must be
  // unique and made of letters, digits or underscores.
  const char* name;
  std::string body;  // runs after r0 = LivePages()
  // The complete text, and the only message the run may show.
  std::string message;
};

class LibraryCallFailureTest : public LibraryCallTest,
                               public testing::WithParamInterface<FailureCase> {};

// Arguments below the failing one are never popped (they keep their reference), so
// those are -1 here; a by-value argument above it is a copy that the call consumes.
const std::string kPeekArrayCopy = "  PUSH_GLOBALPAGE\n  PUSH global:ai\n  REF\n  A_REF\n";
// The page and slot of gi, a reference that passes, placed above the argument that is to fail.
const std::string kValidPeekRef = "  PUSH_GLOBALPAGE\n  PUSH global:gi\n";

// Arguments are taken from the last to the first. To reach the struct of Peek, the reference and
// the array above it must be good, while ArrayPageMissing can leave -1 for the struct as it is not
// looked at before the array fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryCallFailureTest,
    testing::Values(FailureCase{"LibraryOutOfRange", "  CALLHLL 5 0\n",
                                "【 CALLHLL 】命令\nHLL情報の取得に失敗しました"},
                    FailureCase{"FunctionOutOfRange", "  CALLHLL 0 99\n",
                                "HLL関数情報の取得に失敗：命令コード【 CALLHLL 】"},
                    FailureCase{"DelegateParameter", "  PUSH -1\n  CALLHLL Math Take\n",
                                "対応してない形式のＨＬＬ引数 63：命令コード【 CALLHLL 】"},
                    FailureCase{"DispatcherRefuses", "  S_PUSH \"x\"\n  CALLHLL Math Fail\n",
                                "【 CALLHLL 】命令\nHLL関数【 Fail 】呼び出しに失敗しました"},
                    FailureCase{"StringPageMissing", "  PUSH 9999\n  CALLHLL Math Echo\n",
                                "ページが見つからない：命令コード【 CALLHLL_STRING 】"},
                    FailureCase{
                        "StructPageMissing",
                        "  PUSH -1\n" + kPeekArrayCopy + kValidPeekRef + "  CALLHLL Math Peek\n",
                        "構造体フレームの取得に失敗：命令コード【 CALLHLL_STRUCT 】"},
                    FailureCase{"StringGivenForStruct",
                                "  PUSH_GLOBALPAGE\n  PUSH global:gs\n  REF\n" + kPeekArrayCopy +
                                    kValidPeekRef + "  CALLHLL Math Peek\n",
                                "構造体フレームの取得に失敗：命令コード【 CALLHLL_STRUCT 】"},
                    FailureCase{"ArrayPageMissing",
                                "  PUSH -1\n  PUSH -1\n" + kValidPeekRef + "  CALLHLL Math Peek\n",
                                "配列フレームの取得に失敗：命令コード【 CALLHLL_ARRAY 】"},
                    FailureCase{"ReferencePageMissing",
                                "  PUSH -1\n  PUSH -1\n  PUSH -1\n  PUSH 0\n  CALLHLL Math Peek\n",
                                "ページが見つからない：命令コード【 CALLHLL 】"},
                    // main has no locals: slot 0 equals its slot count.
                    FailureCase{"ReferenceSlotAtCount",
                                "  PUSH -1\n  PUSH -1\n"
                                "  PUSH_LOCALPAGE\n  PUSH 0\n  CALLHLL Math Peek\n",
                                "Int参照変数が見つからない：命令コード【 CALLHLL 】"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_P(LibraryCallFailureTest, ReportsHaltsAndReleasesTheConsumedPages) {
  // r1 is set right after the failing call, so it stays 0 if the script stopped there. r0 holds
  // the page count from before the arguments were made.
  const std::string body = Store(ResultSlot(0), "  CALLHLL Math LivePages\n") + GetParam().body +
                           Store(ResultSlot(1), "  PUSH 1\n");
  // True here means that the program was loaded and run; a halt by an error does not make it
  // false, so the message and r1 are checked separately.
  ASSERT_TRUE(RunBound(MainProgram(kHllOpsDeclarations, body, 2)));
  EXPECT_EQ(Messages(), Texts{GetParam().message});
  EXPECT_EQ(Result(1), 0) << "the script went on after the failure";
  // Copies already taken off the stack when the failure came must be released as well, or the
  // count would be higher than r0.
  EXPECT_EQ(vm().CountLivePages(), Result(0));
}

TEST_F(LibraryCallTest, AnExceptionOutOfALibraryIsTheInstructionsAllocationFailure) {
  ASSERT_TRUE(
      RunBound(MainProgram(kHllOpsDeclarations, "  CALLHLL Math, OutOfMemory\n  POP\n", 0)));
  EXPECT_EQ(Messages(), Texts{"【 CALLHLL 】命令\nメモリサイズ変更に失敗しました"});
  EXPECT_TRUE(vm().Halted());
  // The script ended by the halt and did not reach its normal exit, which would have asked the
  // host to shut down.
  EXPECT_FALSE(host_.shutdownRequested);
}

TEST_F(LibraryCallTest, AnUnboundLibraryHasNoFunctionToCall) {
  // Uses RunProgram and not RunBound, so nothing connects the declared library to code and the
  // call finds no function pointer.
  ASSERT_TRUE(RunProgram(
      MainProgram(".library Unbound\n.libfunc F void ()\n", "  CALLHLL Unbound F\n", 0)));
  EXPECT_EQ(Messages(), Texts{"【 CALLHLL 】命令\nHLL関数ポインタの取得に失敗しました"});
}

// ---- Native libraries ----

constexpr char kNativeDeclarations[] = R"(
.global int gi
.global float gf
.library TestNativeCalls
.libfunc NativeCheck26 int (int, float, string, int, float, string, int, float, string, int, float, string, int, float, string, int, float, string, int, float, string, int, float, string, int, float)
.libfunc NativeScale float (float, int)
.libfunc NativeNegate int (int)
.libfunc NativeGreet string (string)
.libfunc NativeNull string ()
.libfunc NativeStore void (ref int, ref float, int)
.libfunc NativeWideBool bool ()
.libfunc NativeFunctype functype ()
.libfunc NativeFunctypeCalls int ()
.library Math
.libfunc LivePages int ()
)";

class NativeCallTest : public LibraryCallTest {
 protected:
  void SetUp() override {
    LibraryCallTest::SetUp();
    // Loaded before the program runs and kept for the whole test.
    module_ = platform::LoadNativeModule(ZORNA_TEST_NATIVE_CALLS);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    // The fixture below is taken down first and the module unloaded last. The null check covers a
    // SetUp that failed to load it.
    LibraryCallTest::TearDown();
    if (module_ != nullptr) platform::UnloadNativeModule(module_);
  }

  platform::NativeModule* module_ = nullptr;
};

TEST_F(NativeCallTest, ArgumentsAndResultsCrossTheNativeCall) {
  std::string check;
  // Ints, floats and strings take turns so that the native call has to place each kind correctly
  // among many. i = 0 gives -1000, i = 1 gives 1.5, i = 2 gives "s2", and the last, i = 25, gives
  // 25.5.
  for (int i = 0; i < 26; ++i) {
    if (i % 3 == 0) check += "  PUSH " + std::to_string(-(i + 1) * 1000) + "\n";
    if (i % 3 == 1) check += "  F_PUSH " + std::to_string(i) + ".5\n";
    if (i % 3 == 2) check += "  S_PUSH \"s" + std::to_string(i) + "\"\n";
  }
  // The check of 26 arguments stands between two page counts, r1 and r2, to show that its eight
  // string arguments are released.
  const std::string body =
      Store(ResultSlot(1), "  CALLHLL Math LivePages\n") +
      Store(ResultSlot(0), check + "  CALLHLL TestNativeCalls NativeCheck26\n") +
      Store(ResultSlot(2), "  CALLHLL Math LivePages\n") +
      Store(ResultSlot(3), "  F_PUSH 1.5\n  PUSH 3\n  CALLHLL TestNativeCalls NativeScale\n") +
      Store(ResultSlot(4), "  PUSH 5\n  CALLHLL TestNativeCalls NativeNegate\n") +
      Store(ResultSlot(5),
            "  S_PUSH \"you\"\n  CALLHLL TestNativeCalls NativeGreet\n"
            "  S_PUSH \"Hello, you\"\n  S_EQ\n") +
      Store(ResultSlot(6), "  CALLHLL TestNativeCalls NativeNull\n  S_PUSH \"\"\n  S_EQ\n") +
      "  PUSH_GLOBALPAGE\n  PUSH global:gi\n  PUSH_GLOBALPAGE\n  PUSH global:gf\n  PUSH 10\n"
      "  CALLHLL TestNativeCalls NativeStore\n" +
      Store(ResultSlot(7), "  CALLHLL TestNativeCalls NativeWideBool\n") +
      Store(ResultSlot(8), "  CALLHLL TestNativeCalls NativeFunctype\n") +
      Store(ResultSlot(9), "  CALLHLL TestNativeCalls NativeFunctypeCalls\n");
  ASSERT_TRUE(RunBound(MainProgram(kNativeDeclarations, body, 10)));
  // A functype result cannot be received: the function is not entered.
  EXPECT_EQ(Messages(), Texts{"CCallDLL::DynaCall() Couldn't receive result object type [27]"});
  // The refused functype call shows its message but does not halt: the script goes on to its
  // normal end.
  EXPECT_TRUE(host_.shutdownRequested);
  EXPECT_EQ(Result(0), -1) << "first argument the native function refused";
  EXPECT_EQ(Result(2), Result(1)) << "the eight by-value strings were released";
  EXPECT_EQ(Result(3), std::bit_cast<int32_t>(4.5f));
  EXPECT_EQ(Result(4), -5);
  EXPECT_EQ(Result(5), 1);
  EXPECT_EQ(Result(6), 1);
  EXPECT_EQ(GlobalInt("gi"), 10);
  // Written by the library through the second reference; reading the bits as a float gives 2.5.
  EXPECT_EQ(GlobalInt("gf"), std::bit_cast<int32_t>(2.5f));
  EXPECT_EQ(Result(7), 0);
  // The call that was not made still leaves a 0 as its result, which keeps the assignment and the
  // stack in order.
  EXPECT_EQ(Result(8), 0);
  // The library's own count of entries into that function, which confirms from the native side
  // that it was not called.
  EXPECT_EQ(Result(9), 0);
  EXPECT_EQ(vm().StackDepth(), 0);
}

}  // namespace
}  // namespace vmtest
