// The VM's run entry: the loop without a budget is instantiated here, the one with
// a budget in interpreter_budget.cpp.
#include <exception>

#include "vm/exec/interpret_loop.h"

namespace trov3vm {

extern template void CTolvaVM::InterpretLoop<true>(bool nested);
template void CTolvaVM::InterpretLoop<false>(bool nested);

void CTolvaVM::Interpret(bool nested) {
  for (;;) {
    // No exception may leave the VM: the shell would abort. The state was synced
    // before the table handler that threw.
    try {
      if (instructionsLeft_ == kNoBudget) {
        InterpretLoop<false>(nested);
      } else {
        InterpretLoop<true>(nested);
      }
      return;
    } catch (const std::exception&) {
      ReportOutOfMemory();
    }
  }
}

}  // namespace trov3vm
