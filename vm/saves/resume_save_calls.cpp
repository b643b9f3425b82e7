// Placeholder until the save calls are written: each reports like an unknown call.
#include "vm/exec/instructions/syscalls.h"
#include "vm/exec/vm.h"

namespace trov3vm {
void SysResumeSave(CTolvaVM& vm) { vm.ReportVMError("%s", "SysResumeSave"); }
void SysResumeLoad(CTolvaVM& vm) { vm.ReportVMError("%s", "SysResumeLoad"); }
void SysResumeWriteComment(CTolvaVM& vm) { vm.ReportVMError("%s", "SysResumeWriteComment"); }
void SysResumeReadComment(CTolvaVM& vm) { vm.ReportVMError("%s", "SysResumeReadComment"); }
}  // namespace trov3vm
