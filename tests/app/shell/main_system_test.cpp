#include "app/main_system.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/components.h"
#include "app/input/mouse_cursor.h"
#include "common/service_calls.h"
#include "common/volume.h"
#include "common/window_interfaces.h"
#include "graphics/device/graph_engine.h"
#include "platform/clock.h"
#include "platform/process/native_library.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "platform/window/cursor.h"
#include "platform/window/window.h"
#include "tests/support/test_support.h"
#include "tools/asm/assembler.h"
#include "tools/asm/code_image.h"

namespace {

constexpr char kStartFile[] = "GameName = \"Shell Test\"\r\nCodeName = \"code.tvb\"\r\n";

constexpr char kHello[] = R"(
.main main
.func main void
    S_PUSH "Hello from the shell"
    CALLSYS system.MsgBox
    S_POP
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";

// Asks on every start: OK resets, Cancel ends the game.
constexpr char kResetOnOk[] = R"(
.main main
.func main void
    S_PUSH "Reset?"
    CALLSYS system.MsgBoxOkCancel
    IFZ finish
    CALLSYS system.Reset
    CALLSYS system.Peek
    RETURN
finish:
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";

std::string Utf8(const std::string& sjis) {
  return platform::SjisToUtf8Lossy(sjis);
}

class ShellTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    savedFolder_ = std::filesystem::current_path();
  }
  void TearDown() override {
    std::filesystem::current_path(savedFolder_);
    GameFolderTest::TearDown();
  }

  static void WriteGame(const testsupport::TempFolder& folder, std::string_view source) {
    folder.Write("ZornaStart.ini", kStartFile);
    std::vector<uint8_t> bytes;
    std::string errors;
    ASSERT_TRUE(tools::AssembleFile(source, tools::AssembleOptions{}, bytes, errors)) << errors;
    folder.Write("code.tvb",
                 std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  int RunHeadless(const std::filesystem::path& game) {
    return trov0::RunProcess("", {"--headless", "--game", game.string()});
  }

  std::vector<platform::TranscriptEntry> Transcript() { return platform::TakeTranscript(); }

  std::filesystem::path savedFolder_;
};

TEST_F(ShellTest, RunsAGameFolderToACleanEnd) {
  WriteGame(game_, kHello);
  EXPECT_EQ(RunHeadless(game_.path()), 0);
  const auto boxes = Transcript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Hello from the shell");
  EXPECT_EQ(boxes[0].caption, "Shell Test");
}

TEST_F(ShellTest, EveryStartUpFailureEndsNonZeroWithItsMessage) {
  struct Case {
    const char* name;
    const char* startFile;  // null: none
    bool codeImage;
    const char* message;  // UTF-8 part of the first box shown
  };
  const Case cases[] = {
      {"missing start-up file", nullptr, true,
       "ZornaStart.ini \u3011\u306e\u8aad\u307f\u8fbc\u307f"},
      {"broken start-up file", "GameName = \"open", true,
       "ZornaStart.ini \u3011\u89e3\u6790\u30a8\u30e9\u30fc"},
      {"missing code image", kStartFile, false, "code.tvb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempFolder folder;
    if (c.codeImage) WriteGame(folder, kHello);
    std::filesystem::remove(folder.path() / "ZornaStart.ini");
    if (c.startFile != nullptr) folder.Write("ZornaStart.ini", c.startFile);
    EXPECT_NE(RunHeadless(folder.path()), 0);
    const auto boxes = Transcript();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(Utf8(boxes[0].text).find(c.message), std::string::npos) << Utf8(boxes[0].text);
  }
}

// Headless, nobody can close the window of a script that stopped without
// system.Exit: the run ends, as a failure.
TEST_F(ShellTest, AHeadlessScriptThatStopsEndsTheRunAsAFailure) {
  WriteGame(game_, ".main main\n.func main void\n    RETURN\n");
  EXPECT_EQ(RunHeadless(game_.path()), trov0::kScriptFailureExitCode);
  const auto boxes = Transcript();
  ASSERT_EQ(boxes.size(), 1u);  // the VM's own report of the end of main
  EXPECT_NE(Utf8(boxes[0].text).find("main"), std::string::npos);
}

TEST_F(ShellTest, StartFileBesideTheExecutableChoosesThatFolder) {
  WriteGame(game_, kHello);
  testsupport::TempFolder elsewhere;
  std::filesystem::current_path(elsewhere.path());
  const std::string executable = (game_.path() / "zornarun").string();
  EXPECT_EQ(trov0::RunProcess(executable, {"--headless"}), 0);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(game_.path()));
  EXPECT_EQ(Transcript().size(), 1u);
}

TEST_F(ShellTest, ResetRebuildsTheVMAndKeepsRunning) {
  WriteGame(game_, kResetOnOk);
  platform::PushScriptedAnswer(1);  // OK: reset
  platform::PushScriptedAnswer(2);  // Cancel: end
  std::filesystem::current_path(game_.path());
  trov0::CMainSystem system;
  ASSERT_TRUE(system.Init(nullptr, game_.path().string(), ""));
  EXPECT_EQ(system.Run(), 0);
  EXPECT_EQ(system.ResetCount(), 1);
  EXPECT_EQ(Transcript().size(), 2u);
  EXPECT_EQ(system.QueryInterface(&common::kVMGuid), nullptr);
}

// Every row of the table, and who owns the reference each answer carries.
TEST_F(ShellTest, AnswersEveryInterfaceWithItsReferenceRule) {
  WriteGame(game_, kHello);
  trov0::CMainSystem system;
  ASSERT_TRUE(system.Init(nullptr, game_.path().string(), ""));
  const common::GUID borrowed[] = {common::kMainSurfaceGuid,
                                   common::kMainWindowGuid,
                                   common::kWindowGuid,
                                   common::kMainWindow2Guid,
                                   common::kMainWindow3Guid,
                                   common::kWinMsgGuid,
                                   common::kWinMsg2Guid,
                                   common::kInputDeviceGuid,
                                   common::kInputDevice2Guid,
                                   common::kMouseWheelGuid,
                                   common::kTimerGuid,
                                   common::kMsgBoxGuid,
                                   common::kTrov0IniGuid,
                                   common::kTrov0Ini2Guid,
                                   common::kSetCallbackGuid,
                                   common::kVolumeValancerGuid,
                                   common::kGameVersionGuid,
                                   common::kShutdownGuid,
                                   common::kResetGuid,
                                   common::kReset2Guid,
                                   common::kOpenWebGuid,
                                   common::kZududPathGuid,
                                   common::kVMGuid,
                                   common::kIDEWndGuid,
                                   common::kFullScreenGuid,
                                   common::kDXOptionGuid,
                                   common::kDebugModeGuid,
                                   common::kMouseCursorPosGuid,
                                   common::kWindowSettingGuid,
                                   common::kMouseCursorConfigGuid,
                                   common::kHideMouseCursorByGameGuid,
                                   common::kDisableScreensaverGuid,
                                   common::kInputStringGuid,
                                   common::kWindowActiveStateGuid};
  for (const common::GUID& guid : borrowed) {
    void* first = system.QueryInterface(&guid);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(system.QueryInterface(&guid), first);
  }
  // One table answers all four window GUIDs.
  EXPECT_EQ(system.QueryInterface(&common::kWindowGuid),
            system.QueryInterface(&common::kMainWindow3Guid));

  // Added references: each answer is the caller's to release, exactly once.
  const common::GUID counted[] = {common::kKeyStateGuid, common::kJoystickGuid, common::kEXFileGuid,
                                  common::kGraphEngineGuid};
  for (const common::GUID& guid : counted) {
    auto* first = static_cast<IInterface*>(system.QueryInterface(&guid));
    ASSERT_NE(first, nullptr);
    auto* second = static_cast<IInterface*>(system.QueryInterface(&guid));
    EXPECT_EQ(second, first);
    const int32_t held = second->Release();
    EXPECT_EQ(first->Release(), held - 1);
    EXPECT_GE(held - 1, 1);  // the owner's reference stays
  }
  EXPECT_EQ(system.QueryInterface(nullptr), nullptr);
  const common::GUID unknown = common::MakeGuid("{00000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(system.QueryInterface(&unknown), nullptr);

  auto* paths = static_cast<IZududPath*>(system.QueryInterface(&common::kZududPathGuid));
  const std::string folder = paths->GetGameFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_EQ(system.SettingsFolder(), std::string(paths->GetSaveFolder()) + "SaveData\\");
  EXPECT_EQ(system.DllFolder(), folder + "DLL");
  auto* ide = static_cast<IIDEWnd*>(system.QueryInterface(&common::kIDEWndGuid));
  EXPECT_EQ(ide->GetIDEWindow(), nullptr);
  EXPECT_EQ(static_cast<IGameVersion*>(system.QueryInterface(&common::kGameVersionGuid))->Get(),
            100);
}

TEST_F(ShellTest, ASecondStartWithTheSameBootNameIsRefused) {
  WriteGame(game_, kHello);
  game_.Write("ZornaStart.ini", "GameName = \"First\"\r\nBootName = \"Boot/../Same\"\r\n");
  platform::VirtualClock clock(5000);
  platform::SetClock(&clock);
  trov0::CMainSystem first;
  ASSERT_TRUE(first.Init(nullptr, game_.path().string(), ""));
  // The first window's tick falls due inside the second run, whose start destroys
  // the components the first one built: the tick must reach nothing freed.
  clock.Advance(trov0::CMainWindow::kTickIntervalMs);

  testsupport::TempFolder second;
  WriteGame(second, kHello);
  second.Write("ZornaStart.ini", "GameName = \"Second\"\r\nBootName = \"Boot/../Same\"\r\n");
  EXPECT_EQ(RunHeadless(second.path()), trov0::kStartFailureExitCode);
  const auto boxes = Transcript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(
      Utf8(boxes[0].text),
      "\u300eSecond\u300f\u306f\u3001\n\u65e2\u306b\u8d77\u52d5\u3057\u3066\u3044\u307e\u3059");
  // The first one is untouched and a different name starts beside it.
  EXPECT_NE(first.QueryInterface(&common::kVMGuid), nullptr);
  second.Write("ZornaStart.ini", "GameName = \"Second\"\r\nBootName = \"Other\"\r\n");
  EXPECT_EQ(RunHeadless(second.path()), 0);
  platform::SetClock(nullptr);
}

TEST_F(ShellTest, ALockThatCannotBeTakenDoesNotStopTheGame) {
  WriteGame(game_, kHello);
  // Too long for a lock file's name: the game starts without the lock.
  game_.Write("ZornaStart.ini",
              "GameName = \"Long\"\r\nBootName = \"" + std::string(300, 'B') + "\"\r\n");
  EXPECT_EQ(RunHeadless(game_.path()), 0);
  const auto boxes = Transcript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Hello from the shell");
}

TEST_F(ShellTest, APatchLibraryTakesOverTheRun) {
  WriteGame(game_, kHello);
  std::filesystem::copy_file(ZORNA_TEST_PATCH, game_.path() / "ZornaRunPatch.so");
  EXPECT_EQ(RunHeadless(game_.path()), 42);
  EXPECT_TRUE(Transcript().empty());  // nothing of the game ran

  std::filesystem::remove(game_.path() / "ZornaRunPatch.so");
  std::filesystem::copy_file(ZORNA_TEST_PLAIN, game_.path() / "ZornaRunPatch.so");
  EXPECT_EQ(RunHeadless(game_.path()), trov0::kStartFailureExitCode);
}

TEST_F(ShellTest, AFailingEngineStartStopsTheGameWithItsMessage) {
  struct Case {
    const char* call;
    const char* message;
    const char* reason;  // the English line's, after the game folder
  };
  const Case cases[] = {
      {"LoadMainEXFiles", "\u5916\u90e8\u5b9a\u7fa9\u30d5\u30a1\u30a4\u30eb",
       "the definition files do not load"},
      {"drawpluginmanager::CApp::Load", "DrawPluginManager\u306e\u521d\u671f\u5316",
       "the draw plug-ins cannot start"},
      {"fenno::CPLOV::Init", "\u30b9\u30d7\u30e9\u30a4\u30c8\u30a8\u30f3\u30b8\u30f3",
       "the sprite engine cannot start"},
      {"InitMsgSkip", "\u65e2\u8aad\u30b9\u30ad\u30c3\u30d7",
       "the read-message flags cannot be loaded"},
      {"partsengine::CPartsEngine::Init", "PartsEngine\u306e\u521d\u671f\u5316",
       "the parts engine cannot start"},
  };
  WriteGame(game_, kHello);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    common::FailServiceCallForTesting(c.call);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunHeadless(game_.path()), trov0::kStartFailureExitCode);
    const std::string err = ::testing::internal::GetCapturedStderr();
    common::FailServiceCallForTesting("");
    const auto boxes = Transcript();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(Utf8(boxes.back().text).find(c.message), std::string::npos)
        << Utf8(boxes.back().text);
    const std::string line = std::string(": ") + c.reason + "\n";
    ASSERT_GE(err.size(), line.size()) << err;
    EXPECT_EQ(err.substr(err.size() - line.size()), line) << err;
  }
}

