// ASSERT: a failed condition asks whether the script may go on.
#include <string>

#include "common/messages.h"
#include "vm/exec/instructions/handlers.h"
#include "vm/exec/vm.h"

namespace trov3vm {
namespace {

// ページフレームの取得に失敗１:%d：命令コード【 ASSERT 】
constexpr char kNoPage[] =
    "\x83y\x81[\x83W\x83t\x83\x8C\x81[\x83\x80\x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94s\x82P:%"
    "d\x81"
    "F\x96\xBD\x97\xDF\x83R\x81[\x83h\x81y ASSERT \x81z";
// 存在しない文字列フレームを削除しようとしている：命令コード【 ASSERT 】
constexpr char kReleaseFailed[] =
    "\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2\x95\xB6\x8E\x9A\x97\xF1\x83t\x83\x8C\x81["
    "\x83\x80\x82\xF0"
    "\x8D\xED\x8F\x9C\x82\xB5\x82\xE6\x82\xA4\x82\xC6\x82\xB5\x82\xC4\x82\xA2\x82\xE9\x81"
    "F\x96\xBD\x97\xDF\x83R\x81[\x83h\x81y ASSERT \x81z";
// 【 … 】 around the place, then ＶＭを続行しますか？
constexpr char kOpen[] = "\x81y ";
constexpr char kClose[] = " \x81z\n\n";
constexpr char kQuestion[] = "\x82u\x82l\x82\xF0\x91\xB1\x8Ds\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H";

}  // namespace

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
  std::string question = kOpen + file->GetString() + common::FormatString("(%d)", line) + kClose;
  if (vm.IsDebugMode()) question += expression->GetString() + "\n\n";
  question += kQuestion;
  if (!vm.Memory().ReleasePage(filePage) || !vm.Memory().ReleasePage(expressionPage)) {
    vm.ReportVMError(kReleaseFailed);
    return;
  }
  if (condition != 0) return;
  if (common::ShowMessageBoxOkCancel("%s", question.c_str()) != common::kIdOk) vm.HaltExecution();
}

}  // namespace trov3vm
