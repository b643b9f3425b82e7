// The "SystemService" library called through CALLHLL from assembled programs, on
// the real volume groups and a main system whose other faces record the calls.
#include "libs/system_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/volume_manager.h"
#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "tests/vm/vm_host.h"

namespace {

// Starts windowed, and both changes succeed, so IsFullScreen reflects the last request.
class FakeFullScreen final : public IFullScreen {
 public:
  bool IsFullScreen() override { return on; }
  bool EnterFullScreen() override { return on = true; }
  bool LeaveFullScreen() override {
    on = false;
    return true;
  }
  bool on = false;
};

// Options 0 and 1 only, as the shell's.
class FakeDXOption final : public IDXOption {
 public:
  bool Set(int32_t option, int32_t value) override {
    // A refused option returns before the array is touched, which also keeps the index within the
    // two elements.
    if (option != kAntiAlias && option != kWaitVSync) return false;
    values[option] = value;
    return true;
  }
  bool Get(int32_t option, int32_t* value) override {
    if (option != kAntiAlias && option != kWaitVSync) return false;
    *value = values[option];
    return true;
  }
  // The starting values differ from the 4 and 0 the test writes, so a setter that does nothing is
  // noticed.
  int32_t values[2] = {2, 1};
};

// Types 0 to `types - 1`; the rest refused.
class FakeSettings final : public IWindowSetting, public IMouseCursorConfig {
 public:
  // One override serves both interfaces because their signatures match. The shell holds two
  // separate instances, so a call sent to the wrong interface changes the wrong array.
  bool Set(int32_t type, int32_t value) override {
    if (type < 0 || type >= 7) return false;
    values[type] = value;
    return true;
  }
  bool Get(int32_t type, int32_t* value) override {
    if (type < 0 || type >= 7) return false;
    *value = values[type];
    return true;
  }
  // Type 5 starts at 1 and type 2 at 0. The tests write the opposite values, or expect these to
  // survive a refused call.
  int32_t values[7] = {0, 1, 0, 1, 0, 1, 1};
};

class FakeScreensaver final : public IDisableScreensaver {
 public:
  // Each request is kept in order, so a test can check both how often it was called and with what
  // value.
  void Set(bool disable) override { calls.push_back(disable); }
  bool IsInEffect() override { return !calls.empty(); }
  std::vector<bool> calls;
};

class FakeOpenWeb final : public IOpenWeb {
 public:
  int32_t OpenURL(const char*) override { return 0; }
  // The path is recorded exactly as the library passes it, separators included. OpenURL records
  // nothing.
  int32_t OpenHTML(const char* file) override {
    opened.emplace_back(file);
    return 42;
  }
  std::vector<std::string> opened;
};

// The twelve faces: the VM host answers version, start-up file, paths, main window
// and reset; the others are the members here.
class FakeShell final : public IMainSystem {
 public:
  explicit FakeShell(IMainSystem* host) : host_(host) {}
  void* QueryInterface(const common::GUID* guid) override {
    const common::GUID& g = *guid;
    // Logged before the refusal check, so a refused interface still appears in `asked`; the tests
    // rely on that to see where binding stopped.
    asked.push_back(g);
    // `refused` lets a test withhold chosen interfaces and see how the library behaves with an
    // incomplete shell.
    if (std::find(refused.begin(), refused.end(), g) != refused.end()) return nullptr;
    if (g == common::kVolumeValancerGuid) return static_cast<IVolumeValancer*>(&volumes);
    if (g == common::kFullScreenGuid) return static_cast<IFullScreen*>(&fullScreen);
    if (g == common::kDXOptionGuid) return static_cast<IDXOption*>(&dxOption);
    // The cast to the interface comes before the conversion to void*. FakeSettings has two bases,
    // so the two interface pointers into it can differ, and the receiver can only cast back to the
    // type that was put in.
    if (g == common::kWindowSettingGuid) return static_cast<IWindowSetting*>(&windowSetting);
    if (g == common::kMouseCursorConfigGuid) return static_cast<IMouseCursorConfig*>(&cursorConfig);
    if (g == common::kDisableScreensaverGuid)
      return static_cast<IDisableScreensaver*>(&screensaver);
    if (g == common::kOpenWebGuid) return static_cast<IOpenWeb*>(&openWeb);
    // The VM host's main window answers only under the older GUID.
    if (g == common::kMainWindow3Guid) return host_->QueryInterface(&common::kMainWindowGuid);
    return host_->QueryInterface(guid);
  }