// A start that fails once the window is up leaves no window waiting for a person,
// and names what failed.
TEST_F(ShellTest, AFailedStartLeavesNoWindow) {
  WriteGame(game_, kHello);
  game_.Write("code.tvb", "not a code image");
  trov0::CMainSystem system;
  EXPECT_FALSE(system.Init(nullptr, game_.path().string(), ""));
  system.Shutdown();
  EXPECT_EQ(system.Window().GetHandle(), nullptr);
  EXPECT_EQ(system.GetStartProblem().path, (game_.path() / "code.tvb").string());
  EXPECT_EQ(system.GetStartProblem().reason, "not a loadable code image");
  EXPECT_FALSE(Transcript().empty());
}

TEST_F(ShellTest, AMissingExtensionLibraryStopsTheStart) {
  WriteGame(game_, kHello);
  game_.Write("ZornaStart.ini",
              "GameName = \"Shell Test\"\r\nCodeName = \"code.tvb\"\r\n"
              "LoadDLL = { \"Missing.dll\" }\r\n");
  EXPECT_EQ(RunHeadless(game_.path()), trov0::kStartFailureExitCode);
  const auto boxes = Transcript();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(Utf8(boxes[0].text),
            "DLL\u3010 Missing.dll \u3011\u306e\u8aad\u307f\u8fbc\u307f\u306b\u5931\u6557\u3057"
            "\u307e\u3057\u305f");
}

