// The main system: owns the start-up file, the small services the rest of the
// system reaches through IMainSystem, and the VM; drives start-up, run, reset and
// shutdown. Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/components.h"
#include "app/extensions.h"
#include "app/folders.h"
#include "app/main_window.h"
#include "app/small_services.h"
#include "app/startup/ini_file.h"
#include "app/volume_manager.h"
#include "common/main_system.h"
#include "libs/binding.h"
#include "platform/process/instance_lock.h"
#include "vm/exec/vm_interfaces.h"

namespace trov0 {

// One token of the command line: an option letter and its value, or a bare token
// (letter 0).
struct CommandLineOption {
  char letter = 0;
  std::string value;
};

// Splits a command line (Shift-JIS aware); false when a quote is not closed or an
// option letter is not followed by "=": then no option may take effect.
bool TokenizeCommandLine(std::string_view line, std::vector<CommandLineOption>& options);

// Exit code of every start-up failure (a clean end gives the quit code).
inline constexpr int kStartFailureExitCode = 1;
// Exit code of a headless run whose script stopped without system.Exit.
inline constexpr int kScriptFailureExitCode = 2;
// Exit code of a run that found no memory or no thread past its own checks (an
// address-space limit reached): the failure of a start.
inline constexpr int kLackExitCode = kStartFailureExitCode;

// What stopped a start, for the one English line the process prints after the
// engine's own message: the host path of the file or folder at fault and why.
struct StartProblem {
  std::string path;
  std::string reason;
};

// A held single-instance lock; released when the main system ends.
class CInstanceLock {
 public:
  CInstanceLock() = default;
  ~CInstanceLock() { Release(); }
  CInstanceLock(const CInstanceLock&) = delete;
  CInstanceLock& operator=(const CInstanceLock&) = delete;
  // False only when another process holds the name; a lock that cannot be made
  // (logged) lets the start go on without it.
  bool Acquire(std::string_view name);
  void Release();

 private:
  platform::InstanceLock* lock_ = nullptr;
};

// The web-opening service over the main window's commands.
class LOpenWeb final : public IOpenWeb {
 public:
  void SetHost(IWindowCommandHost* host) { host_ = host; }
  int32_t OpenURL(const char* url) override;
  int32_t OpenHTML(const char* file) override;

 private:
  IWindowCommandHost* host_ = nullptr;
};

class CMainSystem final : public IMainSystem, private IMainWindowOwner {
 public:
  CMainSystem();
  ~CMainSystem();
  CMainSystem(const CMainSystem&) = delete;
  CMainSystem& operator=(const CMainSystem&) = delete;

  // `gameFolder` is the host path of the game folder (the current folder).
  bool Init(void* moduleInstance, const std::string& gameFolder, std::string_view commandLine);
  // After Init answered false: the first failure it met (empty path: none named).
  const StartProblem& GetStartProblem() const { return startProblem_; }
  // After Init answered false: an end was asked for while the game was starting, and
  // the start stopped there, no failure: before the window was made, with nothing of
  // the game read or written; after, at a step that gave up for the end (a code image
  // or definitions of many megabytes), with the window settings put back as read.
  bool EndedWhileStarting() const { return endedWhileStarting_; }
  // Runs until the script ends; answers the exit code.
  int Run();
  void Shutdown();

  void* QueryInterface(const common::GUID* guid) override;

  // What the command line set (tests read it).
  const std::string& OptionDFolder() const { return optionDFolder_; }
  const std::string& DllFolder() const { return dllFolder_; }
  const std::string& SettingsFolder() const { return settingsFolder_; }
  const std::string& IdeSocket() const { return ideSocket_; }
  int ResetCount() const { return resetCount_; }
  CMainWindow& Window() { return window_; }
  const ExtensionModules& ExtensionLibraries() const { return extensionModules_; }
  const DebugPluginTable& DebugPlugins() const { return debugPlugins_; }

 private:
  class InitFace final : public IInitMainSystem {
   public:
    explicit InitFace(CMainSystem& owner) : owner_(owner) {}
    bool Init() override { return owner_.InitAfterLoad(); }

   private:
    CMainSystem& owner_;
  };

  class IDEWnd final : public IIDEWnd {
   public:
    // A token, not a window: the link is a socket.
    common::WindowHandle GetIDEWindow() override;

   private:
    int token_ = 0;
  };

  class Timer final : public ITimer {
   public:
    void Nop() override {}
    uint32_t GetTime() override;
    void Start();

