// The input component's binding and the "UmboInputEngine" library, called through
// CALLHLL from assembled programs.
#include "app/input/input_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "app/components.h"
#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "tests/vm/library_functions.h"
#include "tests/vm/vm_host.h"

namespace {

// The main system's input faces, each recording what the engine asked of it.
class FakeInputSystem final : public IMainSystem,
                              public IInputDevice2,
                              public IMouseWheel,
                              public IMouseCursorPos,
                              public IHideMouseCursorByGame {
 public:
  // Reference counted like the real face, so the tests can read the count through AddRef and
  // Release and see whether the engine gave back what it took.
  class KeyState final : public common::CRefCounted<IKeyState> {
   public:
    bool IsKeyDown(int32_t key) override {
      // A key counts as held when its code is in `down`; a test lists key codes and mouse buttons
      // alike there, as in {0x41, 1}.
      return std::find(down.begin(), down.end(), key) != down.end();
    }
    std::vector<int32_t> down;
  };
  class Joystick final : public common::CRefCounted<IJoystick> {
   public:
    bool Capture() override {
      // Counted before the result is returned, so failed polls show up in the total as well.
      ++captures;
      return captureResult;
    }
    int32_t GetNumofDevice() override { return 2; }
    // One device and one button answer true, so a call that swapped or dropped its arguments would
    // read false.
    bool IsKeyDown(int32_t device, int32_t button) override { return device == 1 && button == 7; }
    // The value depends on the axis: device 1, axis 2 gives 0.25 * 2 = 0.5, which the tests
    // compare exactly because a float holds it without rounding.
    float GetAxis(int32_t device, int32_t axis) override { return device == 1 ? 0.25f * axis : 0; }
    int captures = 0;
    bool captureResult = true;
  };

  FakeInputSystem() {
    // The fixture holds one reference to each object from creation, and the destructor drops it.
    keyState = new KeyState();
    joystick = new Joystick();
  }
  ~FakeInputSystem() {
    keyState->Release();
    joystick->Release();
  }

  // Hands out a face by GUID. The faces built into this object are returned without counting,
  // while the key state and joystick gain a reference that the caller must release. Each pointer
  // is cast to its own interface before it becomes void*, because with multiple inheritance the
  // bases lie at different addresses and the caller casts straight back to the interface it asked
  // for.
  void* QueryInterface(const common::GUID* guid) override {
    const common::GUID& g = *guid;
    // Checked before any match, so a test can withhold a single face and leave the others
    // available.
    if (std::find(refused.begin(), refused.end(), g) != refused.end()) return nullptr;
    if (g == common::kInputDeviceGuid) return static_cast<IInputDevice2*>(this);
    if (g == common::kMouseWheelGuid) return static_cast<IMouseWheel*>(this);
    if (g == common::kMouseCursorPosGuid) return static_cast<IMouseCursorPos*>(this);
    if (g == common::kHideMouseCursorByGameGuid) return static_cast<IHideMouseCursorByGame*>(this);
    if (g == common::kKeyStateGuid) {
      keyState->AddRef();
      return static_cast<IKeyState*>(keyState);
    }
    if (g == common::kJoystickGuid) {
      joystick->AddRef();
      return static_cast<IJoystick*>(joystick);
    }
    return nullptr;
  }

  // IInputDevice2
  void ClearAll() override {}
  bool IsKeyDown(int32_t) override { return false; }
  bool GetCursorPos(int32_t* x, int32_t* y) override {
    // With the cursor out of view the outputs stay untouched and only the false result tells the
    // caller.
    if (x == nullptr || y == nullptr || !cursorInView) return false;
    *x = 320;
    *y = 240;
    return true;
  }
  bool SetCursorPos(int32_t, int32_t) override { return false; }
  void Clear(int32_t) override {}
  // IMouseWheel
  void ClearCount() override { forward = backward = 0; }
  int32_t GetForwardCount() override { return forward; }
  int32_t GetBackwardCount() override { return backward; }
  // IMouseCursorPos
  bool MoveTo(int32_t x, int32_t y) override {
    movedTo = {x, y};
    return true;
  }
  // IHideMouseCursorByGame
  void SetHide(bool hide) override { hidden = hide; }
  bool IsHide() override { return hidden; }

  // Read on each query, so a test must fill it before the engine binds for it to have an effect.
  std::vector<common::GUID> refused;
  KeyState* keyState;
  Joystick* joystick;
  bool cursorInView = true;
  // Two different, nonzero counts: swapped outputs or a clear that did nothing would both be
  // noticed.
  int32_t forward = 3, backward = 4;
  std::vector<int32_t> movedTo;
  bool hidden = false;
};

// Assembler text placed in each program by Run. The globals gx and gy are the targets for the `ref
// int` arguments, and the .libfunc lines give the signatures the calls are made with.
constexpr char kInputEngineDeclarations[] = R"(
.global int gx
.global int gy
.library UmboInputEngine
.libfunc Mouse_GetPos bool (ref int, ref int)
.libfunc Mouse_MovePosImmediately bool (int, int)
.libfunc Mouse_HideCursorByGame bool (bool)
.libfunc Mouse_IsHideCursorByGame bool ()
.libfunc Mouse_HideByStepMessage void ()
.libfunc MouseWheel_ClearCount void ()
.libfunc MouseWheel_GetCount void (ref int, ref int)
.libfunc Key_IsDown bool (int)
.libfunc Joystick_ClearCaptureFlag void ()
.libfunc Joystick_GetNumofDevice int ()
.libfunc Joystick_IsKeyDown bool (int, int)
.libfunc Joystick_GetAxis float (int, int)
)";