// Everything below the window is rebuilt in the same order; the timer, the window
// and the paths survive.
TEST_F(ShellTest, AResetTearsDownAndRebuildsInOrder) {
  WriteGame(game_, kResetOnOk);
  std::filesystem::create_directory(game_.path() / "DLL");
  std::filesystem::copy_file(ZORNA_TEST_EXTENSION, game_.path() / "DLL" / "Ext.so");
  game_.Write("ZornaStart.ini",
              "GameName = \"Shell Test\"\r\nCodeName = \"code.tvb\"\r\n"
              "LoadDLL = { \"Ext.dll\" }\r\n");
  // The shell's timer never runs backwards within a process, so the virtual clock
  // starts past anything the real clock showed to earlier tests.
  platform::VirtualClock clock(platform::NowMs() + 5000);
  platform::SetClock(&clock);
  platform::PushScriptedAnswer(1);  // OK: reset
  platform::PushScriptedAnswer(2);  // Cancel: end
  trov0::ClearRecordedComponentCalls();
  trov0::CMainSystem system;
  ASSERT_TRUE(system.Init(nullptr, game_.path().string(), ""));
  auto* timer = static_cast<ITimer*>(system.QueryInterface(&common::kTimerGuid));
  clock.Advance(250);
  EXPECT_EQ(timer->GetTime(), 250u);
  ASSERT_EQ(system.ExtensionLibraries().size(), 1u);
  using SupplierFunction = void* (*)();
  auto* module = system.ExtensionLibraries()[0];
  const auto supplierOf =
      reinterpret_cast<SupplierFunction>(platform::FindNativeSymbol(module, "TestSupplier"));
  ASSERT_NE(supplierOf, nullptr);
  void* firstSupplier = supplierOf();
  EXPECT_NE(firstSupplier, nullptr);
  // The library of the first run reports its unloading, which the reset does.
  using ObserverSetter = void (*)(void (*)(const char*));
  const auto setObserver =
      reinterpret_cast<ObserverSetter>(platform::FindNativeSymbol(module, "TestSetUnloadObserver"));
  ASSERT_NE(setObserver, nullptr);
  static int unloads = 0;
  unloads = 0;
  setObserver([](const char*) { ++unloads; });

  IVM* firstVM = static_cast<IVM*>(system.QueryInterface(&common::kVMGuid));
  firstVM->AddRef();
  EXPECT_EQ(system.Run(), 0);
  EXPECT_EQ(system.ResetCount(), 1);
  EXPECT_GE(timer->GetTime(), 250u);  // not restarted by the reset
  EXPECT_EQ(unloads, 1);
  EXPECT_TRUE(system.ExtensionLibraries().empty());  // unloaded again at the end
  firstVM->Release();

  const auto order = trov0::ComponentCreationOrder();
  const auto& calls = trov0::RecordedComponentCalls();
  ASSERT_GE(calls.size(), 3 * order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_TRUE(calls[i].create);
    EXPECT_EQ(calls[i].creator, order[i]);
    EXPECT_FALSE(calls[order.size() + i].create);
    EXPECT_EQ(calls[order.size() + i].creator, order[order.size() - 1 - i]);
    EXPECT_TRUE(calls[2 * order.size() + i].create);
    EXPECT_EQ(calls[2 * order.size() + i].creator, order[i]);
  }
  platform::SetClock(nullptr);
}

