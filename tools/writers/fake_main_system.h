// The fake main system the VM tests, the VM fuzz targets and the VM benchmark run
// the real VM in: it answers the interfaces the VM asks for by GUID. No test
// framework here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/main_system.h"
#include "common/window_interfaces.h"
#include "vm/exec/vm.h"

namespace vmprograms {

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
  // The input engine's two interfaces, answered when set (the key state with a
  // reference for the caller).
  IInputDevice* inputDevice = nullptr;
  IKeyState* keyState = nullptr;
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

inline void* FakeMainSystem::QueryInterface(const common::GUID* guid) {
  if (guid == nullptr) return nullptr;
  const common::GUID& g = *guid;
  if (std::find(refused.begin(), refused.end(), g) != refused.end()) return nullptr;
  if (g == common::kWinMsg2Guid || g == common::kWinMsgGuid) return static_cast<IWinMsg2*>(this);
  if (g == common::kMainWindowGuid) return static_cast<IMainWindow*>(this);
  if (g == common::kShutdownGuid) return static_cast<IShutdown*>(this);
  if (g == common::kResetGuid || g == common::kReset2Guid) return static_cast<IReset2*>(this);
  if (g == common::kIDEWndGuid) return static_cast<IIDEWnd*>(this);
  if (g == common::kZududPathGuid) return static_cast<IZududPath*>(this);
  if (g == common::kTimerGuid) return static_cast<ITimer*>(this);
  if (g == common::kGameVersionGuid) return static_cast<IGameVersion*>(this);
  if (g == common::kTrov0IniGuid || g == common::kTrov0Ini2Guid)
    return static_cast<startup::ITrov0Ini2*>(this);
  if (g == common::kVMGuid) return trov3vm::g_vm;
  if (g == common::kInputDeviceGuid) return inputDevice;
  if (g == common::kKeyStateGuid && keyState != nullptr) {
    keyState->AddRef();
    return keyState;
  }
  return nullptr;
}

inline bool FakeMainSystem::Init() {
  ++initCalls;
  return initResult;
}

inline bool FakeMainSystem::PumpMessages() {
  ++pumpCalls;
  if (onPump) onPump();
  if (pumpCalls > maxPumps) pumpBudgetExhausted = true;
  return IsRunning();
}

inline bool FakeMainSystem::IsRunning() {
  // Read after onPump, so a debugger hook still gets the pump that follows a halt.
  const auto* vm = static_cast<const trov3vm::CTolvaVM*>(trov3vm::g_vm);
  const bool halted = stopWhenHalted && vm != nullptr && vm->Halted();
  return !shutdownRequested && !resetRequested && !pumpBudgetExhausted && !halted;
}

}  // namespace vmprograms
