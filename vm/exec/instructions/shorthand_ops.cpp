#include "vm/exec/instructions/handlers.h"

namespace trov3vm {

void RegisterShortHandOps(OpcodeTable&) {}

}  // namespace trov3vm
