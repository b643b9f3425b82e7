#include "vm/exec/instructions/handlers.h"

namespace trov3vm {

void RegisterArrayOps(OpcodeTable&) {}

}  // namespace trov3vm
