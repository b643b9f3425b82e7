// The "PirraSoundEngine" functions called through CALLHLL from an assembled
// program on the real VM, bound by name by the real binder.
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "sound/sound_engine_library.h"
#include "tests/sound/sound_engine_fixture.h"
#include "tests/vm/instruction_fixture.h"

namespace soundtest {
namespace {

// Declared out of dispatch order: each call reaches its function by name.
constexpr char kSoundEngineProgramDeclarations[] = R"(
.library PirraSoundEngine
.libfunc GetBackVoiceGroup int ()
.libfunc GetGimicSEGroup int ()
.libfunc GetVoiceGroup int ()
.libfunc GetSEGroup int ()
.libfunc GetBGMGroup int ()
.libfunc GetMasterGroup int ()
.libfunc SetGlobalFocus void (bool)
.libfunc Music_IsExist bool (int)
.libfunc Music_Prepare bool (int, int)
.libfunc Music_Unprepare bool (int)
.libfunc Music_Play bool (int)
.libfunc Music_Stop bool (int)
.libfunc Music_IsPlay bool (int)
.libfunc Music_SetLoopCount bool (int, int)
.libfunc Music_GetLoopCount int (int)
.libfunc Music_Pause bool (int)
.libfunc Music_Restart bool (int)
.libfunc Music_IsPause bool (int)
.libfunc Music_Fade bool (int, int, int, bool)
.libfunc Music_StopFade bool (int)
.libfunc Music_IsFade bool (int)
.libfunc Music_GetPos int (int)
.libfunc Music_GetLength int (int)
.libfunc Music_Seek bool (int, int)
.libfunc Music_MillisecondsToSamples int (int, int)
.libfunc Sound_IsExist bool (int)
.libfunc Sound_Prepare bool (int, int)
.libfunc Sound_Unprepare bool (int)
.libfunc Sound_Play bool (int)
.libfunc Sound_Stop bool (int)
.libfunc Sound_IsPlay bool (int)
.libfunc Sound_Fade bool (int, int, int, bool)
.libfunc Sound_StopFade bool (int)
.libfunc Sound_IsFade bool (int)
.libfunc Sound_GetTimeLength int (int)
.libfunc Sound_GetGroupNum int (int)
.libfunc Sound_GetGroupNumFromDataNum int (int)
.libfunc Sound_PrepareFromFile bool (int, string)
.libfunc Sound_GetDataLength int (int)
)";

// Swaps the registered "PirraSoundEngine" entry for the one under test while a test runs. The
// registry outlives a single test, so TearDown has to put the former entry back or later tests in
// the same process would bind to this one.
class SoundProgramTest : public vmtest::InstructionTest {
 protected:
  void SetUp() override {
    InstructionTest::SetUp();
    const libs::BuiltinLibrary* library = libs::FindBuiltinLibrary("PirraSoundEngine");
    ASSERT_NE(library, nullptr);
    // Read before the registration below replaces them, since they are the only way back to the
    // former entry.
    savedNames_ = library->functionNames;
    savedDispatcher_ = library->dispatcher;
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("PirraSoundEngine",
                                             pirra::PirraSoundEngineFunctionNames(),
                                             &pirra::DispatchPirraSoundEngine));
    // Started only after the registration has succeeded; TearDown undoes the two in reverse,
    // stopping the world first and then restoring the entry.
    world_.Start(game_);
  }
  void TearDown() override {
    world_.Stop();
    libs::RegisterBuiltinLibrary("PirraSoundEngine", savedNames_, savedDispatcher_);
    InstructionTest::TearDown();
  }

  // One argument is one PUSH line, so joining several I() strings with + pushes them in the order
  // in which the function declares its parameters.
  static std::string I(int32_t value) { return "  PUSH " + std::to_string(value) + "\n"; }
  // Emits the library and function by name; arguments must already be on the stack.
  static std::string Call(const std::string& function) {
    return "  CALLHLL PirraSoundEngine " + function + "\n";
  }

  EngineWorld world_;
  // A view of the name array, not a copy: the array itself must stay alive until TearDown
  // registers it again.
  std::span<const char* const> savedNames_;
  trov3vm::HLLDispatchFunction savedDispatcher_ = nullptr;
  // StartVM receives its address, so it belongs to the fixture and not to the test body, and is
  // still there during TearDown.
  libs::CLibraryBinder binder_;
};

