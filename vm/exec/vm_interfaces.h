// The VM's faces to the shell, to the engines that report script errors and to
// the debuggers. Keep each interface's declaration order: callers use the slots.
#pragma once

#include <cstdint>

#include "common/interface.h"
#include "common/main_system.h"

namespace trov3vm {

// QueryInterface answers of the VM (borrowed: no reference added, valid as long
// as the VM).
inline constexpr common::GUID kVMSetTraceCallbackGuid =
    common::MakeGuid("{C9EB442C-0BBD-4431-BCAE-9C5423A66D61}");
// Our own: IVMTraceAddresses.
inline constexpr common::GUID kVMTraceAddressesGuid =
    common::MakeGuid("{5E0C7A3B-92D4-4F1E-8B6A-3C2D1E0F9A74}");
inline constexpr common::GUID kVMGameMsgGuid =
    common::MakeGuid("{87BCFA9C-1BD0-4D1C-B07A-F0F2954CAB81}");
inline constexpr common::GUID kVMGlobalGuid =
    common::MakeGuid("{10829C73-33E3-423B-BFBB-1592D483D9F4}");
inline constexpr common::GUID kVMPeekLockGuid =
    common::MakeGuid("{F181CBFB-6FD4-4E3C-8338-C90C7E700E39}");
inline constexpr common::GUID kVMDebugPageGuid =
    common::MakeGuid("{4CD9EBA2-DE24-462C-AA48-8D73EA5E55ED}");
inline constexpr common::GUID kVMDebugPage2Guid =
    common::MakeGuid("{C32436B0-82EA-481E-B434-E06B59D6432F}");
inline constexpr common::GUID kVMDebugPage3Guid =
    common::MakeGuid("{C7890BD2-C402-42A9-8F97-A4EFEAD0477B}");
inline constexpr common::GUID kVMDebugGuid =
    common::MakeGuid("{C005D7FC-F815-4D2B-9B6A-575EFABE1C9F}");
inline constexpr common::GUID kVMDebugTvbFileGuid =
    common::MakeGuid("{EF95E861-D06A-4BA5-88B2-B00E73A8131E}");
inline constexpr common::GUID kVMDebugModeGuid =
    common::MakeGuid("{6A481193-2EDF-4468-AF9F-DDFBEB3A1976}");
inline constexpr common::GUID kErrorMsgBoxGuid =
    common::MakeGuid("{1B78EBFF-C05F-4298-BB76-8C3517E9C91B}");
inline constexpr common::GUID kVMFuncListGuid =
    common::MakeGuid("{AE3FF233-3402-4D32-9FD3-6B13A5D46EE5}");

}  // namespace trov3vm

class IVM : public IInterface {
 public:
  virtual bool Init(IMainSystem* mainSystem, IInitMainSystem* callback) = 0;
  // Returns when the script has stopped (window closed or reset asked); always true.
  virtual bool Run() = 0;
  // A VM sub-object or null; no reference is added.
  virtual void* QueryInterface(const common::GUID* guid) = 0;
  // Answers 0 whatever the argument.
  virtual int32_t Reserved(int32_t value) = 0;

 protected:
  ~IVM() = default;
};

class IVMDebugMode {
 public:
  // The debug file was loaded and its key equals the program's KEYC value.
  virtual bool IsDebugMode() = 0;

 protected:
  ~IVMDebugMode() = default;
};

// Script errors of other components, through the VM error dialog with continue
// allowed. Not reference counted; lives as long as the VM.
class IErrorMsgBox {
 public:
  // True when the dialog was shown (whatever the answer); the text is shown as is.
  virtual bool Show(const char* text) = 0;

 protected:
  ~IErrorMsgBox() = default;
};

namespace trov3vm {

class ILibraryBinder;

// The VM of this start: `CreateVMInstance` releases the previous one and stores the
// new one here; the shell releases it at reset and exit.
extern IVM* g_vm;

// `binder` binds the code image's libraries at load (null: no binding); it must
// outlive the VM.
bool CreateVMInstance(void* moduleInstance, ILibraryBinder* binder);

// Asked now and then by a library call whose work grows with its input or lasts as long
// as the script asked: true once the process is ending and the script has had its time
// to reach a pump (as CTolvaVM::StopIfEnding). The VM is then stopped, and the call
// gives up where it is. False without a VM.
bool StopScriptCallIfEnding();

// While one lives, StopScriptCallIfEnding and the VM's own asks answer false: what a
// call writes once everything is ready (a load's restore, a state image into the
// script's array) is finished, not left half done. Only for work of a copy's cost.
class ScriptCallFinishes {
 public:
  ScriptCallFinishes();
  ~ScriptCallFinishes();
  ScriptCallFinishes(const ScriptCallFinishes&) = delete;
  ScriptCallFinishes& operator=(const ScriptCallFinishes&) = delete;

 private:
  IVM* vm_;
};

}  // namespace trov3vm