   private:
    uint32_t start_ = 0;
  };

  class GameVersion final : public IGameVersion {
   public:
    void Set(int32_t version) override { version_ = version; }
    int32_t Get() override { return version_; }

   private:
    int32_t version_ = 100;
  };

  class DebugMode final : public IDebugMode {
   public:
    explicit DebugMode(CMainSystem& owner) : owner_(owner) {}
    bool IsDebugMode() override { return owner_.IsVMDebugMode(); }

   private:
    CMainSystem& owner_;
  };

  class TolvaDebug final : public ITolvaDebug {
   public:
    explicit TolvaDebug(CMainSystem& owner) : owner_(owner) {}
    // Asked each time: null once the window is gone.
    common::WindowHandle GetMainWindow() override { return owner_.window_.GetHandle(); }
    void* QueryInterface(const common::GUID* guid) override;

   private:
    CMainSystem& owner_;
  };

  // IMainWindowOwner
  bool IsResetPending() override { return resetPending_; }
  void SetResetPending() override { resetPending_ = true; }
  void RunExitCallbacks() override { setCallback_.RunExitCallbacks(); }
  ITimer* GetTimer() override { return &timer_; }
  CSoundVolumeManager* GetVolumeManager() override { return &volumeManager_; }
  bool IsScriptStoppedForGood() override;
  std::string GetGameFolder() override { return paths_.gameFolder; }
  std::string GetSaveFolder() override { return paths_.saveFolder; }
  int32_t GetGameVersion() override { return gameVersion_.Get(); }
  bool RunDebugPluginCommand(int32_t command) override {
    return trov0::RunDebugPluginCommand(debugPlugins_, command);
  }

  void ParseCommandLine(std::string_view commandLine);
  bool InitSteps(void* moduleInstance, const std::string& gameFolder, std::string_view commandLine);
  // The VM's run. False when it ended for want of memory or of a thread (an address-space
  // limit reached), said on stderr: the game then ends as a closed window ends it, its
  // settings written.
  bool RunVM();
  bool LoadStartIni();
  void InitPaths();
  bool CreateMainWindow();
  bool RebuildComponents();
  void TearDownComponents();
  void AttachMouseCursor();
  void InitVolumes();
  bool CreateVM();
  bool InitVM();
  void ReleaseVM();
  bool IsVMDebugMode();
  bool InitAfterLoad();
  // Keeps the first failure of a start; answers false.
  bool FailStart(std::string path, std::string reason);
  // The code image that did not load: missing, unreadable or not an image.
  bool FailCodeImage();
  std::string MsgSkipFileName();
  // The exit code of the end under way, once its window has gone.
  int EndExitCode() const;

  // ORDER: destroyed last to first; the lock outlives everything else.
  CInstanceLock instanceLock_;
  bool initialised_ = false;
  bool endedWhileStarting_ = false;
  // The run's end: how it went, and the exit code it makes once the window has gone.
  bool endLacked_ = false;
  bool endFailed_ = false;
  int endExitCode_ = 0;
  StartProblem startProblem_;
  void* moduleInstance_ = nullptr;
  std::string gameFolderHost_;
  startup::CIniFile ini_;
  CMainWindow window_;
  Timer timer_;
  LOpenWeb openWeb_;
  CMsgBox msgBox_;
  CZududPath paths_;
  IDEWnd ideWnd_;
  CFullScreen fullScreen_{window_};
  CMouseCursorPos mouseCursorPos_{window_};
  CSoundVolumeManager volumeManager_;
  ExtensionModules extensionModules_;
  std::string optionDFolder_;
  std::string dllFolder_;
  std::string settingsFolder_;
  std::string ideSocket_;
  // Outlives every VM it binds for.
  libs::CLibraryBinder binder_;
  CComponentManager componentManager_;
  IComponentSupplier* supplier_ = nullptr;
  IVM* vm_ = nullptr;
  IVMDebugMode* vmDebugMode_ = nullptr;  // borrowed from vm_
  CSetCallback setCallback_;
  GameVersion gameVersion_;
  std::string gameName_;
  TolvaDebug tolvaDebug_{*this};
  DebugPluginTable debugPlugins_;
  DebugMode debugMode_{*this};
  InitFace initFace_{*this};
  bool resetPending_ = false;
  int resetCount_ = 0;
};

// The process entry: chooses the game folder, builds, runs and destroys the main
// system. `args` are the arguments after the program name.
int RunProcess(const std::string& executablePath, const std::vector<std::string>& args);

}  // namespace trov0
