#include "formats/archive/uzo_factory.h"

#include <new>
#include <string>

#include "common/files.h"
#include "common/path.h"
#include "common/string_wrapper.h"
#include "libs/builtin_libraries.h"

namespace uzofactory {

namespace {

CUZOFactory* g_factory = nullptr;

}  // namespace

CUZOFactory::~CUZOFactory() {
  for (auto& [number, file] : slots_) file->Release();
}

bool CUZOFactory::Exists(const char* name) {
  if (name == nullptr) return false;
  // The name is the script's: the path layer keeps it inside the allowed roots, and
  // a wildcard in it can only match archive files there.
  return common::FileExists(common::RemoveExtension(name) + ".uzo");
}

CUZOFile* CUZOFactory::Slot(int32_t slot) {
  const auto it = slots_.find(slot);
  if (it != slots_.end()) return it->second;
  auto* file = new (std::nothrow) CUZOFile();
  if (file != nullptr) slots_.emplace(slot, file);
  return file;
}

bool CUZOFactory::Load(int32_t slot, const char* name) {
  CUZOFile* file = Slot(slot);
  if (file == nullptr || mainSystem_ == nullptr) return false;
  auto* debug = static_cast<IDebugMode*>(mainSystem_->QueryInterface(&common::kDebugModeGuid));
  const bool debugMode = debug != nullptr && debug->IsDebugMode();
  return file->Open(name, debugMode);
}

IUZOFile* CUZOFactory::Get(int32_t slot) {
  return Slot(slot);
}

bool CreateUZOFactory(IMainSystem* mainSystem) {
  DestroyUZOFactory();
  g_factory = new (std::nothrow) CUZOFactory(mainSystem);
  return g_factory != nullptr;
}

void DestroyUZOFactory() {
  // Holders' references do not keep it: it goes with the component tear-down.
  CUZOFactory* factory = g_factory;
  g_factory = nullptr;
  delete factory;
}

IUZOFactory* QueryUZOFactory(const common::GUID& guid) {
  return guid == kUZOFactoryGuid ? g_factory : nullptr;
}

// ---- The "UZOFactory" script library ----

namespace {

using trov3vm::HLLArgumentBlock;

// ORDER: the dispatcher numbers.
constexpr const char* kFunctionNames[] = {
    "IsExistArchive",    "LoadArchive",          "GetCountOfData",
    "GetTitleByIndex",   "SearchTitle",          "PrefixSearchTitle",
    "SuffixSearchTitle", "GetCountOfSearchData", "GetSearchTitleByIndex",
};

int32_t IntArg(const HLLArgumentBlock* args, int at) {
  return static_cast<int32_t>(static_cast<uint32_t>(args->words[at]));
}

IString* StringArg(const HLLArgumentBlock* args, int at) {
  return reinterpret_cast<IString*>(args->words[at]);
}

const char* TextArg(const HLLArgumentBlock* args, int at) {
  const IString* text = StringArg(args, at);
  return text != nullptr ? text->Get() : "";
}

uintptr_t IntResult(int32_t value) {
  return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}

// Slot functions on a missing factory answer as an empty archive.
IUZOFile* SlotArg(const HLLArgumentBlock* args, int at) {
  return g_factory != nullptr ? g_factory->Get(IntArg(args, at)) : nullptr;
}

void SetText(IString* target, const char* text) {
  if (target != nullptr) target->Set(text != nullptr ? text : "");
}

bool Dispatch(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  if (number >= std::size(kFunctionNames)) return false;
  if (args == nullptr || result == nullptr) return true;
  switch (number) {
    case 0:  // IsExistArchive(string name) -> bool
      *result = g_factory != nullptr && g_factory->Exists(TextArg(args, 0)) ? 1 : 0;
      break;
    case 1:  // LoadArchive(int slot, string name) -> bool
      *result = g_factory != nullptr && g_factory->Load(IntArg(args, 0), TextArg(args, 1)) ? 1 : 0;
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