  // The real volume manager and not a fake, so limits such as 0..100 are tested along with the
  // forwarding.
  trov0::CSoundVolumeManager volumes;
  FakeFullScreen fullScreen;
  FakeDXOption dxOption;
  FakeSettings windowSetting;
  FakeSettings cursorConfig;
  FakeScreensaver screensaver;
  FakeOpenWeb openWeb;
  std::vector<common::GUID> refused;
  std::vector<common::GUID> asked;

 private:
  // Not owned; it answers the queries that this class does not handle itself.
  IMainSystem* host_;
};

// The library is given plain functions, which carry no object, so they reach the current test's
// shell and clock through these globals.
FakeShell* g_shell = nullptr;
std::tm g_now{};

IMainSystem* FindShell() {
  return g_shell;
}
std::tm Now() {
  return g_now;
}
// A fixed number that a test can recognize when it comes back through Debug_GetUseVideoMemorySize.
int32_t VideoMemory() {
  return 123456;
}

// Placed ahead of each test program. The globals receive values through ref parameters, while call
// results go to the r0, r1... that Run declares. The functions are listed in the library's own
// order, index 0 to 34.
constexpr char kSystemServiceLibraryDeclarations[] = R"(
.global int gv
.global bool gb
.global string gs
.global int gy
.global int gm
.global int gd
.global int gw
.library SystemService
.libfunc GetMixerNumof int ()
.libfunc GetMixerName bool (int, ref string)
.libfunc GetMixerVolume bool (int, ref int)
.libfunc GetMixerDefaultVolume bool (int, ref int)
.libfunc GetMixerMute bool (int, ref bool)
.libfunc SetMixerName bool (int, string)
.libfunc SetMixerVolume bool (int, int)
.libfunc SetMixerMute bool (int, bool)
.libfunc GetGameVersion int ()
.libfunc GetGameName void (ref string)
.libfunc IsFullScreen bool ()
.libfunc ChangeNormalScreen bool ()
.libfunc ChangeFullScreen bool ()
.libfunc InitMainWindowPosAndSize bool ()
.libfunc UpdateView bool ()
.libfunc GetViewWidth int ()
.libfunc GetViewHeight int ()
.libfunc SetUsePower2Texture bool (bool)
.libfunc GetUsePower2Texture bool ()
.libfunc SetAntiAliasingMode bool (int)
.libfunc GetAntiAliasingMode int ()
.libfunc SetWaitVSyncMode bool (int)
.libfunc GetWaitVSyncMode int ()
.libfunc SetWindowSetting bool (int, int)
.libfunc GetWindowSetting bool (int, ref int)
.libfunc SetMouseCursorConfig bool (int, int)
.libfunc GetMouseCursorConfig bool (int, ref int)
.libfunc GetGameFolderPath void (ref string)
.libfunc GetDate void (ref int, ref int, ref int, ref int)
.libfunc GetTime void (ref int, ref int, ref int)
.libfunc IsResetOnce bool ()
.libfunc OpenPlayingManual void ()
.libfunc IsExistPlayingManual bool ()
.libfunc RestrainScreensaver void ()
.libfunc Debug_GetUseVideoMemorySize int ()
)";

