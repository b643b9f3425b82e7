#include "app/main_system.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <system_error>

#include "app/builtin_library_table.h"
#include "app/input/input_engine.h"
#include "app/message_texts.h"
#include "app/registry/component_registry.h"
#include "common/messages.h"
#include "common/path.h"
#include "common/surface.h"
#include "common/threads.h"
#include "common/window_interfaces.h"
#include "debugger/web_api.h"
#include "formats/cg/cg_manager.h"
#include "formats/definition/main_ex_file.h"
#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "graphics/surface/surface_factory.h"
#include "libs/file_dialog_library.h"
#include "libs/math_library.h"
#include "libs/msg_skip.h"
#include "parts/parts_engine.h"
#include "platform/address_space.h"
#include "platform/clock.h"
#include "platform/end_deadline.h"
#include "platform/end_joins.h"
#include "platform/end_signal.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/process/ide_link.h"
#include "platform/process/process_wait.h"
#include "platform/sjis.h"
#include "platform/text.h"
#include "sound/sound_engine.h"
#include "sound/sound_engine_library.h"
#include "sprite/sprite_engine.h"
#include "vm/exec/vm.h"

namespace trov0 {

namespace {

using namespace messages::app;

constexpr char kStartFileName[] = "ZornaStart.ini";
constexpr char kWindowClassName[] = "ZornaRunWindowClass";
constexpr char kDrawGraphPlugin[] = "DrawGraph";
constexpr char kMsgSkipFile[] = "MsgSkip.msk";

// Shared by every timer: the clamp keeps time from ever going backwards.
uint32_t g_lastTime = 0;

// Copies one character (a lead byte takes the byte after it along, unseen).
void CopyChar(std::string_view line, size_t& i, std::string& out) {
  out += line[i];
  if (platform::sjis::IsLeadByte(static_cast<uint8_t>(line[i])) && i + 1 < line.size())
    out += line[++i];
  ++i;
}

// At an opening quote: the bytes up to the closing one, which is consumed.
bool ReadQuoted(std::string_view line, size_t& i, std::string& out) {
  ++i;
  while (i < line.size() && line[i] != '"') CopyChar(line, i, out);
  if (i >= line.size()) return false;
  ++i;
  return true;
}

// The bytes up to the next blank or the end; the blank is consumed.
void ReadPlain(std::string_view line, size_t& i, std::string& out) {
  while (i < line.size() && line[i] != ' ') CopyChar(line, i, out);
  if (i < line.size()) ++i;
}

// "%d": leading white space, a sign, at least one digit.
bool ReadDecimal(const std::string& text, int32_t& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const long parsed = std::strtol(begin, &end, 10);
  if (end == begin) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

// What a limit on the address space left, for a failure that may be its doing: empty
// without a limit.
std::string AddressSpaceNote() {
  const int64_t headroom = platform::AddressSpaceHeadroom();
  if (headroom < 0) return std::string();
  return " (" + std::to_string(headroom >> 20) + " MiB of address space left under the limit)";
}

}  // namespace

bool TokenizeCommandLine(std::string_view line, std::vector<CommandLineOption>& options) {
  options.clear();
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ') {
      ++i;
      continue;
    }
    CommandLineOption option;
    if (c == '"') {
      if (!ReadQuoted(line, i, option.value)) return false;
    } else if (c == '-' || c == '/') {
      if (i + 2 >= line.size() || line[i + 2] != '=') return false;
      option.letter = line[i + 1];
      i += 3;
      if (i < line.size() && line[i] == '"') {
        if (!ReadQuoted(line, i, option.value)) return false;
      } else {
        ReadPlain(line, i, option.value);
      }
    } else {
      ReadPlain(line, i, option.value);
    }
    options.push_back(std::move(option));
  }
  return true;
}

common::WindowHandle CMainSystem::IDEWnd::GetIDEWindow() {
  return platform::HasIde() ? &token_ : nullptr;
}

uint32_t CMainSystem::Timer::GetTime() {
  auto now = static_cast<uint32_t>(platform::NowMs());
  if (now < g_lastTime) now = g_lastTime;
  g_lastTime = now;
  return now - start_;
}

void CMainSystem::Timer::Start() {
  start_ = static_cast<uint32_t>(platform::NowMs());
}

