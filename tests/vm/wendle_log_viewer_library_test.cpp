// The "WendleLogViewer" script library called through CALLHLL: the script's log
// window opened, filled, named, closed, and closed for it when the run ends.
#include "debugger/script_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/web_api.h"
#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "platform/files/path_resolver.h"
#include "platform/process/launcher.h"
#include "tests/vm/instruction_fixture.h"
#include "tests/vm/library_functions.h"

namespace vmtest {
namespace {

using Lines = std::vector<std::string>;

// The first test hands these same seven names to ExpectLibraryFunctions, so both lists have to
// change together.
constexpr char kWendleLogViewerLibraryDeclarations[] = R"(
.library WendleLogViewer
.libfunc OpenViewer bool ()
.libfunc CloseViewer bool ()
.libfunc IsOpenedViewer bool ()
.libfunc SetWindowTitleName void (string)
.libfunc AddText bool (string)
.libfunc ClearText bool ()
.libfunc SetSaveFolderName void (string)
)";

// The host's main system, keeping what is given to its exit callbacks.
class CallbackHost final : public IMainSystem, public ISetCallback {
 public:
  explicit CallbackHost(IMainSystem& host) : host_(host) {}
  void* QueryInterface(const common::GUID* guid) override {
    // The cast picks the ISetCallback part of the object before it turns into a void pointer; with
    // two base classes that part can have its own address, and a plain this could hand out the
    // wrong one.
    if (*guid == common::kSetCallbackGuid) return static_cast<ISetCallback*>(this);
    return host_.QueryInterface(guid);
  }
  // Nothing here runs the callbacks: a test calls OnExit itself to play the end of the run, and
  // counts the entries to see how often the viewer registered.
  void Add(IExitCallback* callback) override { callbacks.push_back(callback); }

  std::vector<IExitCallback*> callbacks;

 private:
  IMainSystem& host_;
};

// The finder lambda captures nothing, so it reaches the current test's host through this pointer,
// set in SetUp and cleared in TearDown.
CallbackHost* g_callbackHost = nullptr;

class WendleLogViewerTest : public InstructionTest {
 protected:
  void SetUp() override {
    InstructionTest::SetUp();
    g_callbackHost = &callbackHost_;
    wendle::SetMainSystemFinder([]() -> IMainSystem* { return g_callbackHost; });
    ASSERT_TRUE(wendle::CreateLogViewer(nullptr));
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("WendleLogViewer",
                                             wendle::WendleLogViewerFunctionNames(),
                                             &wendle::DispatchWendleLogViewer));
    platform::TakeLaunchRecords();
  }
  void TearDown() override {
    // The viewer goes first, while the finder and the host still exist. Two of the tests have
    // destroyed it already, so this call can be a repeat.
    wendle::DestroyLogViewer();
    wendle::SetMainSystemFinder(nullptr);
    g_callbackHost = nullptr;
    debugger::StopWebDebugger();
    InstructionTest::TearDown();
  }

  void Run(const std::string& body, int results) {
    RunWithLibrary(kWendleLogViewerLibraryDeclarations, body, results, &binder_);
  }
  static std::string Call(const std::string& function, const std::string& args = "") {
    return args + "  CALLHLL WendleLogViewer " + function + "\n";
  }
  // The slot is pushed ahead of the arguments so that it lies under the function's result when
  // ASSIGN takes both; POP drops the value left over. Void functions leave no result and go
  // through Call alone.
  static std::string Store(int k, const std::string& function, const std::string& args = "") {
    return ResultSlot(k) + Call(function, args) + "  ASSIGN\n  POP\n";
  }
  static wendle::CWendleLogViewer& Viewer() { return *wendle::GetLogViewer(); }

  CallbackHost callbackHost_{host_};
  libs::CLibraryBinder binder_;
};