class SystemServiceTest : public vmtest::VMHostTest {
 protected:
  void SetUp() override {
    VMHostTest::SetUp();
    // Must point at the shell before a program runs, because the library asks FindShell for the
    // main system when it binds.
    g_shell = &shell_;
    g_now = {};
    // Each of the three groups gets one distinguishing property: group 0 a name, group 1 a volume,
    // group 2 the mute flag. A call that reaches the wrong group therefore gives a wrong answer.
    shell_.volumes.SetCount(3);
    shell_.volumes.SetName(0, "BGM");
    shell_.volumes.SetVolume(1, 40);
    shell_.volumes.SetMute(2, true);
    ASSERT_TRUE(libs::CreateSystemService({&FindShell, &VideoMemory, &Now}));
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("SystemService", libs::SystemServiceFunctionNames(),
                                             &libs::DispatchSystemService));
  }
  void TearDown() override {
    // Taken down in reverse: the service goes first, while the shell it may be bound to is still
    // reachable, and the VM host goes last.
    libs::DestroySystemService();
    g_shell = nullptr;
    VMHostTest::TearDown();
  }

  // Runs `body` with the library bound; `Result(k)` is the k-th value stored.
  void Run(const std::string& body, int results) {
    std::string text = ".main main\n";
    for (int i = 0; i < results; ++i) text += ".global int r" + std::to_string(i) + "\n";
    // The body runs in main, which then asks the system to exit. That request is what sets
    // shutdownRequested, the proof that the program ran to its end.
    text += std::string(kSystemServiceLibraryDeclarations) + "\n.func main void\n" + body +
            "\n  PUSH 0\n  CALLSYS system.Exit\n  RETURN\n";
    WriteProgram(text);
    // A test may call Run several times, and a flag left from the previous program would hide a
    // run that stopped early.
    host_.shutdownRequested = false;
    // A failed ASSERT leaves only this helper; the calling test goes on and then fails on its own
    // checks as well.
    ASSERT_TRUE(StartVM(&binder_) && vm_->Run());
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_TRUE(host_.shutdownRequested) << "the program did not reach its exit";
  }
  // Pushes two values, the global page and the variable's index, which together name the variable.
  // The same pair serves as an assignment target and as the argument for a `ref int` or `ref bool`
  // parameter.
  static std::string Var(const std::string& name) {
    return "  PUSH_GLOBALPAGE\n  PUSH global:" + name + "\n";
  }
  // The order is target, value, ASSIGN. ASSIGN leaves a value on the stack, which POP removes.
  static std::string Set(const std::string& name, int value) {
    return Var(name) + "  PUSH " + std::to_string(value) + "\n  ASSIGN\n  POP\n";
  }
  // Stores the call's result into r<k>.
  static std::string Store(int k, const std::string& call) {
    return Var("r" + std::to_string(k)) + call + "  ASSIGN\n  POP\n";
  }
  // Arguments go on the stack left to right, ahead of the CALLHLL instruction.
  static std::string Call(const std::string& function, const std::string& pushes = "") {
    return pushes + "  CALLHLL SystemService " + function + "\n";
  }
  static std::string Push(int value) { return "  PUSH " + std::to_string(value) + "\n"; }
  // A string argument needs the extra REF after the page and index, unlike the int and bool
  // references.
  static std::string RefString(const std::string& name) { return Var(name) + "  REF\n"; }
  // The fallback is -999 because 0 is a valid answer of many functions; a missing global must not
  // pass as false.
  int32_t Result(int k) { return GlobalInt("r" + std::to_string(k)).value_or(-999); }
  int32_t Global(const char* name) { return GlobalInt(name).value_or(-999); }
  // Looks the string up by name among the VM's globals. The two marker texts keep a null string
  // and an unknown name apart from a string that is merely empty.
  std::string GlobalText(const char* name) {
    auto* global = static_cast<IVMGlobal*>(vm_->QueryInterface(&trov3vm::kVMGlobalGuid));
    for (int32_t i = 0; global != nullptr && i < global->GetNumof(); ++i) {
      if (std::strcmp(global->GetName(i), name) != 0) continue;
      const auto* text = static_cast<const IString*>(global->GetAt(i));
      return text != nullptr ? text->Get() : "<null>";
    }
    return "<missing>";
  }

  // Wraps the host of the base fixture, which is constructed before this member.
  FakeShell shell_{&host_};
  libs::CLibraryBinder binder_;
};

TEST_F(SystemServiceTest, FunctionNamesInDispatcherOrder) {
  const libs::BuiltinLibrary* library = libs::FindBuiltinLibrary("SystemService");
  ASSERT_NE(library, nullptr);
  ASSERT_EQ(library->functionNames.size(), 35u);
  EXPECT_STREQ(library->functionNames[0], "GetMixerNumof");
  EXPECT_STREQ(library->functionNames[27], "GetGameFolderPath");
  EXPECT_STREQ(library->functionNames[33], "RestrainScreensaver");
  EXPECT_STREQ(library->functionNames[34], "Debug_GetUseVideoMemorySize");
  trov3vm::HLLArgumentBlock block;
  uintptr_t result = 77;
  // 35 is one past the last function. The dispatcher must refuse it and leave the result slot
  // alone, hence the 77 put there beforehand.
  EXPECT_FALSE(library->dispatcher(35, &block, &result));
  EXPECT_EQ(result, 77u);
}

