// ASSERT: a failed condition asks whether the script may go on.
#include <string>

#include "common/messages.h"
#include "vm/exec/instructions/handlers.h"
#include "vm/exec/vm.h"
#include "vm/message_texts.h"

namespace trov3vm {
namespace {

using namespace messages::vm;

}  // namespace

// Pops its operands last first, so the script pushes condition, expression page, file page, line.
void Exec_ASSERT(CTolvaVM& vm) {
  const int32_t line = vm.Pop();
  const int32_t filePage = vm.Pop();
  const int32_t expressionPage = vm.Pop();
  const int32_t condition = vm.Pop();
  const VMPage* file = vm.Memory().GetPage(filePage);
  if (file == nullptr) {
    vm.ReportVMError(kNoPage, filePage);
    return;
  }
  const VMPage* expression = vm.Memory().GetPage(expressionPage);
  if (expression == nullptr) {
    vm.ReportVMError(kNoPage, expressionPage);
    return;
  }
  // Built before the release below, because the text comes out of the two string pages.
  std::string question = kOpen + file->GetString() + common::FormatString("(%d)", line) + kClose;
  if (vm.IsDebugMode()) question += expression->GetString() + "\n\n";
  question += kQuestion;
  if (!vm.Memory().ReleasePage(filePage) || !vm.Memory().ReleasePage(expressionPage)) {
    vm.ReportVMError(kReleaseFailed);
    return;
  }
  // Tested only now, so that a condition that holds gives both pages back too.
  if (condition != 0) return;
  // The text goes through "%s" so that a percent sign in the expression isn't read as a format.
  // Any answer but OK halts.
  if (common::ShowMessageBoxOkCancel("%s", question.c_str()) != common::kIdOk) vm.HaltExecution();
}

}  // namespace trov3vm
