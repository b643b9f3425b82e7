// Placeholder until the save calls are written: each reports like an unknown call.
#include "vm/exec/instructions/syscalls.h"
#include "vm/exec/vm.h"

namespace trov3vm {
void SysGlobalSave(CTolvaVM& vm) { vm.ReportVMError("%s", "SysGlobalSave"); }
void SysGlobalLoad(CTolvaVM& vm) { vm.ReportVMError("%s", "SysGlobalLoad"); }
void SysGroupSave(CTolvaVM& vm) { vm.ReportVMError("%s", "SysGroupSave"); }
void SysGroupLoad(CTolvaVM& vm) { vm.ReportVMError("%s", "SysGroupLoad"); }
}  // namespace trov3vm
