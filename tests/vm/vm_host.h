// A small host for running the real VM in tests: a fake main system that answers
// the interfaces the VM asks for by GUID, a game folder with an assembled code
// image, and helpers to read what the script did.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/main_system.h"
#include "tests/support/test_support.h"
#include "vm/exec/vm.h"

namespace vmtest {

// Each interface is a face of this one object. The pump answers false once the
// script asked for exit or reset, once the VM (g_vm) has halted, or after
// `maxPumps` calls, so an idling VM always gives the test its thread back at once;
// the budget only bounds a VM waiting for a debugger that never comes.
class FakeMainSystem final : public IMainSystem,
                             public IInitMainSystem,
                             public IWinMsg2,
                             public IMainWindow,
                             public IShutdown,
                             public IReset2,
                             public IIDEWnd,
                             public IZududPath,
                             public ITimer,
                             public IGameVersion,
                             public startup::ITrov0Ini2 {
 public:
  void* QueryInterface(const common::GUID* guid) override;

  // IInitMainSystem
  bool Init() override;
  // IWinMsg2
  bool PumpMessages() override;
  bool IsRunning() override;
  // IMainWindow
  common::WindowHandle GetHWND() override { return &windowToken_; }
  IRect* GetViewRect() override { return nullptr; }
  bool InitPosAndSize() override { return true; }
  bool IsWindowActive() override { return true; }
  bool Present() override { return true; }
  int32_t GetViewWidth() override { return 800; }
  int32_t GetViewHeight() override { return 600; }
  // IShutdown
  void Shutdown() override { shutdownRequested = true; }
  // IReset2
  void Reset() override { resetRequested = true; }
  bool IsReset() override { return resetRequested; }
  // IIDEWnd
  common::WindowHandle GetIDEWindow() override { return nullptr; }
  // IZududPath
  const char* GetGameFolder() override { return gameFolder.c_str(); }
  const char* GetGameFolder2() override { return gameFolder.c_str(); }
  const char* GetSaveFolder() override { return gameFolder.c_str(); }
  // ITimer
  void Nop() override {}
  uint32_t GetTime() override { return time; }
  // IGameVersion
  void Set(int32_t version) override { gameVersion = version; }
  int32_t Get() override { return gameVersion; }
  // ITrov0Ini2
  int32_t IniFileVersion() const override { return 1; }
  int32_t ViewWidth() const override { return 800; }
  int32_t ViewHeight() const override { return 600; }
  const char* GameName() const override { return "VMTest"; }
  const char* RegName() const override { return "VMTest"; }
  const char* CodeName() const override { return codeName.c_str(); }
  const char* MainVM() const override { return "tolva"; }
  const char* DLL() const override { return ""; }
  const char* LoadDLL(int32_t) const override { return nullptr; }
  const char* SaveFolder() const override { return "SaveData"; }

  // Interfaces QueryInterface refuses.
  std::vector<common::GUID> refused;
  // Game folder as the engine names it, with a trailing backslash.
  std::string gameFolder;
  std::string codeName = "code.tvb";
  int32_t gameVersion = 100;
  uint32_t time = 0;
  bool initResult = true;
  int initCalls = 0;
  int pumpCalls = 0;
  int maxPumps = 2000;
  bool pumpBudgetExhausted = false;
  // Off for a test that watches a halted VM go on pumping.
  bool stopWhenHalted = true;
  bool shutdownRequested = false;
  bool resetRequested = false;
  // Runs inside every pump, before it answers (a debugger driving the VM).
  std::function<void()> onPump;

 private:
  int windowToken_ = 0;
};

// A game folder, the fake main system and the VM made by CreateVMInstance.
class VMHostTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Assembles `source` into the game folder's code image; with `debugFileKey`,
  // also the ".DebugA" file carrying that key. Fails the test on assembly errors.
  void WriteProgram(std::string_view source, std::optional<int32_t> debugFileKey = {});
  // A new VM and its Init.
  bool StartVM();
  // WriteProgram, StartVM, Run; false when Init failed.
  bool RunProgram(std::string_view source);
  trov3vm::CTolvaVM& vm() { return *vm_; }
  // The int in a global, by name, through IVMGlobal; nullopt when missing.
  std::optional<int32_t> GlobalInt(std::string_view name);
  // The VM error dialogs and message boxes since the last call: their texts cut
  // at the call-stack part, as UTF-8.
  std::vector<std::string> Messages();

  FakeMainSystem host_;
  trov3vm::CTolvaVM* vm_ = nullptr;
};

// The Shift-JIS bytes of a UTF-8 text.
std::string Sjis(std::string_view utf8);

}  // namespace vmtest