// Every group function on the index just outside either end: false, the script's
// variable untouched, the groups unchanged.
TEST_F(SystemServiceTest, GroupIndexOutsideTheGroupsInUseIsRefused) {
  std::string body;
  int k = 0;
  // With three groups in use the valid indexes are 0 to 2, so these are the nearest invalid ones.
  for (int index : {-1, 3}) {
    // 77 is a value no getter would deliver here. For the bool it is also neither 0 nor 1, so a
    // write of either is visible.
    body += Set("gv", 77) + Set("gb", 77);
    body += Store(k++, Call("GetMixerName", Push(index) + RefString("gs")));
    body += Store(k++, Call("GetMixerVolume", Push(index) + Var("gv")));
    body += Store(k++, Call("GetMixerDefaultVolume", Push(index) + Var("gv")));
    body += Store(k++, Call("GetMixerMute", Push(index) + Var("gb")));
    body += Store(k++, Call("SetMixerName", Push(index) + "  S_PUSH \"x\"\n"));
    body += Store(k++, Call("SetMixerVolume", Push(index) + Push(5)));
    body += Store(k++, Call("SetMixerMute", Push(index) + Push(1)));
  }
  body += Store(k++, Call("GetMixerNumof"));
  Run(body, k);
  // Seven calls for each of two indexes fill r0 to r13, and r14 holds the group count.
  for (int i = 0; i < 14; ++i) EXPECT_EQ(Result(i), 0) << "call " << i;
  EXPECT_EQ(Result(14), 3);
  EXPECT_EQ(Global("gv"), 77);
  EXPECT_EQ(Global("gb"), 77);
  EXPECT_EQ(GlobalText("gs"), "");
  // Not the 5 that the refused SetMixerVolume call carried.
  EXPECT_EQ(shell_.volumes.GetVolume(3), 100);
  EXPECT_FALSE(shell_.volumes.GetMute(3));
}

TEST_F(SystemServiceTest, GroupFunctionsReachTheVolumeGroups) {
  // The order matters: the mute flag is read before it is cleared, and group 1 is renamed before
  // its name is read into gs a second time. r2 is left unused, so nine results are declared for
  // eight calls.
  const std::string body = Store(0, Call("GetMixerName", Push(0) + RefString("gs"))) +
                           Store(1, Call("GetMixerVolume", Push(1) + Var("gv"))) +
                           Store(3, Call("SetMixerVolume", Push(2) + Push(150))) +
                           Store(4, Call("GetMixerMute", Push(2) + Var("gb"))) +
                           Store(5, Call("SetMixerMute", Push(2) + Push(0))) +
                           Store(6, Call("SetMixerName", Push(1) + "  S_PUSH \"SE\"\n")) +
                           Store(7, Call("GetMixerDefaultVolume", Push(1) + Var("gy"))) +
                           Store(8, Call("GetMixerName", Push(1) + RefString("gs")));
  Run(body, 9);
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 1);
  EXPECT_EQ(Global("gv"), 40);
  EXPECT_EQ(Result(3), 1);
  // The script asked for 150; the manager cut it to the upper limit, and the call still counts as
  // successful.
  EXPECT_EQ(shell_.volumes.GetVolume(2), 100) << "limited to 0..100";
  EXPECT_EQ(Result(4), 1);
  EXPECT_EQ(Global("gb"), 1);
  EXPECT_FALSE(shell_.volumes.GetMute(2));
  EXPECT_EQ(Result(6), 1);
  EXPECT_EQ(Result(7), 1);
  // Group 1 was set to 40 in SetUp, so 100 shows that the default is kept apart from the current
  // volume.
  EXPECT_EQ(Global("gy"), 100);
  EXPECT_EQ(Result(8), 1);
  EXPECT_EQ(GlobalText("gs"), "SE");
}