void* CMainSystem::TolvaDebug::QueryInterface(const common::GUID* guid) {
  if (guid == nullptr || *guid != common::kMainSystemGuid) return nullptr;
  return static_cast<IMainSystem*>(&owner_);
}

bool CInstanceLock::Acquire(std::string_view name) {
  Release();
  lock_ = platform::AcquireInstanceLock(name);
  return lock_ != nullptr;
}

void CInstanceLock::Release() {
  if (lock_ != nullptr) platform::ReleaseInstanceLock(lock_);
  lock_ = nullptr;
}

int32_t LOpenWeb::OpenURL(const char* url) {
  return trov0::OpenURL(host_, url != nullptr ? url : "");
}

int32_t LOpenWeb::OpenHTML(const char* file) {
  return trov0::OpenHTML(host_, file != nullptr ? file : "");
}

CMainSystem::CMainSystem() {
  openWeb_.SetHost(window_.GetCommandHost());
}

CMainSystem::~CMainSystem() {
  // An end that did not come through Shutdown (a failed rebuild after a reset) is a
  // failed start's.
  platform::BeginEndJoins(kStartFailureExitCode);
  common::SafeRelease(supplier_);
  DetachDebugPlugins(debugPlugins_);
  setCallback_.Clear();
  ReleaseVM();
  window_.ReleaseMouseCursor();
  DestroyAllComponents();
  volumeManager_.ClearListeners();
  FreeExtensionDLLs(extensionModules_);
  // The debugger's windows show what went above; a later run starts afresh.
  debugger::StopWebDebugger();
}

bool CMainSystem::Init(void* moduleInstance, const std::string& gameFolder,
                       std::string_view commandLine) {
  // Under an address-space limit any step may find no memory or no thread for its
  // work: the start fails as for any other reason, and says why.
  try {
    return InitSteps(moduleInstance, gameFolder, commandLine);
  } catch (const std::bad_alloc&) {
    return FailStart(gameFolderHost_, "out of memory" + AddressSpaceNote());
  } catch (const std::system_error& error) {
    if (!common::IsNoThreadError(error)) throw;
    return FailStart(gameFolderHost_, "no thread can be started" + AddressSpaceNote());
  }
}

bool CMainSystem::InitSteps(void* moduleInstance, const std::string& gameFolder,
                            std::string_view commandLine) {
  moduleInstance_ = moduleInstance;
  gameFolderHost_ = gameFolder;
  // Relative data names start at the game folder, as the current folder did.
  platform::Paths().Reset();
  platform::Paths().SetBaseFolder(gameFolderHost_);
  ParseCommandLine(commandLine);
  if (!LoadStartIni()) {
    // A parse that stopped for the game's end is no failure: nothing was read or
    // written yet.
    if (ini_.GaveUp()) {
      endedWhileStarting_ = true;
      return false;
    }
    return FailStart(
        gameFolderHost_ + "/" + kStartFileName,
        ini_.TooLarge() ? "larger than 1 MiB (with its includes)" : "not a valid start-up file");
  }
  InitPaths();
  dllFolder_ = paths_.gameFolder + ini_.DLL();
  gameName_ = ini_.GameName();
  common::SetGameName(gameName_);
  msgBox_.SetCaption(gameName_);
  // An empty lock name locks nothing, as an unnamed mutex never met another.
  // The lock file is the name plus ".lock", one host path component.
  const std::string lockName = FitFolderName(SanitizeFolderName(ini_.BootName()), 5);
  if (!lockName.empty() && !instanceLock_.Acquire(lockName)) {
    common::ShowMessageBox(kAlreadyRunning, gameName_.c_str());
    return FailStart(gameFolderHost_, "the game is already running");
  }
  // The window reads the window settings and deletes them until the exit writes them
  // again: an end asked for before (an end signal, also during option P's wait)
  // stops the start here, so that no run loses them.
  if (platform::Ending()) {
    endedWhileStarting_ = true;
    return false;
  }
  if (!CreateMainWindow()) return FailStart(gameFolderHost_, "no game window can be made");
  if (!window_.CreateMainSurface(ini_.ViewWidth(), ini_.ViewHeight()))
    return FailStart(gameFolderHost_, "the main surface cannot be made" + AddressSpaceNote());
  if (!RebuildComponents())
    return FailStart(gameFolderHost_, "the engine or an extension library cannot start");
  AttachMouseCursor();
  if (window_.StartsInFullScreen()) fullScreen_.EnterFullScreen();
  CheckFreeDiskSpace();
  timer_.Start();
  InitVolumes();
  // From here an end the script thread cannot reach still writes the settings.
  window_.PublishEndFiles();
  if (!CreateVM()) return FailStart(gameFolderHost_, "the script VM cannot be made");
  {
    const platform::HeldBy held("the start (the code image, the definitions, the engines)");
    if (!InitVM()) return FailCodeImage();
  }
  if (IsVMDebugMode()) {
    window_.SetTitle(gameName_ + " [ " + FormatGameVersion(paths_.gameFolder, gameVersion_.Get()) +
                     " ]");
    AttachDebugPlugins(debugPlugins_, &tolvaDebug_);
    BuildDebugPluginMenu(debugPlugins_, window_.GetMenuBar());
    window_.RedrawMenuBar();
  }
  initialised_ = true;
  return true;
}

