// The "UZOFactory" script library: the script's view of the archive slots. It
// lives in the shell, which registers the script libraries; the factory it
// reaches stays a plain archive owner.
#include "app/uzo_factory_library.h"

#include <cstdint>
#include <iterator>

#include "common/interface.h"
#include "common/string_wrapper.h"
#include "formats/archive/uzo_factory.h"
#include "vm/program/hll_arguments.h"

namespace uzofactory {

namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "app/uzo_factory_library.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "app/uzo_factory_library.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kFunctionNames) == kUZOFactoryFunctionCount);

IUZOFactory* Factory() {
  return QueryUZOFactory(kUZOFactoryGuid);
}

// Slot functions on a missing factory answer as an empty archive.
IUZOFile* SlotArg(const HLLArgumentBlock& args, int at) {
  IUZOFactory* factory = Factory();
  return factory != nullptr ? factory->Get(IntArg(args, at)) : nullptr;
}

void SetText(IString* target, const char* text) {
  if (target != nullptr) target->Set(text != nullptr ? text : "");
}

// ---- the handlers, in list order

bool IsExistArchive(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, Factory() != nullptr && Factory()->Exists(TextArg(args, 0)));
  return true;
}
bool LoadArchive(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, Factory() != nullptr && Factory()->Load(IntArg(args, 0), TextArg(args, 1)));
  return true;
}
bool GetCountOfData(const HLLArgumentBlock& args, uintptr_t* result) {
  IUZOFile* file = SlotArg(args, 0);
  PutInt(result, file != nullptr ? file->GetCount() : 0);
  return true;
}
bool GetTitleByIndex(const HLLArgumentBlock& args, uintptr_t*) {
  IUZOFile* file = SlotArg(args, 0);
  SetText(StringArg(args, 2), file != nullptr ? file->GetTitle(IntArg(args, 1)) : "");
  return true;
}
// The prefix and suffix searches run the searches their names promise.
bool SearchTitle(const HLLArgumentBlock& args, uintptr_t* result) {
  IUZOFile* file = SlotArg(args, 0);
  PutInt(result, file != nullptr ? file->Search(TextArg(args, 1)) : 0);
  return true;
}
bool PrefixSearchTitle(const HLLArgumentBlock& args, uintptr_t* result) {
  IUZOFile* file = SlotArg(args, 0);
  PutInt(result, file != nullptr ? file->PrefixSearch(TextArg(args, 1)) : 0);
  return true;
}
bool SuffixSearchTitle(const HLLArgumentBlock& args, uintptr_t* result) {
  IUZOFile* file = SlotArg(args, 0);
  PutInt(result, file != nullptr ? file->SuffixSearch(TextArg(args, 1)) : 0);
  return true;
}
bool GetCountOfSearchData(const HLLArgumentBlock& args, uintptr_t* result) {
  IUZOFile* file = SlotArg(args, 0);
  PutInt(result, file != nullptr ? file->GetSearchCount() : 0);
  return true;
}
bool GetSearchTitleByIndex(const HLLArgumentBlock& args, uintptr_t*) {
  IUZOFile* file = SlotArg(args, 0);
  SetText(StringArg(args, 2), file != nullptr ? file->GetSearchTitle(IntArg(args, 1)) : "");
  return true;
}

constexpr Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "app/uzo_factory_library.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

std::span<const char* const> UZOFactoryFunctionNames() {
  return kFunctionNames;
}

bool DispatchUZOFactory(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  // A call without arguments or without a result word is answered and does nothing.
  if (args == nullptr || result == nullptr) return number < kUZOFactoryFunctionCount;
  return DispatchTable<kHandlers>(number, args, result);
}

}  // namespace uzofactory
