// The main system: owns the start-up file, the small services the rest of the
// system reaches through IMainSystem, and the VM; drives start-up, run, reset and
// shutdown. Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/main_system.h"
#include "app/components.h"
#include "app/folders.h"
#include "app/startup/ini_file.h"
#include "libs/binding.h"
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

class CMainSystem final : public IMainSystem {
 public:
  CMainSystem();
  ~CMainSystem();
  CMainSystem(const CMainSystem&) = delete;
  CMainSystem& operator=(const CMainSystem&) = delete;

  // `gameFolder` is the host path of the game folder (the current folder).
  bool Init(void* moduleInstance, const std::string& gameFolder, std::string_view commandLine);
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

 private:
  // The faces, each a separate object so that names like Init and Shutdown of
  // different interfaces never meet.
  class InitFace final : public IInitMainSystem {
   public:
    explicit InitFace(CMainSystem& owner) : owner_(owner) {}
    bool Init() override { return owner_.InitAfterLoad(); }

   private:
    CMainSystem& owner_;
  };

  // No window yet: the pump only reports whether the script may go on.
  class WinMsg final : public IWinMsg2 {
   public:
    explicit WinMsg(CMainSystem& owner) : owner_(owner) {}
    bool PumpMessages() override { return IsRunning(); }
    bool IsRunning() override { return !owner_.quitPosted_ && !owner_.resetPending_; }

   private:
    CMainSystem& owner_;
  };

  class MainWindowProxy final : public IMainWindow {
   public:
    explicit MainWindowProxy(CMainSystem& owner) : owner_(owner) {}
    common::WindowHandle GetHWND() override { return nullptr; }
    IRect* GetViewRect() override { return nullptr; }
    bool InitPosAndSize() override { return true; }
    bool IsWindowActive() override { return true; }
    bool Present() override { return true; }
    int32_t GetViewWidth() override { return owner_.ini_.ViewWidth(); }
    int32_t GetViewHeight() override { return owner_.ini_.ViewHeight(); }

   private:
    CMainSystem& owner_;
  };

  class ShutdownFace final : public IShutdown {
   public:
    explicit ShutdownFace(CMainSystem& owner) : owner_(owner) {}
    // Posts the quit with code 0, as the window's close does.
    void Shutdown() override { owner_.quitPosted_ = true; }

   private:
    CMainSystem& owner_;
  };

  class ResetFace final : public IReset2 {
   public:
    explicit ResetFace(CMainSystem& owner) : owner_(owner) {}
    void Reset() override {
      owner_.resetPending_ = true;
      owner_.resetAsked_ = true;
    }
    bool IsReset() override { return owner_.resetAsked_; }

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

  void ParseCommandLine(std::string_view commandLine);
  bool LoadStartIni();
  void InitPaths();
  bool CreateComponents();
  void ReleaseComponents();
  bool CreateVM();
  bool InitVM();
  void ReleaseVM();
  bool IsVMDebugMode();
  bool InitAfterLoad();

  bool initialised_ = false;
  void* moduleInstance_ = nullptr;
  std::string gameFolderHost_;
  startup::CIniFile ini_;
  InitFace initFace_{*this};
  WinMsg winMsg_{*this};
  MainWindowProxy mainWindow_{*this};
  ShutdownFace shutdown_{*this};
  ResetFace reset_{*this};
  IDEWnd ideWnd_;
  CZududPath paths_;
  Timer timer_;
  GameVersion gameVersion_;
  DebugMode debugMode_{*this};
  std::string optionDFolder_;
  std::string dllFolder_;
  std::string settingsFolder_;
  std::string ideSocket_;
  std::string gameName_;
  // Outlives every VM it binds for.
  libs::CLibraryBinder binder_;
  CComponentSupplier* supplier_ = nullptr;
  IVM* vm_ = nullptr;
  IVMDebugMode* vmDebugMode_ = nullptr;  // borrowed from vm_
  bool quitPosted_ = false;
  int quitCode_ = 0;
  bool resetPending_ = false;
  bool resetAsked_ = false;
  int resetCount_ = 0;
};

// The process entry: chooses the game folder, builds, runs and destroys the main
// system. `args` are the arguments after the program name.
int RunProcess(const std::string& executablePath, const std::vector<std::string>& args);

}  // namespace trov0