TEST_F(SystemServiceTest, WindowAndDisplayFunctionsForwardToTheShell) {
  // Each setter is followed by its getter, so the program sees its own change: full screen reads 1
  // after entering and 0 after leaving. The variables for the type getters are preset to 9, which
  // tells a written value from an untouched one.
  const std::string body =
      Store(0, Call("GetGameVersion")) + Call("GetGameName", RefString("gs")) +
      Store(1, Call("ChangeFullScreen")) + Store(2, Call("IsFullScreen")) +
      Store(3, Call("ChangeNormalScreen")) + Store(4, Call("IsFullScreen")) +
      Store(5, Call("GetViewWidth")) + Store(6, Call("GetViewHeight")) +
      Store(7, Call("InitMainWindowPosAndSize")) + Store(8, Call("UpdateView")) +
      Store(9, Call("SetUsePower2Texture", Push(0))) + Store(10, Call("GetUsePower2Texture")) +
      Store(11, Call("SetAntiAliasingMode", Push(4))) + Store(12, Call("GetAntiAliasingMode")) +
      Store(13, Call("SetWaitVSyncMode", Push(0))) + Store(14, Call("GetWaitVSyncMode")) +
      Store(15, Call("SetWindowSetting", Push(5) + Push(0))) + Set("gv", 9) +
      Store(16, Call("GetWindowSetting", Push(5) + Var("gv"))) + Set("gy", 9) +
      Store(17, Call("GetWindowSetting", Push(7) + Var("gy"))) +
      Store(18, Call("SetMouseCursorConfig", Push(2) + Push(1))) + Set("gm", 9) +
      Store(19, Call("GetMouseCursorConfig", Push(2) + Var("gm"))) +
      Store(20, Call("SetMouseCursorConfig", Push(-1) + Push(1))) + Store(21, Call("IsResetOnce")) +
      Call("RestrainScreensaver") + Store(22, Call("Debug_GetUseVideoMemorySize"));
  Run(body, 23);
  // The VM's start-up sets the version from the code image.
  const std::vector<int32_t> expected = {
      host_.gameVersion, 1, 1, 1, 0, 800, 600, 1, 1, 1, 1, 1, 4, 1, 0, 1, 1, 0, 1, 1, 0, 0, 123456};
  // r9 and r10 stand out: SetUsePower2Texture(0) reports success, yet the getter still answers 1,
  // so the setting is accepted without effect. r17 and r20 are the refused types 7 and -1.
  for (int k = 0; k < 23; ++k) EXPECT_EQ(Result(k), expected[k]) << "r" << k;
  EXPECT_EQ(GlobalText("gs"), "VMTest");
  EXPECT_EQ(Global("gv"), 0);
  EXPECT_EQ(Global("gy"), 9) << "a refused type leaves the variable";
  EXPECT_EQ(Global("gm"), 1);
  EXPECT_EQ(shell_.dxOption.values[0], 4);
  EXPECT_EQ(shell_.windowSetting.values[5], 0);
  EXPECT_EQ(shell_.screensaver.calls, std::vector<bool>{true});
}

TEST_F(SystemServiceTest, GetDateAndGetTimeReadTheLocalClock) {
  // Sunday 4 January 2026, 07:08:09.
  g_now.tm_year = 126;
  // std::tm counts months from 0 and years from 1900, so the library has to add both offsets:
  // month 0 becomes 1 and year 126 becomes 2026.
  g_now.tm_mon = 0;
  g_now.tm_mday = 4;
  g_now.tm_wday = 0;
  g_now.tm_hour = 7;
  g_now.tm_min = 8;
  g_now.tm_sec = 9;
  // gw is preset because Sunday is 0, which could otherwise pass for a variable that was never
  // written. GetTime writes straight into r0 to r2 through its ref parameters.
  Run(Set("gw", 77) + Call("GetDate", Var("gy") + Var("gm") + Var("gd") + Var("gw")) +
          Call("GetTime", Var("r0") + Var("r1") + Var("r2")),
      3);
  EXPECT_EQ(Global("gy"), 2026);
  EXPECT_EQ(Global("gm"), 1);
  EXPECT_EQ(Global("gd"), 4);
  EXPECT_EQ(Global("gw"), 0);
  EXPECT_EQ(Result(0), 7);
  EXPECT_EQ(Result(1), 8);
  EXPECT_EQ(Result(2), 9);
}

// The manual is "<game folder>Manual\index.html", a file, not a folder.
TEST_F(SystemServiceTest, PlayingManualOnlyWhenItIsAFile) {
  // The same program runs three times: with nothing at the path, with a folder there, and finally
  // with a file.
  const std::string body = Store(0, Call("IsExistPlayingManual")) + Call("OpenPlayingManual");
  Run(body, 1);
  EXPECT_EQ(Result(0), 0);
  std::filesystem::create_directories(game_.path() / "Manual" / "index.html");
  Run(body, 1);
  EXPECT_EQ(Result(0), 0);
  // Checked after two runs, so neither the missing manual nor the folder of that name has been
  // opened.
  EXPECT_TRUE(shell_.openWeb.opened.empty());
  // The folder has to go before a file can take its name.
  std::filesystem::remove(game_.path() / "Manual" / "index.html");
  game_.Write("Manual/index.html", "<html></html>");
  Run(body, 1);
  EXPECT_EQ(Result(0), 1);
  ASSERT_EQ(shell_.openWeb.opened.size(), 1u);
  // The path is the game folder with a backslash-separated tail, passed on as the script world
  // writes it and not in the host's form.
  EXPECT_EQ(shell_.openWeb.opened[0], host_.gameFolder + "Manual\\index.html");
}

