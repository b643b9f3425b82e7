// The system calls on the saves. CALLSYS (syscall_ops.cpp) dispatches
// by number; these entries pop their own arguments and push their results.
#pragma once

namespace trov3vm {

class CTolvaVM;

// vm/exec/global_save_calls.cpp
void SysGlobalSave(CTolvaVM& vm);  // 1
void SysGlobalLoad(CTolvaVM& vm);  // 2
void SysGroupSave(CTolvaVM& vm);   // 24
void SysGroupLoad(CTolvaVM& vm);   // 25

// vm/exec/resume_save_calls.cpp
void SysResumeSave(CTolvaVM& vm);          // 8
void SysResumeLoad(CTolvaVM& vm);          // 9
void SysResumeWriteComment(CTolvaVM& vm);  // 22
void SysResumeReadComment(CTolvaVM& vm);   // 23

}  // namespace trov3vm
