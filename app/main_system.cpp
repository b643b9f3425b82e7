#include "app/main_system.h"

#include <cstdlib>
#include <new>

#include "app/common/messages.h"
#include "app/common/path.h"
#include "formats/archive/uzo_factory.h"
#include "platform/clock.h"
#include "platform/ide_link.h"
#include "platform/path_resolver.h"
#include "platform/process_wait.h"

namespace trov0 {

namespace {

// VMの作成に失敗しました
constexpr char kVMCreateFailed[] =
    "VM\x82\xcc\x8d\xec\x90\xac\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
// 実行引数【 H 】のパラメータが不明です
constexpr char kOptionHUnknown[] =
    "\x8e\xc0\x8d\x73\x88\xf8\x90\x94\x81\x79 H \x81\x7a\x82\xcc\x83\x70\x83\x89\x83\x81\x81\x5b"
    "\x83\x5e\x82\xaa\x95\x73\x96\xbe\x82\xc5\x82\xb7";

constexpr char kStartFileName[] = "ZornaStart.ini";

// Shared by every timer: the clamp keeps time from ever going backwards.
uint32_t g_lastTime = 0;

// Copies one character (a lead byte takes the byte after it along, unseen).
void CopyChar(std::string_view line, size_t& i, std::string& out) {
  out += line[i];
  if (common::IsSjisLeadByte(static_cast<uint8_t>(line[i])) && i + 1 < line.size())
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

CMainSystem::CMainSystem() = default;

CMainSystem::~CMainSystem() {
  ReleaseVM();
  ReleaseComponents();
}

bool CMainSystem::CreateComponents() {
  ReleaseComponents();
  supplier_ = new (std::nothrow) CComponentSupplier();
  if (supplier_ == nullptr) return false;
  // Script libraries bind by name when the code image loads: register them first.
  if (!uzofactory::RegisterUZOFactoryLibrary()) return false;
  return CreateAllComponents(moduleInstance_, this, supplier_);
}

void CMainSystem::ReleaseComponents() {
  DestroyAllComponents();
  common::SafeRelease(supplier_);
}

bool CMainSystem::Init(void* moduleInstance, const std::string& gameFolder,
                       std::string_view commandLine) {
  moduleInstance_ = moduleInstance;
  gameFolderHost_ = gameFolder;
  // Relative data names start at the game folder, as the current folder did.
  platform::Paths().Reset();
  platform::Paths().SetBaseFolder(gameFolderHost_);
  ParseCommandLine(commandLine);
  if (!LoadStartIni()) return false;
  InitPaths();
  dllFolder_ = paths_.gameFolder + ini_.DLL();
  gameName_ = ini_.GameName();
  common::SetGameName(gameName_);
  // Not built yet: single-instance lock, window, main surface, extension
  // libraries, mouse cursor, full screen, volume groups.
  if (!CreateComponents()) return false;
  CheckFreeDiskSpace();
  timer_.Start();
  if (!CreateVM()) return false;
  if (!InitVM()) return false;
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

bool CMainSystem::InitAfterLoad() {
  // The engines it starts (definition files, draw plug-ins, CG manager, sprite,
  // message skip, parts) do not exist yet.
  return true;
}

int CMainSystem::Run() {
  if (vm_ == nullptr) {
    Shutdown();
    return 0;
  }
  for (;;) {
    vm_->Run();
    ReleaseVM();
    if (!resetPending_) {
      Shutdown();
      return quitCode_;
    }
    // Reset: everything below the window is rebuilt; the timer keeps running.
    resetPending_ = false;
    ++resetCount_;
    // A failed rebuild is a failed start, so it must not look like a clean end.
    if (!CreateComponents()) return kStartFailureExitCode;
    if (!CreateVM()) return kStartFailureExitCode;
    if (!InitVM()) return kStartFailureExitCode;
  }
}

void CMainSystem::Shutdown() {
  // No window to drain and no extension libraries to unload yet.
  ReleaseComponents();
  initialised_ = false;
}

void* CMainSystem::QueryInterface(const common::GUID* guid) {
  if (guid == nullptr) return nullptr;
  const common::GUID& g = *guid;
  if (g == common::kMainWindowGuid) return static_cast<IMainWindow*>(&mainWindow_);
  if (g == common::kWinMsgGuid || g == common::kWinMsg2Guid)
    return static_cast<IWinMsg2*>(&winMsg_);
  if (g == common::kTimerGuid) return static_cast<ITimer*>(&timer_);
  if (g == common::kTrov0IniGuid || g == common::kTrov0Ini2Guid)
    return static_cast<startup::ITrov0Ini2*>(&ini_);
  if (g == common::kGameVersionGuid) return static_cast<IGameVersion*>(&gameVersion_);
  if (g == common::kShutdownGuid) return static_cast<IShutdown*>(&shutdown_);
  if (g == common::kResetGuid || g == common::kReset2Guid) return static_cast<IReset2*>(&reset_);
  if (g == common::kZududPathGuid) return static_cast<IZududPath*>(&paths_);
  if (g == common::kVMGuid) return vm_;
  if (g == common::kIDEWndGuid) return static_cast<IIDEWnd*>(&ideWnd_);
  if (g == common::kDebugModeGuid) return static_cast<IDebugMode*>(&debugMode_);
  return nullptr;
}

}  // namespace trov0
