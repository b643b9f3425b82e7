// What a debugger window finds behind the debug host in a test: the VM as the main
// system hands it out (only its debug faces answer) and a main system holding that VM
// and the start-up file's names.
#pragma once

#include <string>
#include <type_traits>

#include "common/main_system.h"
#include "vm/exec/vm_interfaces.h"

namespace debugtest {

// The debug faces `Faces` carries, each answered when asked for.
template <class Faces>
class CFakeVMObject final : public common::CRefCounted<IVM> {
 public:
  explicit CFakeVMObject(Faces* faces) : faces_(faces) {}
  bool Init(IMainSystem*, IInitMainSystem*) override { return true; }
  bool Run() override { return true; }
  void* QueryInterface(const common::GUID* guid) override {
    if (*guid == trov3vm::kVMDebugGuid) return static_cast<IVMDebug*>(faces_);
    if (*guid == trov3vm::kVMDebugPage3Guid) return static_cast<IVMDebugPage3*>(faces_);
    if (*guid == trov3vm::kVMDebugTvbFileGuid) return static_cast<IVMDebugTvbFile*>(faces_);
    if constexpr (std::is_base_of_v<IVMSetTraceCallback, Faces>) {
      if (*guid == trov3vm::kVMSetTraceCallbackGuid)
        return static_cast<IVMSetTraceCallback*>(faces_);
    }
    return nullptr;
  }
  int32_t Reserved(int32_t) override { return 0; }

 private:
  Faces* faces_;
};

// The main system: the VM, and `name` as the game's and the registry's name.
class CFakeDebugSystem final : public IMainSystem, public startup::ITrov0Ini, public ITolvaDebug {
 public:
  CFakeDebugSystem(IVM* vm, std::string name) : vm_(vm), name_(std::move(name)) {}
  void* QueryInterface(const common::GUID* guid) override {
    if (*guid == common::kVMGuid) return vm_;
    if (*guid == common::kTrov0IniGuid) return static_cast<startup::ITrov0Ini*>(this);
    if (*guid == common::kMainSystemGuid) return static_cast<IMainSystem*>(this);
    return nullptr;
  }
  common::WindowHandle GetMainWindow() override { return nullptr; }
  int32_t IniFileVersion() const override { return 1; }
  int32_t ViewWidth() const override { return 640; }
  int32_t ViewHeight() const override { return 480; }
  const char* GameName() const override { return name_.c_str(); }
  const char* RegName() const override { return name_.c_str(); }
  const char* CodeName() const override { return "code.tvb"; }
  const char* MainVM() const override { return "tolva"; }
  const char* DLL() const override { return ""; }
  const char* LoadDLL(int32_t) const override { return nullptr; }
  const char* SaveFolder() const override { return "SaveData"; }

 private:
  IVM* vm_;
  std::string name_;
};

}  // namespace debugtest