// Turns the table into one assembled program, runs it once, and compares afterwards. Step k stores
// its return value in result slot k, so a mismatch is reported with the function's name although
// the calls happened inside the VM.
TEST_F(SoundProgramTest, EveryFunctionFromAScript) {
  // 2205 frames at 44100 Hz are 50 ms of sound; the block serves as the one file that
  // Sound_PrepareFromFile accepts, beside an empty one and a missing one.
  const Bytes wave = Wave(Format{}, Ramp16(2205));
  game_.Write("se.wav", std::string(wave.begin(), wave.end()));
  game_.Write("empty.wav", "");
  // The order of the rows matters, because they share one engine. Sound 5 is first refused with
  // data 99, then prepared with data 2, and only then queried, played, faded, stopped and
  // unprepared. The fade is given 100000 as its time so that it is still running when Sound_IsFade
  // asks. For the conversion rows, 1500 ms at 44100 Hz gives 1500 * 44100 / 1000 = 66150, and a
  // negative time keeps its sign.
  const struct {
    std::string function;
    std::string args;
    // A bool result is compared as an integer too, 1 for true and 0 for false.
    int32_t expected;
  } kSteps[] = {
      {"Music_MillisecondsToSamples", I(1500) + I(44100), 66150},
      {"Music_MillisecondsToSamples", I(-1000) + I(44100), -44100},
      {"Music_IsExist", I(1), 1},
      {"Music_IsExist", I(2), 0},
      {"Music_Play", I(3), 0},  // before any prepare of 3
      {"Music_Stop", I(3), 0},
      {"Music_IsPlay", I(3), 0},
      {"Music_GetLoopCount", I(3), 0},
      {"Music_Pause", I(3), 0},
      {"Music_Restart", I(3), 0},
      {"Music_IsPause", I(3), 0},
      {"Music_Fade", I(3) + I(0) + I(50) + I(1), 0},
      {"Music_StopFade", I(3), 0},
      {"Music_IsFade", I(3), 0},
      {"Music_GetPos", I(3), 0},
      {"Music_GetLength", I(3), 0},
      {"Music_Seek", I(3) + I(10), 0},
      {"Music_Unprepare", I(3), 0},
      {"Music_Prepare", I(3) + I(99), 0},
      {"Music_SetLoopCount", I(8) + I(3), 1},
      {"Sound_IsExist", I(2), 1},
      {"Sound_IsExist", I(3), 0},
      {"Sound_Prepare", I(5) + I(99), 0},
      {"Sound_Prepare", I(5) + I(2), 1},
      {"Sound_GetGroupNum", I(5), 4},
      {"Sound_GetGroupNumFromDataNum", I(30), 2},
      {"Sound_GetDataLength", I(1), 100},
      {"Sound_GetTimeLength", I(5), 100},
      {"Sound_Play", I(5), 1},
      {"Sound_IsPlay", I(5), 1},
      {"Sound_Fade", I(5) + I(100000) + I(0) + I(0), 1},
      {"Sound_IsFade", I(5), 1},
      {"Sound_StopFade", I(5), 1},
      {"Sound_Stop", I(5), 1},
      {"Sound_Unprepare", I(5), 1},
      {"Sound_PrepareFromFile", I(4) + PushText("missing.wav"), 0},
      {"Sound_PrepareFromFile", I(4) + PushText("empty.wav"), 0},
      {"Sound_PrepareFromFile", I(4) + PushText("se.wav"), 1},
      {"GetMasterGroup", "", 0},
      {"GetBGMGroup", "", 1},
      {"GetSEGroup", "", 2},
      {"GetVoiceGroup", "", 3},
      {"GetGimicSEGroup", "", 4},
      {"GetBackVoiceGroup", "", 5},
  };
  // This call returns void, so there is no value to assign and it cannot be a row of the table. It
  // passes 0, and the last expectation of the test checks its effect on the engine.
  std::string body = I(0) + Call("SetGlobalFocus");
  int k = 0;
  // The destination slot goes onto the stack before the arguments, so that after the call it lies
  // beneath the returned value, where ASSIGN needs it. The POP clears what ASSIGN leaves, which
  // keeps the stack level from one step to the next.
  for (const auto& s : kSteps)
    body += ResultSlot(k++) + s.args + Call(s.function) + "  ASSIGN\n  POP\n";
  // After the loop k equals the number of steps, which is the number of result slots the program
  // needs.
  WriteProgram(MainProgram(kSoundEngineProgramDeclarations, body, k));
  // The wave files and the program were written after the world had started, so path lookups
  // remembered from before must not be used to find them.
  platform::Paths().InvalidateAll();
  ASSERT_TRUE(StartVM(&binder_));
  ASSERT_TRUE(vm_->Run());
  // The refused calls, such as playing number 3 before any prepare, have to return 0 quietly: a
  // single message would fail here.
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  EXPECT_TRUE(host_.shutdownRequested);
  // Counted again from 0 so that each row reads the slot it was given when the program was built.
  k = 0;
  for (const auto& s : kSteps) EXPECT_EQ(Result(k++), s.expected) << s.function;
  EXPECT_FALSE(pirra::GetPirraSoundEngine()->GetGlobalFocus());
}

}  // namespace
}  // namespace soundtest