void CMainSystem::ParseCommandLine(std::string_view commandLine) {
  std::vector<CommandLineOption> options;
  if (!TokenizeCommandLine(commandLine, options)) return;
  for (const CommandLineOption& option : options) {
    switch (option.letter) {
      case 'D':
        optionDFolder_ = option.value;
        break;
      case 'H':
        // The IDE is reached through a socket named here, not a window handle.
        if (platform::SetIdeSocketPath(option.value))
          ideSocket_ = option.value;
        else
          common::ShowMessageBox(kOptionHUnknown);
        break;
      case 'P': {
        int32_t pid = 0;
        // No window yet, so there is nothing to pump while waiting.
        if (ReadDecimal(option.value, pid)) platform::WaitForProcessExit(pid, nullptr);
        break;
      }
      default:
        break;
    }
  }
}

bool CMainSystem::FailStart(std::string path, std::string reason) {
  if (startProblem_.reason.empty()) startProblem_ = {std::move(path), std::move(reason)};
  return false;
}

bool CMainSystem::FailCodeImage() {
  // A failure after the image loaded has been named already.
  if (!startProblem_.reason.empty()) return false;
  std::string path;
  if (!platform::Paths().Resolve(ini_.CodeName(), path))
    return FailStart(gameFolderHost_, "the code image lies outside the game folder");
  platform::HostFailure failure = platform::HostFailure::kNone;
  if (platform::CanOpenHostFile(path, &failure))
    return FailStart(path, "not a loadable code image");
  return FailStart(path, failure == platform::HostFailure::kMissing  ? "no such file"
                         : failure == platform::HostFailure::kDenied ? "permission denied"
                                                                     : "cannot be read");
}

bool CMainSystem::LoadStartIni() {
  const std::string folder =
      common::AddTrailingBackslash(platform::PathResolver::ToEngineForm(gameFolderHost_));
  return ini_.Parse(folder + kStartFileName);
}

void CMainSystem::InitPaths() {
  platform::Paths().AddAllowedRoot(gameFolderHost_);
  trov0::InitPaths(platform::PathResolver::ToEngineForm(gameFolderHost_), ini_.GameName(), paths_);
  settingsFolder_ = MakeSettingsFolder(paths_.saveFolder, ini_.SaveFolder());
}

bool CMainSystem::CreateMainWindow() {
  window_.SetUseJoypad(ini_.UseJoypad());
  window_.SetOwner(this);
  window_.SetClassName(kWindowClassName);
  return window_.Create(false, moduleInstance_, ini_.ViewWidth(), ini_.ViewHeight(),
                        settingsFolder_, gameName_);
}

bool CMainSystem::RebuildComponents() {
  FreeExtensionDLLs(extensionModules_);
  common::SafeRelease(supplier_);
  supplier_ = new (std::nothrow) CComponentSupplier();
  if (supplier_ == nullptr) return false;
  // The dialogs find the main window through the registry at each call.
  filedialog::SetFileDialogMainSystemFinder([]() -> IMainSystem* {
    return static_cast<IMainSystem*>(trov0::FindComponent(common::kMainSystemGuid));
  });
  // The sound engine starts on its first use and finds the main system then.
  pirra::SetMainSystemFinder([]() -> IMainSystem* {
    return static_cast<IMainSystem*>(trov0::FindComponent(common::kMainSystemGuid));
  });
  // Script libraries bind by name when the code image loads: register them first.
  if (!RegisterBuiltinLibraries()) return false;
  // The manager adds its exit callback through the registry's main system and finds
  // plug-in modules among the extension libraries loaded below.
  drawpluginmanager::SetDrawPluginHost({[]() -> IMainSystem* {
                                          return static_cast<IMainSystem*>(
                                              trov0::FindComponent(common::kMainSystemGuid));
                                        },
                                        FindExtensionModule});
  if (!CreateAllComponents(moduleInstance_, this, supplier_)) return false;
  return LoadExtensionDLLs(dllFolder_, supplier_, extensionModules_, ini_, optionDFolder_);
}