// Puts a fake main system in the component registry and runs small assembled programs against the
// engine. The tests change `input_` after SetUp and still see the effect, because the faces are
// fetched later, when a function needs them.
class InputEngineTest : public vmtest::VMHostTest {
 protected:
  void SetUp() override {
    VMHostTest::SetUp();
    // The registry must exist before the main system can be registered in it.
    ASSERT_TRUE(trov0::CreateComponentRegistry());
    ASSERT_TRUE(
        trov0::RegisterComponent(common::kMainSystemGuid, static_cast<IMainSystem*>(&input_)));
    ASSERT_TRUE(umbo::CreateUmboInputEngine());
    ASSERT_TRUE(libs::RegisterBuiltinLibrary(
        "UmboInputEngine", umbo::UmboInputEngineFunctionNames(), &umbo::DispatchUmboInputEngine));
  }
  void TearDown() override {
    // The engine goes first, while the registry is still there; `input_` is a member and outlives
    // both. Tests that already destroyed the engine come through here too, so a second call has to
    // be harmless.
    umbo::DestroyUmboInputEngine();
    trov0::DestroyAllComponents();
    VMHostTest::TearDown();
  }

  // Runs `body` with the library bound; each `Result(k)` is the k-th value the body
  // stored.
  void Run(const std::string& body, int results) {
    std::string text = ".main main\n";
    // Declares r0 up to r<results - 1>, so `results` must be one more than the highest k the body
    // stores to.
    for (int i = 0; i < results; ++i) text += ".global int r" + std::to_string(i) + "\n";
    // The exit call ends the program and sets the shutdown flag checked below; a body that stopped
    // early would leave it unset.
    text += std::string(kInputEngineDeclarations) + "\n.func main void\n" + body +
            "\n  PUSH 0\n  CALLSYS system.Exit\n  RETURN\n";
    WriteProgram(text);
    trov3vm::CreateVMInstance(nullptr, &binder_);
    vm_ = static_cast<trov3vm::CTolvaVM*>(trov3vm::g_vm);
    // A fatal assertion in a helper leaves only the helper, so the test goes on and its Result
    // checks then fail as well.
    ASSERT_TRUE(vm_->Init(&host_, &host_) && vm_->Run());
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_TRUE(host_.shutdownRequested) << "the program did not reach its exit";
  }
  // Stores the call's result into r<k>.
  static std::string Store(int k, const std::string& call) {
    // The target's page and index are pushed before the call, so that they lie beneath its result
    // when ASSIGN runs. The final POP drops the value ASSIGN leaves, keeping the stack level
    // between statements.
    return "  PUSH_GLOBALPAGE\n  PUSH global:r" + std::to_string(k) + "\n" + call +
           "  ASSIGN\n  POP\n";
  }
  static std::string Call(const std::string& function, const std::string& pushes = "") {
    return pushes + "  CALLHLL UmboInputEngine " + function + "\n";
  }
  // A `ref int` argument takes two stack entries, page and index, so the two references make four
  // pushes.
  static constexpr char kRefs[] =
      "  PUSH_GLOBALPAGE\n  PUSH global:gx\n  PUSH_GLOBALPAGE\n  PUSH global:gy\n";
  // A global that can't be read gives -999, a value no test expects, so it can't pass for a real 0
  // or 1.
  int32_t Result(int k) { return GlobalInt("r" + std::to_string(k)).value_or(-999); }
  int32_t Global(const char* name) { return GlobalInt(name).value_or(-999); }