// Stands for a player of the sound engine, which registers with the volume groups.
class CountingListener final : public VolumeListener {
 public:
  void OnVolume(int32_t, int32_t) override { ++calls; }
  void OnMute(int32_t, bool) override { ++calls; }
  int calls = 0;
};

// After each way the components go, the window's messages keep coming (ticks, mouse
// moves, activation), and the window's objects stay reachable by GUID: none of
// them may reach an object of the torn-down components or of a destroyed window.
TEST_F(ShellTest, NothingReachesTheComponentsOrTheWindowAfterTheyGo) {
  enum class End { kShutdown, kFailedRestartAtReset, kCleanEnd };
  struct Case {
    const char* name;
    End end;
    const char* source;
  };
  const Case cases[] = {
      {"shutdown after a start", End::kShutdown, kHello},
      {"a reset whose new start fails", End::kFailedRestartAtReset, kResetOnOk},
      {"a clean end", End::kCleanEnd, kHello},
  };
  platform::VirtualClock clock(5000);
  platform::SetClock(&clock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteGame(game_, c.source);
    platform::ResetHeadlessWindows();
    const int shownBefore = platform::CursorDisplayCount();
    trov0::CMainSystem system;
    ASSERT_TRUE(system.Init(nullptr, game_.path().string(), ""));
    trov0::CMainWindow& window = system.Window();
    platform::NativeWindow* native = window.GetNativeWindow();
    platform::SetHeadlessFocus(native);
    auto* volumes =
        static_cast<IVolumeValancer*>(system.QueryInterface(&common::kVolumeValancerGuid));
    CountingListener listener;
    volumes->AddListener(&listener);
    // Hidden by the game: whoever lets the cursor object go shows the cursor again.
    static_cast<IHideMouseCursorByGame*>(system.QueryInterface(&common::kHideMouseCursorByGameGuid))
        ->SetHide(true);
    ASSERT_NE(window.GetMouseCursor(), nullptr);
    EXPECT_FALSE(window.GetMouseCursor()->IsShown());

    switch (c.end) {
      case End::kShutdown:
        system.Shutdown();
        break;
      case End::kFailedRestartAtReset:
        platform::PushScriptedAnswer(1);  // OK: reset
        common::FailServiceCallForTesting("partsengine::CPartsEngine::Init");
        EXPECT_EQ(system.Run(), trov0::kStartFailureExitCode);
        common::FailServiceCallForTesting("");
        break;
      case End::kCleanEnd:
        EXPECT_EQ(system.Run(), 0);
        break;
    }
    Transcript();
    EXPECT_EQ(window.GetMouseCursor(), nullptr);
    EXPECT_EQ(platform::CursorDisplayCount(), shownBefore);

    if (window.GetNativeWindow() != nullptr) {
      platform::InjectWindowMessage({native, platform::wm::kMouseMove, 0, 2 | (2 << 16)});
      platform::InjectWindowMessage({native, platform::wm::kActivate, platform::wm::kActive, 0});
    }
    clock.Advance(trov0::CMainWindow::kTickIntervalMs);
    window.PumpMessages();
    volumes->SetVolume(0, 50);
    EXPECT_EQ(listener.calls, 0);

    auto* text = static_cast<IInputString*>(system.QueryInterface(&common::kInputStringGuid));
    text->Begin();
    text->SetPosition(3, 4);
    text->End();
    // An engine asked for now gets no window that is gone.
    auto* engine = static_cast<IGraphEngine*>(system.QueryInterface(&common::kGraphEngineGuid));
    ASSERT_NE(engine, nullptr);
    if (window.GetNativeWindow() == nullptr) {
      EXPECT_FALSE(engine->CreateDevice());
    }
    engine->Release();
  }
  platform::SetClock(nullptr);
}

