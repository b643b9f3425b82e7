// The "UZOFactory" script library: the script's view of the archive slots. It
// lives in the shell, which registers the script libraries; the factory it
// reaches stays a plain archive owner.
#include "app/uzo_factory_library.h"

#include <cstdint>
#include <iterator>

#include "common/interface.h"
#include "common/string_wrapper.h"
#include "formats/archive/uzo_factory.h"
#include "libs/builtin_libraries.h"
#include "vm/program/hll_arguments.h"

namespace uzofactory {

namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

// ORDER: the dispatcher numbers.
constexpr const char* kFunctionNames[] = {
    "IsExistArchive",    "LoadArchive",          "GetCountOfData",
    "GetTitleByIndex",   "SearchTitle",          "PrefixSearchTitle",
    "SuffixSearchTitle", "GetCountOfSearchData", "GetSearchTitleByIndex",
};

IUZOFactory* Factory() {
  return QueryUZOFactory(kUZOFactoryGuid);
}

// Slot functions on a missing factory answer as an empty archive.
IUZOFile* SlotArg(const HLLArgumentBlock* args, int at) {
  IUZOFactory* factory = Factory();
  return factory != nullptr ? factory->Get(IntArg(args, at)) : nullptr;
}

void SetText(IString* target, const char* text) {
  if (target != nullptr) target->Set(text != nullptr ? text : "");
}

bool Dispatch(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  if (number >= std::size(kFunctionNames)) return false;
  if (args == nullptr || result == nullptr) return true;
  switch (number) {
    case 0:  // IsExistArchive(string name) -> bool
      *result = Factory() != nullptr && Factory()->Exists(TextArg(args, 0)) ? 1 : 0;
      break;
    case 1:  // LoadArchive(int slot, string name) -> bool
      *result = Factory() != nullptr && Factory()->Load(IntArg(args, 0), TextArg(args, 1)) ? 1 : 0;
      break;
    case 2: {  // GetCountOfData(int slot) -> int
      IUZOFile* file = SlotArg(args, 0);
      *result = IntResult(file != nullptr ? file->GetCount() : 0);
      break;
    }
    case 3: {  // GetTitleByIndex(int slot, int index, ref string title)
      IUZOFile* file = SlotArg(args, 0);
      SetText(StringArg(args, 2), file != nullptr ? file->GetTitle(IntArg(args, 1)) : "");
      break;
    }
    // Prefix and suffix searches run the searches their names promise.
    case 4:    // SearchTitle(int slot, string text) -> int
    case 5:    // PrefixSearchTitle(int slot, string text) -> int
    case 6: {  // SuffixSearchTitle(int slot, string text) -> int
      IUZOFile* file = SlotArg(args, 0);
      int32_t hits = 0;
      if (file != nullptr) {
        const char* text = TextArg(args, 1);
        hits = number == 4   ? file->Search(text)
               : number == 5 ? file->PrefixSearch(text)
                             : file->SuffixSearch(text);
      }
      *result = IntResult(hits);
      break;
    }
    case 7: {  // GetCountOfSearchData(int slot) -> int
      IUZOFile* file = SlotArg(args, 0);
      *result = IntResult(file != nullptr ? file->GetSearchCount() : 0);
      break;
    }
    case 8: {  // GetSearchTitleByIndex(int slot, int index, ref string title)
      IUZOFile* file = SlotArg(args, 0);
      SetText(StringArg(args, 2), file != nullptr ? file->GetSearchTitle(IntArg(args, 1)) : "");
      break;
    }
  }
  return true;
}

}  // namespace

bool RegisterUZOFactoryLibrary() {
  return libs::RegisterBuiltinLibrary("UZOFactory", kFunctionNames, &Dispatch);
}

}  // namespace uzofactory
