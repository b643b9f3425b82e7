// The "InputString" script library called through CALLHLL: every function reaches
// the main system's text-input object, found through the component registry and
// asked for again while binding fails.
#include "libs/input_string_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "tests/vm/instruction_fixture.h"
#include "tests/vm/library_functions.h"

namespace vmtest {
namespace {

using Calls = std::vector<std::string>;

constexpr char kInputStringLibraryDeclarations[] = R"(
.global string gs
.library InputString
.libfunc SetFont void (int, string, int)
.libfunc SetPos void (int, int)
.libfunc Begin void ()
.libfunc End void ()
.libfunc OpenIME void ()
.libfunc CloseIME void ()
.libfunc GetResultString string ()
.libfunc ClearResultString void ()
.libfunc Inputs bool ()
.libfunc Converts bool ()
)";

class FakeInputString final : public IInputString {
 public:
  void SetFont(int32_t size, const char* face, int32_t weight) override {
    calls.push_back("SetFont " + std::to_string(size) + " " + face + " " + std::to_string(weight));
  }
  void SetPosition(int32_t x, int32_t y) override {
    calls.push_back("SetPosition " + std::to_string(x) + " " + std::to_string(y));
  }
  void Begin() override { calls.push_back("Begin"); }
  void End() override { calls.push_back("End"); }
  void OpenIME() override { calls.push_back("OpenIME"); }
  void CloseIME() override { calls.push_back("CloseIME"); }
  const char* GetResult() override {
    calls.push_back("GetResult");
    return result.c_str();
  }
  void ClearResult() override { calls.push_back("ClearResult"); }
  bool IsComposing() const override {
    calls.push_back("IsComposing");
    return composing;
  }
  bool GetCandidateList() override {
    calls.push_back("GetCandidateList");
    return candidates;
  }

  mutable Calls calls;
  std::string result;
  bool composing = false;
  bool candidates = false;
};

// The main system of the component registry, as the library finds it.
class FakeRegistryMainSystem final : public IMainSystem {
 public:
  void* QueryInterface(const common::GUID* guid) override {
    if (guid == nullptr || *guid != common::kInputStringGuid) return nullptr;
    ++queries;
    return answers ? &input : nullptr;
  }

  FakeInputString input;
  bool answers = true;
  int queries = 0;
};

FakeRegistryMainSystem* g_registered = nullptr;
int g_finds = 0;

IMainSystem* FindRegistered() {
  ++g_finds;
  return g_registered;
}

class InputStringTest : public InstructionTest {
 protected:
  void SetUp() override {
    InstructionTest::SetUp();
    g_registered = &main_;
    g_finds = 0;
    ASSERT_TRUE(libs::CreateInputString(&FindRegistered));
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("InputString", libs::InputStringFunctionNames(),
                                             &libs::DispatchInputString));
  }
  void TearDown() override {
    libs::DestroyInputString();
    g_registered = nullptr;
    InstructionTest::TearDown();
  }

  // Calls all ten functions in one run: r0 = Inputs, r1 = Converts, r2 = (the
  // result string == expected), with gs "mark" beforehand.
  void RunAll(const std::string& expected) {
    const std::string body =
        "  PUSH 16\n" + Str("ＭＳ ゴシック") + "  PUSH 700\n  CALLHLL InputString SetFont\n" +
        "  PUSH -3\n  PUSH 40\n  CALLHLL InputString SetPos\n" +
        "  CALLHLL InputString Begin\n  CALLHLL InputString OpenIME\n" + ResultSlot(0) +
        "  CALLHLL InputString Inputs\n  ASSIGN\n  POP\n" + ResultSlot(1) +
        "  CALLHLL InputString Converts\n  ASSIGN\n  POP\n" + kRefString + Str("mark") +
        "  S_ASSIGN\n  S_POP\n" + kRefString +
        "  CALLHLL InputString GetResultString\n  S_ASSIGN\n  S_POP\n" + ResultSlot(2) +
        "  PUSH_GLOBALPAGE\n  PUSH global:gs\n  S_REF\n" + Str(expected) +
        "  S_EQ\n  ASSIGN\n  POP\n" +
        "  CALLHLL InputString ClearResultString\n  CALLHLL InputString CloseIME\n"
        "  CALLHLL InputString End\n";
    host_.shutdownRequested = false;
    WriteProgram(MainProgram(kInputStringLibraryDeclarations, body, 3));
    ASSERT_TRUE(StartVM(&binder_) && vm_->Run());
    EXPECT_TRUE(host_.shutdownRequested) << "the program did not reach its exit";
    EXPECT_EQ(Messages(), std::vector<std::string>{});
  }
  static std::string Str(const std::string& text) { return "  S_PUSH \"" + text + "\"\n"; }
  static constexpr char kRefString[] = "  PUSH_GLOBALPAGE\n  PUSH global:gs\n  REF\n";

