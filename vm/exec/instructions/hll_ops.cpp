#include "vm/exec/instructions/handlers.h"

namespace trov3vm {

void RegisterLibraryCallOps(OpcodeTable&) {}

}  // namespace trov3vm
