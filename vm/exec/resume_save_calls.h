// Resume saves of a running VM: its position and stacks are taken from, or put
// back into, the machine around the image that vm/saves/resume_save.h reads and writes.
#pragma once

#include <string_view>

#include "vm/saves/resume_save.h"

namespace trov3vm {

class CTolvaVM;

bool ResumeSaveWriter(std::string_view folder, std::string_view name, ResumeLoadResult& result,
                      CTolvaVM& vm, std::string_view key, SaveStore& store);
// Everything is checked before the VM changes, so a refused save leaves it running.
bool ResumeLoadReader(std::string_view key, ResumeLoadResult& result, std::string_view folder,
                      std::string_view name, CTolvaVM& vm, SaveStore& store);

}  // namespace trov3vm