  FakeRegistryMainSystem main_;
  libs::CLibraryBinder binder_;
};

TEST_F(InputStringTest, FunctionNamesInDispatcherOrder) {
  const libs::BuiltinLibrary* library = vmtest::ExpectLibraryFunctions(
      "InputString", {"SetFont", "SetPos", "Begin", "End", "OpenIME", "CloseIME", "GetResultString",
                      "ClearResultString", "Inputs", "Converts"});
  ASSERT_NE(library, nullptr);
}

TEST_F(InputStringTest, EveryFunctionReachesTheTextInputObject) {
  struct Case {
    bool composing;
    bool candidates;
    std::string result;  // UTF-8; "" is the result before any input
  };
  // Converts: candidates, or else a composition in progress (the platform never
  // hands out candidates).
  const Case kCases[] = {
      {true, false, "abあ"},
      {false, true, ""},
      {false, false, "x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.result);
    main_.input = FakeInputString();
    main_.input.composing = c.composing;
    main_.input.candidates = c.candidates;
    main_.input.result = Sjis(c.result);
    RunAll(c.result);
    EXPECT_EQ(Result(0), c.composing ? 1 : 0);
    EXPECT_EQ(Result(1), c.candidates || c.composing ? 1 : 0);
    EXPECT_EQ(Result(2), 1);
    Calls expected = {"SetFont 16 " + Sjis("ＭＳ ゴシック") + " 700",
                      "SetPosition -3 40",
                      "Begin",
                      "OpenIME",
                      "IsComposing",
                      "GetCandidateList"};
    if (!c.candidates) expected.push_back("IsComposing");
    expected.insert(expected.end(), {"GetResult", "ClearResult", "CloseIME", "End"});
    EXPECT_EQ(main_.input.calls, expected);
  }
  // Bound once: the registry and the main system were asked only on the first call.
  EXPECT_EQ(g_finds, 1);
  EXPECT_EQ(main_.queries, 1);
}

TEST_F(InputStringTest, FailedBindingAnswersFalseAndIsTriedAgain) {
  main_.input.composing = true;
  main_.input.candidates = true;
  main_.input.result = Sjis("ok");

  // No main system registered yet: asked for on each of the ten calls.
  g_registered = nullptr;
  RunAll("");
  EXPECT_EQ(Result(0), 0);
  EXPECT_EQ(Result(1), 0);
  EXPECT_EQ(g_finds, 10);

  // A main system without the object: found once and kept, the object asked for each time.
  g_registered = &main_;
  main_.answers = false;
  RunAll("");
  EXPECT_EQ(Result(0), 0);
  EXPECT_EQ(Result(1), 0);
  EXPECT_EQ(g_finds, 11);
  EXPECT_EQ(main_.queries, 10);
  EXPECT_EQ(main_.input.calls, Calls{});

  main_.answers = true;
  RunAll("ok");
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 1);
  EXPECT_EQ(Result(2), 1);
  EXPECT_EQ(main_.queries, 11);
  EXPECT_EQ(main_.input.calls.size(), 10u);

  // Unbound again (a reset): the result string keeps its last text.
  ASSERT_TRUE(libs::CreateInputString(nullptr));
  RunAll("ok");
  EXPECT_EQ(Result(2), 1);
  EXPECT_EQ(main_.input.calls.size(), 10u);
}

}  // namespace
}  // namespace vmtest