// Without one of its faces the library changes nothing, and the four setting
// functions and IsResetOnce answer false rather than success.
TEST_F(SystemServiceTest, WithoutTheShellsFacesEveryFunctionAnswersNothing) {
  // The first eleven interfaces are granted and only the last is refused. The library must then
  // use none of them, so a partly filled record can't lead to some functions working and others
  // not.
  shell_.refused = {common::kReset2Guid};  // the last one asked for
  host_.resetRequested = false;
  const std::string body =
      Store(0, Call("GetMixerNumof")) + Store(1, Call("GetGameVersion")) +
      Store(2, Call("SetWindowSetting", Push(5) + Push(0))) + Set("gv", 9) +
      Store(3, Call("GetWindowSetting", Push(5) + Var("gv"))) +
      Store(4, Call("SetMouseCursorConfig", Push(2) + Push(1))) +
      Store(5, Call("GetMouseCursorConfig", Push(2) + Var("gv"))) + Store(6, Call("IsResetOnce")) +
      Store(7, Call("SetMixerVolume", Push(0) + Push(5))) +
      Store(8, Call("SetUsePower2Texture", Push(1))) + Store(9, Call("GetUsePower2Texture")) +
      Store(10, Call("ChangeFullScreen")) + Call("GetGameFolderPath", RefString("gs")) +
      Call("RestrainScreensaver");
  Run(body, 11);
  // Counts and versions answer 0 and the setters report failure. GetUsePower2Texture, in r9, still
  // answers 1, so it doesn't depend on the shell.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(Result(k), 0) << "r" << k;
  EXPECT_EQ(Result(9), 1);
  EXPECT_EQ(Result(10), 0);
  EXPECT_EQ(Global("gv"), 9);
  EXPECT_EQ(GlobalText("gs"), "");
  // SetMixerVolume(0, 5) would have left 5 here.
  EXPECT_EQ(shell_.volumes.GetVolume(0), 100);
  EXPECT_FALSE(shell_.fullScreen.on);
  EXPECT_TRUE(shell_.screensaver.calls.empty());
  // The starting value, although the program asked for 0.
  EXPECT_EQ(shell_.windowSetting.values[5], 1);
  // Each call asked again for all twelve, in the record's order, up to the refusal.
  const std::vector<common::GUID> order = {
      common::kVolumeValancerGuid, common::kGameVersionGuid,       common::kFullScreenGuid,
      common::kDXOptionGuid,       common::kTrov0IniGuid,          common::kZududPathGuid,
      common::kWindowSettingGuid,  common::kMouseCursorConfigGuid, common::kDisableScreensaverGuid,
      common::kMainWindow3Guid,    common::kOpenWebGuid,           common::kReset2Guid};
  // Stops the test before the range below could run past the end of a shorter list.
  ASSERT_GE(shell_.asked.size(), order.size());
  EXPECT_EQ(std::vector<common::GUID>(shell_.asked.begin(), shell_.asked.begin() + 12), order);
  // A failed binding is not remembered, so every attempt asks twelve times and the total stays a
  // multiple of twelve.
  EXPECT_EQ(shell_.asked.size() % 12, 0u);
  EXPECT_FALSE(libs::GetSystemService()->bound);
}

TEST_F(SystemServiceTest, BindsOnceAndWithoutMainSystemNotAtAll) {
  libs::SystemServiceInterfaces* record = libs::GetSystemService();
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(libs::BindSystemServiceInterfaces(record));
  EXPECT_EQ(shell_.asked.size(), 12u);
  // Once bound, a second call returns true without asking the shell again, so the log stays at
  // twelve entries.
  EXPECT_TRUE(libs::BindSystemServiceInterfaces(record));
  EXPECT_EQ(shell_.asked.size(), 12u);
  EXPECT_EQ(record->volumeGroups, static_cast<IVolumeValancer*>(&shell_.volumes));

  // Created anew with no functions supplied, the service has no way to find a main system. Binding
  // then fails, as it does for a null record.
  ASSERT_TRUE(libs::CreateSystemService({}));
  EXPECT_FALSE(libs::BindSystemServiceInterfaces(libs::GetSystemService()));
  EXPECT_FALSE(libs::BindSystemServiceInterfaces(nullptr));
}

}  // namespace