void CMainSystem::TearDownComponents() {
  FreeExtensionDLLs(extensionModules_);
  // What the window and the volume groups hold of the components goes with them:
  // the window's messages keep coming through the tear-down and after it.
  window_.ReleaseMouseCursor();
  // The 3D engine keeps the supplier unreferenced: it must not use it from here on.
  common::SafeRelease(supplier_);
  DestroyAllComponents();
  volumeManager_.ClearListeners();
}

void CMainSystem::AttachMouseCursor() {
  umbo::CMouseCursor* cursor =
      umbo::g_inputEngine != nullptr ? umbo::g_inputEngine->GetMouseCursor() : nullptr;
  window_.AttachMouseCursor(cursor, &timer_);
}

void CMainSystem::InitVolumes() {
  volumeManager_.SetSettingsFolder(settingsFolder_);
  volumeManager_.InitVolumes(ini_.VolumeValancers(), ini_.DefaultVolumeRate());
  volumeManager_.LoadVolumes();
  volumeManager_.SetCount(static_cast<int32_t>(ini_.VolumeValancers().size()));
}

bool CMainSystem::CreateVM() {
  ReleaseVM();
  if (!trov3vm::CreateVMInstance(moduleInstance_, &binder_)) return false;
  if (trov3vm::g_vm == nullptr) {
    common::ShowMessageBox(kVMCreateFailed);
    return false;
  }
  vm_ = trov3vm::g_vm;
  vm_->AddRef();
  return true;
}

bool CMainSystem::InitVM() {
  if (vm_ == nullptr || !vm_->Init(this, &initFace_)) {
    // The loads of a start (the code image, the definitions, the read-message flags)
    // give up for the game's end: the start ends there, as a clean end.
    if (!initialised_ && platform::Ending()) endedWhileStarting_ = true;
    Shutdown();
    return false;
  }
  return true;
}

void CMainSystem::ReleaseVM() {
  vmDebugMode_ = nullptr;
  common::SafeRelease(vm_);
  common::SafeRelease(trov3vm::g_vm);
}

bool CMainSystem::IsVMDebugMode() {
  if (vm_ == nullptr) return false;
  if (vmDebugMode_ == nullptr)
    vmDebugMode_ = static_cast<IVMDebugMode*>(vm_->QueryInterface(&trov3vm::kVMDebugModeGuid));
  return vmDebugMode_ != nullptr && vmDebugMode_->IsDebugMode();
}

std::string CMainSystem::MsgSkipFileName() {
  std::string name = common::AddTrailingBackslash(paths_.saveFolder);
  name += common::AddTrailingBackslash(ini_.SaveFolder());
  name += GetDefinitionString(kSaveFilePrefixKey, "");
  name += kMsgSkipFile;
  return name;
}

bool CMainSystem::InitAfterLoad() {
  // Each step's loads give up for the game's end (the definitions, the archives'
  // tables, the read-message flags): a step that failed then is no failure to tell,
  // and the start ends there as a clean end.
  const auto failed = [this](const char* box, const char* reason) {
    if (platform::Ending()) return false;
    common::ShowMessageBox("%s", box);
    return FailStart(gameFolderHost_, reason);
  };
  if (!mainex::LoadMainEXFiles(this))
    return failed(kDefinitionFilesFailed, "the definition files do not load");
  if (!LoadDrawPlugin(kDrawGraphPlugin))
    return failed(kDrawPluginFailed, "the draw plug-ins cannot start");
  cgmanager::CCGManager* cg = cgmanager::GetCGManager();
  if (cg == nullptr ||
      !cg->Init(this, graph::GetGraph(),
                surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid)))
    return failed(kCGManagerFailed, "the picture manager cannot start");
  fenno::CPLOV* sprite = fenno::GetSpriteEngine();
  if (sprite == nullptr || !sprite->Init(this))
    return failed(kSpriteEngineFailed, "the sprite engine cannot start");
  if (!libs::InitMsgSkip(MsgSkipFileName(), [] { return platform::Ending(); }))
    return failed(kMsgSkipFailed, "the read-message flags cannot be loaded");
  libs::SetSeedByCurrentTime();
  partsengine::CPartsEngine* parts = partsengine::GetPartsEngine();
  if (parts == nullptr || !parts->Init())
    return failed(kPartsEngineFailed, "the parts engine cannot start");
  return true;
}