TEST_F(ShellTest, DebugModeAttachesThePluginsAndShowsTheVersion) {
  constexpr char kKeyed[] = R"(
.keyc 7
.main main
.func main void
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";
  WriteGame(game_, kKeyed);
  const std::vector<uint8_t> debugFile = tools::MakeDebugInfoFile(7);
  game_.Write("code.DebugA",
              std::string_view(reinterpret_cast<const char*>(debugFile.data()), debugFile.size()));
  game_.Write("Version.txt", "1.05");
  trov0::CMainSystem system;
  ASSERT_TRUE(system.Init(nullptr, game_.path().string(), ""));
  EXPECT_EQ(system.Window().GetTitle(), "Shell Test [ 1.05 ]");
  EXPECT_EQ(system.DebugPlugins().attachedCount, 5);
  ASSERT_NE(system.Window().GetMenuBar()->GetSubmenu(0), nullptr);
  EXPECT_EQ(system.Window().GetMenuBar()->GetSubmenu(0)->GetItemCount(), 5);
  EXPECT_EQ(system.Run(), 0);
  for (ITolvaDebugPlugin* row : system.DebugPlugins().rows) EXPECT_EQ(row, nullptr);
}

TEST_F(ShellTest, CommandLineOptionsFollowTheTable) {
  struct Case {
    const char* line;
    const char* optionD;
  };
  const Case cases[] = {
      {"-D=plugins", "plugins"}, {"-D=\"my plugins\"", "my plugins"},
      {"/D=a -D=b", "b"},        {"-d=lower", ""},
      {"-D=kept -X", ""},  // a letter without "=" cancels every option
      {"-D=\"open", ""},         {"bare -D=x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WriteGame(game_, kHello);
    trov0::CMainSystem system;
    ASSERT_TRUE(system.Init(nullptr, game_.path().string(), c.line));
    EXPECT_EQ(system.OptionDFolder(), c.optionD);
  }
}

TEST_F(ShellTest, OptionHThatNamesNoSocketShowsItsMessage) {
  WriteGame(game_, kHello);
  trov0::CMainSystem system;
  const std::string line = "-H=" + (game_.path() / "no-such-socket").string();
  ASSERT_TRUE(system.Init(nullptr, game_.path().string(), line));
  const auto boxes = Transcript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Utf8(boxes[0].text),
            "\u5b9f\u884c\u5f15\u6570\u3010 H "
            "\u3011\u306e\u30d1\u30e9\u30e1\u30fc\u30bf\u304c\u4e0d\u660e\u3067\u3059");
  EXPECT_TRUE(system.IdeSocket().empty());
}

