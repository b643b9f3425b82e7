#include "debugger/output_log_library.h"

#include <iterator>

#include "debugger/log_store.h"
#include "platform/sjis.h"
#include "vm/program/hll_arguments.h"

namespace dplogviewer {
namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "debugger/output_log_library.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "debugger/output_log_library.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kFunctionNames) == kOutputLogFunctionCount);

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The tab at the first argument; null without a store or for an index outside.
CLogWnd* Tab(const HLLArgumentBlock& args) {
  COutputLog* store = GetOutputLog();
  return store != nullptr ? store->GetLog(IntArg(args, 0)) : nullptr;
}

bool SaveTab(const HLLArgumentBlock& args) {
  CLogWnd* tab = Tab(args);
  const std::string_view name = TextArg(args, 1);
  return tab != nullptr && IsLogFileName(name) && tab->SaveText(name, false);
}

// The name is checked here too: the tab saves under it when the store destroys it.
bool EnableTabAutoSave(const HLLArgumentBlock& args) {
  CLogWnd* tab = Tab(args);
  const std::string_view name = TextArg(args, 1);
  if (tab == nullptr || !IsLogFileName(name)) return false;
  tab->EnableAutoSave(name);
  return true;
}

bool Create(const HLLArgumentBlock& args, uintptr_t* result) {
  COutputLog* store = GetOutputLog();
  PutInt(result, store != nullptr ? store->CreateLog(TextArg(args, 0)) : -1);
  return true;
}
bool Output(const HLLArgumentBlock& args, uintptr_t*) {
  if (CLogWnd* tab = Tab(args)) tab->AddText(TextArg(args, 1));
  return true;
}
bool Clear(const HLLArgumentBlock& args, uintptr_t*) {
  if (CLogWnd* tab = Tab(args)) tab->Clear();
  return true;
}
bool Save(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, SaveTab(args));
  return true;
}
bool EnableAutoSave(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, EnableTabAutoSave(args));
  return true;
}
bool DisableAutoSave(const HLLArgumentBlock& args, uintptr_t* result) {
  CLogWnd* tab = Tab(args);
  if (tab != nullptr) tab->DisableAutoSave();
  PutBool(result, tab != nullptr);
  return true;
}

constexpr Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "debugger/output_log_library.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

bool IsLogFileName(std::string_view name) {
  size_t start = 0;
  while (true) {
    // A trail byte may be 0x5C: only whole characters are separators.
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end]))
      end += platform::sjis::CharLength(name, end);
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.find(':') != part.npos) return false;
    if (end >= name.size()) return true;
    start = end + 1;
  }
}

std::span<const char* const> OutputLogFunctionNames() {
  return kFunctionNames;
}

bool DispatchOutputLog(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  // A call without its words or its result word leaves every tab as it is.
  if (args == nullptr || result == nullptr) return number < kOutputLogFunctionCount;
  return DispatchTable<kHandlers>(number, args, result);
}

}  // namespace dplogviewer