bool CMainSystem::IsScriptStoppedForGood() {
  // Only our own VM is ever created here.
  return vm_ != nullptr && static_cast<trov3vm::CTolvaVM*>(vm_)->EndedWithoutExit();
}

int CMainSystem::Run() {
  if (vm_ == nullptr) {
    Shutdown();
    return 0;
  }
  for (;;) {
    window_.ClearMainSurface();
    const bool lacked = !RunVM();
    // Without a person to see its dialog, a script stopped by an error (or by the
    // end of main) ends the run as a failure.
    const bool failed = !platform::WindowsAreSeen() && IsScriptStoppedForGood();
    // A reset never outlives an end: the window's exit has begun (system.Exit, a
    // signal the VM stopped for before its script pumped), or headless the script
    // stopped for good and nothing would end the restarts.
    if (failed || window_.IsEnding() || platform::Ending()) resetPending_ = false;
    // The end begins here, before anything a debugger page shows goes.
    if (!resetPending_) debugger::EndWebDebugger();
    setCallback_.RunExitCallbacks();
    DetachDebugPlugins(debugPlugins_);
    ReleaseVM();
    if (!resetPending_) {
      endLacked_ = lacked;
      endFailed_ = failed;
      Shutdown();
      return endExitCode_;
    }
    // Reset: everything below the window is rebuilt; the timer keeps running.
    window_.SaveSettingsForReset();
    resetPending_ = false;
    ++resetCount_;
    TearDownComponents();
    // A failed rebuild is a failed start, so it must not look like a clean end.
    if (!RebuildComponents()) return kStartFailureExitCode;
    AttachMouseCursor();
    if (!CreateVM()) return kStartFailureExitCode;
    // The rebuild's loads give up for the game's end (a code image of many
    // megabytes): InitVM has then ended the run through Shutdown, its settings
    // written, and that is a clean end.
    if (!InitVM()) return platform::Ending() ? endExitCode_ : kStartFailureExitCode;
    if (IsVMDebugMode()) AttachDebugPlugins(debugPlugins_, &tolvaDebug_);
  }
}

bool CMainSystem::RunVM() {
  const char* lack = nullptr;
  try {
    vm_->Run();
    return true;
  } catch (const std::bad_alloc&) {
    lack = "out of memory";
  } catch (const std::system_error& error) {
    if (!common::IsNoThreadError(error)) throw;
    lack = "no thread can be started";
  }
  std::fprintf(stderr, "zornarun: %s: %s%s\n", platform::TerminalTextUtf8(gameFolderHost_).c_str(),
               lack, AddressSpaceNote().c_str());
  // The end a closed window makes: the settings are written as the window goes.
  window_.Shutdown();
  return false;
}

void CMainSystem::Shutdown() {
  // Also the end of a failed start, whose log windows may have opened pages.
  debugger::EndWebDebugger();
  window_.GetMainSurface()->ReleaseGraphEngine();
  // A failed start leaves no window waiting, nor its settings gone; the window of a
  // script that stopped stays until a person closes it.
  if (!initialised_) {
    window_.RestoreWindowSettingOfFailedStart();
    window_.DestroyWindow();
  }
  window_.DrainMessages(/*waitForClose=*/true);
  // The window has gone, its settings written: from here the end only lets go, and
  // waits for a thread no longer than its bound (platform/end_joins.h).
  endExitCode_ = EndExitCode();
  platform::BeginEndJoins(endExitCode_);
  TearDownComponents();
  window_.GetMainSurface()->ReleaseLateGraphEngine();
  initialised_ = false;
}

int CMainSystem::EndExitCode() const {
  if (!initialised_) return endedWhileStarting_ ? 0 : kStartFailureExitCode;
  if (endLacked_) return kLackExitCode;
  int32_t code = 0;
  window_.QuitReceived(&code);
  // Without a person to see its dialog, a script stopped for good ends as a failure.
  return endFailed_ && code == 0 ? kScriptFailureExitCode : code;
}

