#include "debugger/output_log_library.h"

#include <iterator>

#include "debugger/log_store.h"
#include "libs/builtin_libraries.h"
#include "platform/sjis.h"
#include "vm/program/hll_arguments.h"

namespace dplogviewer {
namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

// ORDER: the dispatcher numbers.
constexpr const char* kFunctionNames[] = {
    "Create", "Output", "Clear", "Save", "EnableAutoSave", "DisableAutoSave",
};

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The tab at the first argument; null without a store or for an index outside.
CLogWnd* Tab(const HLLArgumentBlock* args) {
  COutputLog* store = GetOutputLog();
  return store != nullptr ? store->GetLog(IntArg(args, 0)) : nullptr;
}

bool Save(const HLLArgumentBlock* args) {
  CLogWnd* tab = Tab(args);
  const std::string_view name = TextArg(args, 1);
  return tab != nullptr && IsLogFileName(name) && tab->SaveText(name, false);
}

// The name is checked here too: the tab saves under it when the store destroys it.
bool EnableAutoSave(const HLLArgumentBlock* args) {
  CLogWnd* tab = Tab(args);
  const std::string_view name = TextArg(args, 1);
  if (tab == nullptr || !IsLogFileName(name)) return false;
  tab->EnableAutoSave(name);
  return true;
}

bool Dispatch(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  if (number >= std::size(kFunctionNames)) return false;
  if (args == nullptr || result == nullptr) return true;
  switch (number) {
    case 0: {  // Create(string name) -> int
      COutputLog* store = GetOutputLog();
      *result = IntResult(store != nullptr ? store->CreateLog(TextArg(args, 0)) : -1);
      break;
    }
    case 1:  // Output(int log, string text)
      if (CLogWnd* tab = Tab(args)) tab->AddText(TextArg(args, 1));
      break;
    case 2:  // Clear(int log)
      if (CLogWnd* tab = Tab(args)) tab->Clear();
      break;
    case 3:  // Save(int log, string name) -> bool
      *result = BoolResult(Save(args));
      break;
    case 4:  // EnableAutoSave(int log, string name) -> bool
      *result = BoolResult(EnableAutoSave(args));
      break;
    case 5: {  // DisableAutoSave(int log) -> bool
      CLogWnd* tab = Tab(args);
      if (tab != nullptr) tab->DisableAutoSave();
      *result = BoolResult(tab != nullptr);
      break;
    }
  }
  return true;
}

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

bool RegisterOutputLogLibrary() {
  return libs::RegisterBuiltinLibrary("OutputLog", kFunctionNames, &Dispatch);
}

}  // namespace dplogviewer
