#include "vm/exec/instructions/handlers.h"

namespace trov3vm {

void RegisterStructOps(OpcodeTable&) {}

}  // namespace trov3vm