TEST_F(WendleLogViewerTest, EveryFunctionThroughCallHll) {
  ASSERT_NE(
      vmtest::ExpectLibraryFunctions(
          "WendleLogViewer", {"OpenViewer", "CloseViewer", "IsOpenedViewer", "SetWindowTitleName",
                              "AddText", "ClearText", "SetSaveFolderName"}),
      nullptr);
  const std::string folder = platform::PathResolver::ToEngineForm(game_.path().string());
  Run(Call("SetWindowTitleName", PushText("title")) + Call("SetSaveFolderName", PushText(folder)) +
          Store(0, "OpenViewer") + Store(1, "IsOpenedViewer") +
          Store(2, "AddText", PushText("a\nb")) + Store(3, "CloseViewer") +
          Store(4, "IsOpenedViewer"),
      5);
  // Slot 4 expects 0 because CloseViewer ran just before the last question; the lines checked
  // below must outlive that closing.
  const int32_t expected[] = {1, 1, 1, 1, 0};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  EXPECT_EQ(Viewer().GetLines(), (Lines{"a", "b"}));
  EXPECT_EQ(Viewer().GetWindowTitle(), "title");
  EXPECT_EQ(Viewer().GetSaveFolder(), folder);
  // The page opened through the desktop, once.
  const std::vector<std::string> launched = platform::TakeLaunchRecords();
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0], debugger::WebDebuggerPageUrl("wendle"));

  // The void call cannot report a refusal, so the unchanged folder is the proof that the path was
  // not taken. Clearing leaves one empty line, not an empty list.
  Run(Store(0, "ClearText") + Call("SetSaveFolderName", PushText("..\\..\\outside")), 1);
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Viewer().GetLines(), Lines{""});
  EXPECT_EQ(Viewer().GetSaveFolder(), folder);

  // No number past the last one answers.
  uintptr_t result = 0;
  trov3vm::HLLArgumentBlock args{};
  EXPECT_FALSE(
      wendle::DispatchWendleLogViewer(wendle::kWendleLogViewerFunctionCount, &args, &result));
}

TEST_F(WendleLogViewerTest, ClosedByTheCloseCommandAndByTheEndOfTheRun) {
  Run(Store(0, "OpenViewer") + Store(1, "OpenViewer"), 2);
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 1);
  // Registered once however often it opens.
  ASSERT_EQ(callbackHost_.callbacks.size(), 1u);
  debugger::Json reply;
  ASSERT_TRUE(debugger::WebDebuggerApi()->Find("wendle")->Command(wendle::kScriptLogClose, reply));
  // The viewer's state outlives a run, so this second script sees the close that came from outside
  // any script, and can open the window again.
  Run(Store(0, "IsOpenedViewer") + Store(1, "OpenViewer"), 2);
  EXPECT_EQ(Result(0), 0);
  EXPECT_EQ(Result(1), 1);

  // The window is open again at this point, so the 0 read next comes from OnExit and not from the
  // earlier close command.
  callbackHost_.callbacks[0]->OnExit();
  Run(Store(0, "IsOpenedViewer"), 1);
  EXPECT_EQ(Result(0), 0);
  // A finaliser called again, or after its viewer went, does nothing.
  callbackHost_.callbacks[0]->OnExit();
  wendle::DestroyLogViewer();
  callbackHost_.callbacks[0]->OnExit();
}

TEST_F(WendleLogViewerTest, NothingOpensWithoutTheMainSystemOrAViewer) {
  // The viewer itself still exists here, so these zeros show that a missing main system is enough
  // to stop the opening.
  wendle::SetMainSystemFinder(nullptr);
  Run(Store(0, "OpenViewer") + Store(1, "IsOpenedViewer"), 2);
  EXPECT_EQ(Result(0), 0);
  EXPECT_EQ(Result(1), 0);
  wendle::DestroyLogViewer();
  // The two void calls have no slot to check; the run only has to get through them without a
  // viewer.
  Run(Store(0, "OpenViewer") + Store(1, "CloseViewer") + Store(2, "AddText", PushText("x")) +
          Store(3, "ClearText") + Call("SetWindowTitleName", PushText("t")) +
          Call("SetSaveFolderName", PushText("s")),
      4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Result(k), 0) << k;
}

}  // namespace
}  // namespace vmtest