void* CMainSystem::QueryInterface(const common::GUID* guid) {
  if (guid == nullptr) return nullptr;
  const common::GUID& g = *guid;
  // ORDER: the table's order.
  if (g == common::kMainSurfaceGuid) return static_cast<IMainSurface*>(window_.GetMainSurface());
  if (g == common::kMainWindowGuid || g == common::kWindowGuid || g == common::kMainWindow2Guid ||
      g == common::kMainWindow3Guid) {
    return static_cast<IMainWindow*>(window_.GetProxy());
  }
  if (g == common::kWinMsgGuid || g == common::kWinMsg2Guid)
    return static_cast<IWinMsg2*>(window_.GetWinMsg());
  if (g == common::kInputDeviceGuid || g == common::kInputDevice2Guid)
    return static_cast<IInputDevice2*>(window_.GetInputDevice());
  if (g == common::kMouseWheelGuid) return static_cast<IMouseWheel*>(window_.GetMouseWheel());
  if (g == common::kTimerGuid) return static_cast<ITimer*>(&timer_);
  if (g == common::kMsgBoxGuid) return static_cast<IMsgBox*>(&msgBox_);
  if (g == common::kTrov0IniGuid || g == common::kTrov0Ini2Guid)
    return static_cast<startup::ITrov0Ini2*>(&ini_);
  if (g == common::kSetCallbackGuid) return static_cast<ISetCallback*>(&setCallback_);
  if (g == common::kVolumeValancerGuid) return static_cast<IVolumeValancer*>(&volumeManager_);
  if (g == common::kGameVersionGuid) return static_cast<IGameVersion*>(&gameVersion_);
  if (g == common::kShutdownGuid) return static_cast<IShutdown*>(&window_);
  if (g == common::kResetGuid || g == common::kReset2Guid)
    return static_cast<IReset2*>(window_.GetReset());
  if (g == common::kOpenWebGuid) return static_cast<IOpenWeb*>(&openWeb_);
  if (g == common::kZududPathGuid) return static_cast<IZududPath*>(&paths_);
  if (g == common::kVMGuid) return vm_;
  if (g == common::kIDEWndGuid) return static_cast<IIDEWnd*>(&ideWnd_);
  if (g == common::kFullScreenGuid) return static_cast<IFullScreen*>(&fullScreen_);
  if (g == common::kDXOptionGuid)
    return static_cast<IDXOption*>(&window_.GetMainSurface()->GetDXOption());
  if (g == common::kDebugModeGuid) return static_cast<IDebugMode*>(&debugMode_);
  if (g == common::kKeyStateGuid) {
    IKeyState* keys = window_.GetKeyState();
    if (keys != nullptr) keys->AddRef();
    return keys;
  }
  if (g == common::kJoystickGuid) {
    IJoystick* joystick = window_.GetJoystick();
    if (joystick != nullptr) joystick->AddRef();
    return joystick;
  }
  if (g == common::kMouseCursorPosGuid) return static_cast<IMouseCursorPos*>(&mouseCursorPos_);
  if (g == common::kWindowSettingGuid)
    return static_cast<IWindowSetting*>(window_.GetWindowSettingProxy());
  if (g == common::kMouseCursorConfigGuid)
    return static_cast<IMouseCursorConfig*>(window_.GetMouseCursorConfigProxy());
  if (g == common::kHideMouseCursorByGameGuid)
    return static_cast<IHideMouseCursorByGame*>(window_.GetHideMouseCursorByGameProxy());
  if (g == common::kDisableScreensaverGuid)
    return static_cast<IDisableScreensaver*>(window_.GetDisableScreensaver());
  if (g == common::kInputStringGuid) return static_cast<IInputString*>(window_.GetInputString());
  if (g == common::kEXFileGuid) {
    mainex::CMainEXFile* definitions = mainex::GetMainEXFile();
    if (definitions == nullptr) return nullptr;
    definitions->AddRef();
    return static_cast<IEXFile*>(definitions);
  }
  if (g == common::kWindowActiveStateGuid)
    return static_cast<IWindowActiveState*>(window_.GetWindowActiveState());
  if (g == common::kGraphEngineGuid) return window_.GetMainSurface()->GetOrCreateGraphEngine();
  return nullptr;
}

}  // namespace trov0