  FakeInputSystem input_;
  libs::CLibraryBinder binder_;
};

// The order matters because the name table and the dispatcher have to agree on each function's
// position; a name moved in one alone would call the wrong function.
TEST_F(InputEngineTest, FunctionNamesInDispatcherOrder) {
  const libs::BuiltinLibrary* library = vmtest::ExpectLibraryFunctions(
      "UmboInputEngine",
      {"Mouse_GetPos", "Mouse_MovePosImmediately", "Mouse_HideCursorByGame",
       "Mouse_IsHideCursorByGame", "Mouse_HideByStepMessage", "MouseWheel_ClearCount",
       "MouseWheel_GetCount", "Key_IsDown", "Joystick_ClearCaptureFlag", "Joystick_GetNumofDevice",
       "Joystick_IsKeyDown", "Joystick_GetAxis"});
  ASSERT_NE(library, nullptr);
}

TEST_F(InputEngineTest, MouseAndWheelThroughTheMainSystem) {
  // 0x41 is the 65 pushed below; 66 is left out to give a false answer, and 1 is a mouse button,
  // which counts here because the cursor is in view.
  input_.keyState->down = {0x41, 1};
  const std::string body =
      Store(0, Call("Mouse_GetPos", kRefs)) +
      Store(1, Call("Mouse_MovePosImmediately", "  PUSH 5\n  PUSH 6\n")) +
      Store(2, Call("Mouse_HideCursorByGame", "  PUSH 1\n")) +
      Store(3, Call("Mouse_IsHideCursorByGame")) + Store(4, Call("Key_IsDown", "  PUSH 65\n")) +
      Store(5, Call("Key_IsDown", "  PUSH 66\n")) + Store(6, Call("Key_IsDown", "  PUSH 1\n")) +
      Call("MouseWheel_GetCount", kRefs);
  Run(body, 7);
  EXPECT_EQ(Result(0), 1);
  // Mouse_GetPos had written 320 and 240 to the same globals.
  EXPECT_EQ(Global("gx"), 3);  // the wheel counts came last
  EXPECT_EQ(Global("gy"), 4);
  EXPECT_EQ(Result(1), 1);
  EXPECT_EQ(input_.movedTo, (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(Result(2), 1);
  EXPECT_TRUE(input_.hidden);
  EXPECT_EQ(Result(3), 1);
  EXPECT_EQ(Result(4), 1);
  EXPECT_EQ(Result(5), 0);
  EXPECT_EQ(Result(6), 1);
}

// Buttons 1, 2 and 4 are held but read as up while the cursor position can't be had; key 65 is not
// tied to the cursor and still reads as down.
TEST_F(InputEngineTest, MouseButtonsCountOnlyInsideTheView) {
  input_.keyState->down = {1, 2, 4, 0x41};
  input_.cursorInView = false;
  Run(Store(0, Call("Key_IsDown", "  PUSH 1\n")) + Store(1, Call("Key_IsDown", "  PUSH 2\n")) +
          Store(2, Call("Key_IsDown", "  PUSH 4\n")) + Store(3, Call("Key_IsDown", "  PUSH 65\n")) +
          Call("MouseWheel_ClearCount") + Call("MouseWheel_GetCount", kRefs),
      4);
  EXPECT_EQ(Result(0), 0);
  EXPECT_EQ(Result(1), 0);
  EXPECT_EQ(Result(2), 0);
  EXPECT_EQ(Result(3), 1);
  EXPECT_EQ(Global("gx"), 0);
  EXPECT_EQ(Global("gy"), 0);
}

TEST_F(InputEngineTest, OneJoystickPollPerClearedFlag) {
  // These results are not stored, so each needs its own POP to keep the stack level.
  const std::string queries = Call("Joystick_IsKeyDown", "  PUSH 1\n  PUSH 7\n") + "  POP\n" +
                              Call("Joystick_GetAxis", "  PUSH 1\n  PUSH 2\n") + "  POP\n";
  Run(Store(0, Call("Joystick_GetNumofDevice")) +
          Store(1, Call("Joystick_IsKeyDown", "  PUSH 1\n  PUSH 7\n")) +
          Store(2, Call("Joystick_GetAxis", "  PUSH 1\n  PUSH 2\n")) + queries +
          Call("Joystick_ClearCaptureFlag") + queries + queries,
      3);
  EXPECT_EQ(Result(0), 2);
  EXPECT_EQ(Result(1), 1);
  EXPECT_EQ(Result(2), std::bit_cast<int32_t>(0.5f));
  // Eight state queries run, four on each side of the clear. The first of each group polls and the
  // other three reuse that poll, giving 2 captures.
  EXPECT_EQ(input_.joystick->captures, 2);
}

TEST_F(InputEngineTest, FailedPollAnswersFalseAndPollsAgain) {
  input_.joystick->captureResult = false;
  Run(Store(0, Call("Joystick_IsKeyDown", "  PUSH 1\n  PUSH 7\n")) +
          Store(1, Call("Joystick_GetAxis", "  PUSH 1\n  PUSH 2\n")),
      2);
  EXPECT_EQ(Result(0), 0);
  // The bits of 0.0f are all zero, so the failed axis read equals integer 0.
  EXPECT_EQ(Result(1), 0);
  // A failed poll does not set the flag, so the second query polls again.
  EXPECT_EQ(input_.joystick->captures, 2);
}

// Without a required face every function answers false, 0 or 0.0 and the binding is
// tried again; an optional face missing fails only its own functions.
struct MissingCase {
  // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  common::GUID refused;
  // True for a face the binding can't do without, in which case all the functions fail.
  bool bindFails;
};

class InputEngineMissingTest : public InputEngineTest,
                               public ::testing::WithParamInterface<MissingCase> {};

TEST_P(InputEngineMissingTest, AnswersNothing) {
  input_.refused = {GetParam().refused};
  input_.keyState->down = {0x41};
  const std::string body = Store(0, Call("Mouse_GetPos", kRefs)) +
                           Store(1, Call("Mouse_MovePosImmediately", "  PUSH 5\n  PUSH 6\n")) +
                           Store(2, Call("Mouse_HideCursorByGame", "  PUSH 1\n")) +
                           Store(3, Call("Mouse_IsHideCursorByGame")) +
                           Store(4, Call("Key_IsDown", "  PUSH 65\n")) +
                           Store(5, Call("Joystick_GetNumofDevice")) +
                           Store(6, Call("Joystick_IsKeyDown", "  PUSH 1\n  PUSH 7\n")) +
                           Store(7, Call("Joystick_GetAxis", "  PUSH 1\n  PUSH 2\n")) +
                           Call("MouseWheel_GetCount", kRefs);
  Run(body, 8);
  const bool all = GetParam().bindFails;
  const common::GUID& g = GetParam().refused;
  EXPECT_EQ(Result(0), all ? 0 : 1);
  // The condition groups as (all || g == ...) ? 0 : 1, since || binds tighter than the conditional
  // operator.
  EXPECT_EQ(Result(1), all || g == common::kMouseCursorPosGuid ? 0 : 1);
  EXPECT_EQ(Result(2), all || g == common::kHideMouseCursorByGameGuid ? 0 : 1);
  EXPECT_EQ(Result(3), all || g == common::kHideMouseCursorByGameGuid ? 0 : 1);
  EXPECT_EQ(Result(4), all ? 0 : 1);
  EXPECT_EQ(Result(5), all || g == common::kJoystickGuid ? 0 : 2);
  EXPECT_EQ(Result(6), all || g == common::kJoystickGuid ? 0 : 1);
  EXPECT_EQ(Result(7), all || g == common::kJoystickGuid ? 0 : std::bit_cast<int32_t>(0.5f));
  // Mouse_GetPos leaves 320 in gx when the binding works, so 0 in the wheel case shows that the
  // failing call writes zero to its outputs.
  EXPECT_EQ(Global("gx"), all || g == common::kMouseWheelGuid ? 0 : 3);
  // A failed binding keeps no reference, however often it is tried.
  umbo::DestroyUmboInputEngine();
  // AddRef returns the new count, so 2 means the fixture's reference was the only one left; the
  // Release after it restores the count for the destructor.
  EXPECT_EQ(input_.keyState->AddRef(), 2);
  EXPECT_EQ(input_.keyState->Release(), 1);
  EXPECT_EQ(input_.joystick->AddRef(), 2);
  EXPECT_EQ(input_.joystick->Release(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputEngineMissingTest,
    ::testing::Values(MissingCase{"InputDevice", common::kInputDeviceGuid, true},
                      MissingCase{"KeyState", common::kKeyStateGuid, true},
                      MissingCase{"Joystick", common::kJoystickGuid, false},
                      MissingCase{"Wheel", common::kMouseWheelGuid, false},
                      MissingCase{"CursorPos", common::kMouseCursorPosGuid, false},
                      MissingCase{"HideByGame", common::kHideMouseCursorByGameGuid, false}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

TEST_F(InputEngineTest, StepMessageHidingNeedsNoBinding) {
  // Withholding a required face makes the binding fail, yet the cursor must still hide, since this
  // function works on the engine's own cursor object.
  input_.refused = {common::kInputDeviceGuid};
  umbo::CMouseCursor* cursor = umbo::g_inputEngine->GetMouseCursor();
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(umbo::g_inputEngine->GetMouseCursor(), cursor);
  host_.time = 5000;
  cursor->SetTimer(&host_);
  ASSERT_TRUE(cursor->SetConfig(umbo::CMouseCursor::kHideOnStepMessage, 1));
  Run(Call("Mouse_HideByStepMessage"), 0);
  EXPECT_FALSE(cursor->IsShown());
  // Undoes the hiding, so the test ends with the cursor shown.
  cursor->EnsureShown();
}

TEST_F(InputEngineTest, WithoutTheComponentEveryFunctionAnswersNothing) {
  // The library stays registered without its engine, so each function has to cope with a missing
  // one. The two void calls are checked by Run, which expects no messages and a normal exit.
  umbo::DestroyUmboInputEngine();
  Run(Store(0, Call("Mouse_GetPos", kRefs)) + Store(1, Call("Joystick_GetNumofDevice")) +
          Call("Mouse_HideByStepMessage") + Call("Joystick_ClearCaptureFlag"),
      2);
  EXPECT_EQ(Result(0), 0);
  EXPECT_EQ(Result(1), 0);
}

TEST_F(InputEngineTest, BindingNeedsTheRegisteredMainSystem) {
  trov0::DestroyAllComponents();
  // The engine outlives the registry here; the failed attempt leaves it usable, and the same
  // object binds once the main system is registered again.
  EXPECT_FALSE(umbo::g_inputEngine->Bind());
  ASSERT_TRUE(trov0::CreateComponentRegistry());
  ASSERT_TRUE(
      trov0::RegisterComponent(common::kMainSystemGuid, static_cast<IMainSystem*>(&input_)));
  EXPECT_TRUE(umbo::g_inputEngine->Bind());
  EXPECT_EQ(umbo::g_inputEngine->InputDevice(), static_cast<IInputDevice*>(&input_));
  umbo::g_inputEngine->Clear();
  EXPECT_EQ(umbo::g_inputEngine->KeyState(), nullptr);
  // Clear gave back the reference taken by Bind, leaving one, so this AddRef makes two; the next
  // line undoes it.
  EXPECT_EQ(input_.keyState->AddRef(), 2);
  input_.keyState->Release();
}

}  // namespace
