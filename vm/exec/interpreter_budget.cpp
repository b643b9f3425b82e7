// The interpreter loop with an instruction budget (interpret_loop.h).
#include "vm/exec/interpret_loop.h"

namespace trov3vm {

template void CTolvaVM::InterpretLoop<true>(bool nested);

}  // namespace trov3vm
