// The script profiler: timing on the virtual clock, and its report lines.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/window/window.h"
#include "platform/window/window_events.h"
#include "tests/vm/vm_host.h"
#include "vm/exec/profiler.h"
#include "vm/program/script_program.h"

namespace {

using trov3vm::ScriptProfiler;
using vmtest::Sjis;

// The virtual clock for one test; the process clock comes back afterwards.
class ClockGuard {
 public:
  // Members are initialised before this body runs, so the clock already stands at 1000 when its
  // address is handed over.
  ClockGuard() { platform::SetClock(&clock); }
  // This body runs before the member is destroyed, so the platform lets go of the pointer while
  // the clock still exists.
  ~ClockGuard() { platform::SetClock(nullptr); }
  // The platform holds the address of this object's own member. A copy would carry a second clock,
  // and its destructor would bring the process clock back while the first guard is still in use.
  ClockGuard(const ClockGuard&) = delete;
  ClockGuard& operator=(const ClockGuard&) = delete;
  platform::VirtualClock clock{1000};
};

// Fills the caller's program and returns the same reference, so the call can stand inside
// Prepare(). The tests address the entries by position: function 0 is main, function 1 is 描画, and
// library 0 holds Max as 0 and Min as 1.
trov3vm::CScriptProgram& TwoFunctionsOneLibrary(trov3vm::CScriptProgram& program) {
  program.functions.resize(2);
  program.functions[0].name = "main";
  program.functions[1].name = Sjis("描画");
  program.libraries.resize(1);
  program.libraries[0].name = "Math";
  program.libraries[0].functions.resize(2);
  program.libraries[0].functions[0].name = "Max";
  program.libraries[0].functions[1].name = "Min";
  return program;
}

// Builds one expected entry line. The columns must match the report to the character, so widths
// are fixed at 12, 3 and 12. perCall is in microseconds while ms is in milliseconds: 120 ms over 3
// calls is 40000. The unit is converted to Shift-JIS separately and joined on after the numbers
// are formatted.
std::string Line(long long ms, long long share, long long perCall, const std::string& name) {
  char text[200];
  std::snprintf(text, sizeof text, "%12lld ms | %3lld%% | %12lld ", ms, share, perCall);
  return text + Sjis("μs/回") + " | " + name + "\n";
}

TEST(ScriptProfiler, PrepareNamesEveryEntry) {
  trov3vm::CScriptProgram program;
  ScriptProfiler profiler;
  ASSERT_TRUE(profiler.Prepare(TwoFunctionsOneLibrary(program)));
  ASSERT_EQ(profiler.Functions().size(), 2u);
  EXPECT_EQ(profiler.Functions()[1].name, Sjis("描画"));
  ASSERT_EQ(profiler.Libraries().size(), 1u);
  ASSERT_EQ(profiler.Libraries()[0].size(), 2u);
  // A library entry's name joins the library and its function with a dot, which is the form the
  // report prints.
  EXPECT_EQ(profiler.Libraries()[0][1].name, "Math.Min");
  EXPECT_FALSE(profiler.IsOn());
}

// Both activations of function 1 are open at once, so an entry needs one start per activation and
// not a single start time. The inner 5 ms also lie inside the outer 17, so the total is 22
// although only 17 ms passed on the clock.
TEST(ScriptProfiler, RecursionAddsEachActivationsOwnSpan) {
  ClockGuard time;
  trov3vm::CScriptProgram program;
  ScriptProfiler profiler;
  profiler.Prepare(TwoFunctionsOneLibrary(program));
  profiler.SwitchOn();
  profiler.BeginFunction(1);
  time.clock.Advance(10);
  profiler.BeginFunction(1);
  time.clock.Advance(5);
  profiler.EndFunction(1);  // inner: 5
  time.clock.Advance(2);
  profiler.EndFunction(1);  // outer: 17
  EXPECT_EQ(profiler.Functions()[1].count, 2);
  EXPECT_EQ(profiler.Functions()[1].total, 22u);
  // Each end used up one start; a leftover would be paired with some later, unrelated end.
  EXPECT_TRUE(profiler.Functions()[1].starts.empty());
}

// Function 0 ends without a recorded start, as happens when it was entered before measuring began.
// Neither the count nor the total may move, even though 40 ms have passed since the switch.
TEST(ScriptProfiler, AnActivationFromBeforeSwitchOnAddsNothing) {
  ClockGuard time;
  trov3vm::CScriptProgram program;
  ScriptProfiler profiler;
  profiler.Prepare(TwoFunctionsOneLibrary(program));
  profiler.SwitchOn();
  time.clock.Advance(40);
  profiler.EndFunction(0);
  EXPECT_EQ(profiler.Functions()[0].count, 0);
  EXPECT_EQ(profiler.Functions()[0].total, 0u);
}

TEST(ScriptProfiler, NumbersWithoutAnEntryAreIgnored) {
  trov3vm::CScriptProgram program;
  ScriptProfiler profiler;
  profiler.Prepare(TwoFunctionsOneLibrary(program));
  profiler.SwitchOn();
  // With two functions, 2 is the first number past the end; -1 and 1 << 30 lie far outside on
  // either side. The library calls take n once in the second place and once in the first, so both
  // of their numbers are tried out of range. The calls only have to return.
  for (int32_t n : {-1, 2, 1 << 30}) {
    profiler.BeginFunction(n);
    profiler.EndFunction(n);
    profiler.BeginLibrary(0, n);
    profiler.EndLibrary(n, 0);
  }
  ScriptProfiler empty;  // never prepared: outside debug mode
  empty.SwitchOn();
  empty.BeginFunction(0);
  empty.BeginLibrary(0, 0);
  // Without entries the report still has its title and its total time.
  EXPECT_EQ(empty.ReportLines().size(), 2u);
}

// FollowSwitch is given the wanted state again and again and acts only when it differs from the
// current one. The two calls begun here are deliberately left open, to show what a new measurement
// does with them.
TEST(ScriptProfiler, SwitchingOnAgainStartsAfresh) {
  ClockGuard time;
  trov3vm::CScriptProgram program;
  ScriptProfiler profiler;
  profiler.Prepare(TwoFunctionsOneLibrary(program));
  profiler.FollowSwitch(true);
  profiler.BeginFunction(1);
  profiler.BeginLibrary(0, 0);
  time.clock.Advance(3);
  profiler.FollowSwitch(true);  // still on: nothing changes
  // The count goes up at the begin, so a call that has not ended is already counted. Had the
  // repeated switch restarted the measurement, this would be 0.
  EXPECT_EQ(profiler.Functions()[1].count, 1);
  std::vector<std::string> logged;
  common::SetLogViewerSink([&](std::string_view text) { logged.emplace_back(text); });
  profiler.FollowSwitch(false);
  profiler.FollowSwitch(false);  // already off: no second report
  common::SetLogViewerSink(nullptr);
  // The title, the total, and one line each for 描画 and Math.Max, which were begun but not ended. A
  // second report would have doubled the number.
  EXPECT_EQ(logged.size(), 4u);
  profiler.FollowSwitch(true);
  EXPECT_EQ(profiler.Functions()[1].count, 0);
  // The old open starts must go as well as the counts, or an end in the new measurement would be
  // matched with a start from the old one.
  EXPECT_TRUE(profiler.Functions()[1].starts.empty());
  EXPECT_TRUE(profiler.Libraries()[0][0].starts.empty());
}

TEST(ScriptProfiler, ReportLines) {
  struct Case {
    const char* name;
    uint64_t measured;  // ms between switch-on and switch-off
    std::vector<std::string> expected;
  };
  const std::string title = Sjis("総時間リスト\n");
  const auto total = [](int ms) { return Sjis("総時間 = ") + std::to_string(ms) + " ms\n\n"; };
  // Both cases make the same calls and differ only in the measured span. Over 200 ms the shares
  // are 120/200 = 60% and 50/200 = 25%. Over 0 ms there is nothing to divide by, so the shares are
  // 0 while the times and averages stay. Functions and library functions are sorted together by
  // time.
  const Case cases[] = {
      {"longest first, uncalled left out",
       200,
       {title, total(200), Line(120, 60, 40000, Sjis("描画")), Line(50, 25, 25000, "Math.Max"),
        Line(0, 0, 0, "main")}},
      {"same millisecond: shares 0",
       0,
       {title, total(0), Line(120, 0, 40000, Sjis("描画")), Line(50, 0, 25000, "Math.Max"),
        Line(0, 0, 0, "main")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockGuard time;
    trov3vm::CScriptProgram program;
    ScriptProfiler profiler;
    profiler.Prepare(TwoFunctionsOneLibrary(program));
    profiler.SwitchOn();
    // 描画: 3 calls, 120 ms; Math.Max: 2 calls, 50 ms; main: 1 call, 0 ms; Math.Min: none.
    for (uint64_t span : {40, 40, 40}) {
      profiler.BeginFunction(1);
      time.clock.Advance(span);
      profiler.EndFunction(1);
    }
    for (uint64_t span : {20, 30}) {
      profiler.BeginLibrary(0, 0);
      time.clock.Advance(span);
      profiler.EndLibrary(0, 0);
    }
    // Begin and end fall on the same millisecond: main has one call and no time, so it keeps a
    // line of zeros, while the uncalled Math.Min gets none.
    profiler.BeginFunction(0);
    profiler.EndFunction(0);
    // The measured span is set apart from the entries' own times.
    time.clock.Set(1000 + c.measured);
    std::vector<std::string> logged;
    common::SetLogViewerSink([&](std::string_view text) { logged.emplace_back(text); });
    // The entries alone took the clock to 1170. It now reads 1200 or 1000, and the switch-on was
    // at 1000, so the span is 200 or 0.
    profiler.SwitchOff();
    common::SetLogViewerSink(nullptr);
    EXPECT_FALSE(profiler.IsOn());
    EXPECT_EQ(logged, c.expected);
  }
}

// ---- On the VM ----

class RecordingTrace final : public IVMTraceCallback {
 public:
  bool OnTrace(int32_t offset) override {
    // Calling an empty std::function throws, so a trace without a hook just returns true.
    if (hook) hook(offset);
    return true;
  }
  std::function<void(int32_t)> hook;
};

using ProfilerVMTest = vmtest::VMHostTest;

// Instructions here take 6 bytes, POP and RETURN 2, so main fills offsets 0 to 33 and work starts
// at 34. The offsets 8 and 20 therefore belong to main alone: the first is reached before the
// first CALLFUNC, the second after the second one has returned.
TEST_F(ProfilerVMTest, TimesScriptCallsBetweenSwitchOnAndOff) {
  ClockGuard time;
  // main: PUSH 0, POP (switch on at 8), CALLFUNC work x2 (switch off at 20), exit.
  WriteProgram(R"(
.main main
.keyc 9
.func main void
    PUSH 0
    POP
    CALLFUNC work
    CALLFUNC work
    PUSH 0
    CALLSYS system.Exit
    RETURN
.func work void
    PUSH 30
    CALLSYS system.Sleep
    RETURN
)",
               9);
  game_.Write("Break.Inf", "");
  ASSERT_TRUE(StartVM());
  ASSERT_TRUE(vm().IsDebugMode());
  ASSERT_EQ(vm().Profiler().Functions().size(), 2u);

  RecordingTrace trace;
  trace.hook = [&](int32_t offset) {
    if (offset == 8) vm().Profiler().FollowSwitch(true);
    if (offset == 20) vm().Profiler().FollowSwitch(false);
  };
  auto* debug = static_cast<IVMDebug*>(vm().QueryInterface(&trov3vm::kVMDebugGuid));
  auto* setter =
      static_cast<IVMSetTraceCallback*>(vm().QueryInterface(&trov3vm::kVMSetTraceCallbackGuid));
  ASSERT_NE(debug, nullptr);
  ASSERT_NE(setter, nullptr);
  host_.onPump = [&] {
    // Done on the first pump only, from inside Run(). The trace is set before Go(), so it is in
    // place when the script reaches offset 8.
    if (host_.pumpCalls == 1) {
      setter->Set(&trace);
      debug->Go();
    }
  };
  std::vector<std::string> logged;
  common::SetLogViewerSink([&](std::string_view text) { logged.emplace_back(text); });
  EXPECT_TRUE(vm().Run());
  common::SetLogViewerSink(nullptr);
  // The trace is a local object, so the VM is told to drop it before the test ends.
  setter->Set(nullptr);

  // main was already running when measuring began: it has no line.
  const std::vector<std::string> expected = {Sjis("総時間リスト\n"), Sjis("総時間 = 60 ms\n\n"),
                                             Line(60, 100, 30000, "work")};
  // Two sleeps of 30 ms make 60 ms, which is the whole measured span: 100%, and 30000 μs for each
  // call.
  EXPECT_EQ(logged, expected);
}

// In debug mode system.Peek follows Scroll Lock's toggle state, once the input
// engine's interfaces are there: a press switches measuring on, the next one off.
TEST_F(ProfilerVMTest, PeekFollowsScrollLockOnceTheInputEngineBinds) {
  class Keys final : public IKeyState {
   public:
    int32_t AddRef() override { return ++count; }
    int32_t Release() override { return --count; }
    bool IsKeyDown(int32_t) override { return false; }
    // Starts at 1 for the test's own reference. Release() never deletes, because the object lives
    // on the stack; the count is only compared at the end.
    int32_t count = 1;
  } keys;
  class Device final : public IInputDevice {
   public:
    void ClearAll() override {}
    // Both key queries answer false, so measuring can only be switched by the injected Scroll Lock
    // messages.
    bool IsKeyDown(int32_t) override { return false; }
    bool GetCursorPos(int32_t*, int32_t*) override { return false; }
    bool SetCursorPos(int32_t, int32_t) override { return false; }
    void Clear(int32_t) override {}
  } device;
  platform::SelectHeadless(true);
  WriteProgram(R"(
.main main
.keyc 9
.func main void
    CALLSYS system.Peek
    CALLSYS system.Peek
    CALLSYS system.Peek
    CALLSYS system.Peek
    PUSH 0
    CALLSYS system.Exit
    RETURN
)",
               9);
  ASSERT_TRUE(StartVM());
  ASSERT_TRUE(vm().IsDebugMode());
  const auto pressScrollLock = [] {
    platform::InjectWindowMessage({nullptr, platform::wm::kKeyDown, platform::vk::kScroll, 0});
    platform::InjectWindowMessage({nullptr, platform::wm::kKeyUp, platform::vk::kScroll, 0});
  };
  // Pump 1 (no engine yet): the switch reads off even with Scroll Lock on. Pump 2
  // binds: on. Pump 3: off again after the second press.
  std::vector<bool> seen;
  host_.onPump = [&] {
    // The state is recorded before this pump changes anything, so each change shows at the next
    // pump at the earliest. Binding at pump 2 is seen at pump 3, and the press at pump 3 is seen
    // at pump 4.
    seen.push_back(vm().Profiler().IsOn());
    if (host_.pumpCalls == 1) pressScrollLock();
    if (host_.pumpCalls == 2) {
      host_.inputDevice = &device;
      host_.keyState = &keys;
    }
    if (host_.pumpCalls == 3) pressScrollLock();
  };
  EXPECT_TRUE(vm().Run());
  // The exit pumps once more, measuring off.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(std::vector<bool>(seen.begin(), seen.begin() + 4),
            (std::vector<bool>{false, false, true, false}));
  EXPECT_FALSE(vm().Profiler().IsOn());
  EXPECT_EQ(keys.count, 1);  // every reference the VM took went back
  // The device and the key state are locals of this test, so the host must not keep their
  // addresses.
  host_.inputDevice = nullptr;
  host_.keyState = nullptr;
  platform::ResetHeadlessWindows();
}

}  // namespace