TEST(CommandLineTest, Tokenizes) {
  struct Case {
    const char* line;
    bool ok;
    std::vector<std::pair<char, std::string>> tokens;
  };
  const Case cases[] = {
      {"", true, {}},
      {"  a  b ", true, {{0, "a"}, {0, "b"}}},
      {"\"x y\" z", true, {{0, "x y"}, {0, "z"}}},
      {"-D=\"a b\" -P=12", true, {{'D', "a b"}, {'P', "12"}}},
      {"-H=", true, {{'H', ""}}},
      {"\tx", true, {{0, "\tx"}}},
      {"\x95\x20x y", true, {{0, "\x95\x20x"}, {0, "y"}}},  // a trail byte 0x20 is no blank
      {"\"open", false, {}},
      {"-D", false, {}},
      {"-Dx", false, {}},
      {"-D=\"open", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<trov0::CommandLineOption> options;
    ASSERT_EQ(trov0::TokenizeCommandLine(c.line, options), c.ok);
    if (!c.ok) continue;
    ASSERT_EQ(options.size(), c.tokens.size());
    for (size_t i = 0; i < options.size(); ++i) {
      EXPECT_EQ(options[i].letter, c.tokens[i].first);
      EXPECT_EQ(options[i].value, c.tokens[i].second);
    }
  }
}

}  // namespace
