#include "vm/exec/instructions/handlers.h"

namespace trov3vm {

void RegisterObjectOps(OpcodeTable&) {}

}  // namespace trov3vm
