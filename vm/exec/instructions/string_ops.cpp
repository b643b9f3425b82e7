#include "vm/exec/instructions/handlers.h"

namespace trov3vm {

void RegisterStringOps(OpcodeTable&) {}

}  // namespace trov3vm
