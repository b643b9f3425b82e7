/*
 * Answers a debugger's questions about a running VM and its program, and passes on its break, go
 * and step requests. The debug objects keep no data of their own: they read through a shared
 * holder that leads to the VM and its page table. CTolvaVM::QueryDebugInterface is the way in; it
 * makes the objects on demand and fills in the holder before handing out a pointer. Failed lookups
 * mostly answer -1 for numbers and null for pointers, so a debugger may ask about pages and
 * symbols that don't exist.
 */
#include "vm/exec/debug_objects.h"

#include <new>

#include "vm/exec/vm.h"
#include "vm/interfaces/vm_wrappers.h"
#include "vm/memory/memory_manager.h"

namespace trov3vm {

namespace {

// Covers both a holder without a page table and a page the table doesn't have, so callers test one
// pointer.
const VMPage* PageOf(const DebugObjectHolder& holder, int32_t page) {
  return holder.pages != nullptr ? holder.pages->GetPage(page) : nullptr;
}

const CScriptProgram& ProgramOf(const DebugObjectHolder& holder) {
  return holder.vm->Program();
}

// A negative number wraps in the cast, -1 becoming 4294967295, and is left to GetFunction to
// judge. Callers take null as no such function.
const FunctionRecord* FunctionOf(const DebugObjectHolder& holder, int32_t function) {
  return ProgramOf(holder).GetFunction(static_cast<uint32_t>(function));
}

const StructRecord* StructOf(const DebugObjectHolder& holder, int32_t structNumber) {
  const auto& structs = ProgramOf(holder).structs;
  if (structNumber < 0 || static_cast<size_t>(structNumber) >= structs.size()) return nullptr;
  return &structs[static_cast<size_t>(structNumber)];
}

// The answer points into the vector, so it holds only while the vector is unchanged. With 3
// records, indexes 0 to 2 are found; -1 and 3 give null.
template <class Record>
const Record* At(const std::vector<Record>& records, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= records.size()) return nullptr;
  return &records[static_cast<size_t>(index)];
}

int32_t TopOf(const FrameStack& stack) {
  int32_t page = -1;
  // An empty stack has no top; -1 rather than a word outside it.
  if (!stack.Top(page)) return -1;
  return page;
}

}  // namespace

// ---- IVMDebug ----

int32_t CVMDebug::GetIP() {
  return holder_.vm->IPOffset();
}

bool CVMDebug::Break() {
  holder_.vm->DebugBreak();
  // The answer is the debug mode as it stands after the request, not a result of the break itself.
  return holder_.vm->IsDebugMode();
}

void CVMDebug::Go() {
  holder_.vm->DebugGo();
}

void CVMDebug::Step() {
  holder_.vm->DebugStep();
}

bool CVMDebug::IsHalted() {
  // Halted is simply the go flag being off, whatever turned it off.
  return !holder_.vm->GoFlag();
}

// ---- IVMDebugPage ----

int32_t CVMDebugPage::GetNumofPage() {
  return holder_.pages != nullptr ? holder_.pages->PageTableSize() : 0;
}

// Repeats PageOf's lookup because that one answers a const record, while this one is held as
// mutable to get its wrapper.
IMemory* CVMDebugPage::GetPageMemory(int32_t page) {
  VMPage* record = holder_.pages != nullptr ? holder_.pages->GetPage(page) : nullptr;
  return record != nullptr ? record->GetMemoryWrapper() : nullptr;
}

int32_t CVMDebugPage::GetLocalPage() {
  return TopOf(holder_.vm->LocalPages());
}

// The same answer as GetLocalPage, kept as a separate entry of the interface.
int32_t CVMDebugPage::GetLocalPage2() {
  return GetLocalPage();
}

int32_t CVMDebugPage::GetStructPage() {
  return TopOf(holder_.vm->StructPages());
}

int32_t CVMDebugPage::GetPageKind(int32_t page) {
  const VMPage* record = PageOf(holder_, page);
  return record != nullptr ? record->kind : -1;
}

int32_t CVMDebugPage::GetFrameLayout(int32_t page) {
  const VMPage* record = PageOf(holder_, page);
  return record != nullptr ? record->layoutIndex : -1;
}

int32_t CVMDebugPage::GetStructType(int32_t page) {
  const VMPage* record = PageOf(holder_, page);
  // Has to be tested before the subtraction, or a page without a layout would give a number that
  // looks like a result.
  if (record == nullptr || record->layoutIndex == -1) return -1;
  // Struct layouts are numbered from firstStructLayout on: with that at 10, layout 12 is struct 2.
  // A layout below it comes out negative, which StructOf turns down.
  return record->layoutIndex - ProgramOf(holder_).firstStructLayout;
}

int32_t CVMDebugPage::GetGlobalPage() {
  // The page's number, to be passed to the other page queries; its contents come from
  // GetPageMemory.
  return holder_.pages != nullptr ? holder_.pages->GlobalPage() : -1;
}

int32_t CVMDebugPage::GetArrayDimension(int32_t page) {
  const VMPage* record = PageOf(holder_, page);
  return record != nullptr ? record->depth : -1;
}

int32_t CVMDebugPage::GetArrayType(int32_t page) {
  const VMPage* record = PageOf(holder_, page);
  return record != nullptr ? record->arrayType : -1;
}

int32_t CVMDebugPage::GetNumofLocalPage() {
  return holder_.vm->LocalPages().Size();
}

int32_t CVMDebugPage::GetLocalPageAt(int32_t k) {
  int32_t page = -1;
  // A k outside the stack answers -1, so a debugger can walk the frames without asking for the
  // size first.
  if (!holder_.vm->LocalPages().FromTop(k, page)) return -1;
  return page;
}

int32_t CVMDebugPage::GetArrayStructType(int32_t page) {
  const VMPage* record = PageOf(holder_, page);
  return record != nullptr ? record->arrayStructType : -1;
}

// Reads the count without adding to it, so asking doesn't keep a page alive.
int32_t CVMDebugPage::GetRefCount(int32_t page) {
  const VMPage* record = PageOf(holder_, page);
  return record != nullptr ? record->refCount : -1;
}

int32_t CVMDebugPage::GetThisPage(int32_t page) {
  const VMPage* record = PageOf(holder_, page);
  return record != nullptr ? record->thisPage : -1;
}

// ---- IVMDebugTvbFile ----

const char* CVMDebugTvbFile::GetFuncName(int32_t function) {
  // The text belongs to the program's record: the caller must not free it, nor use it after the
  // program is gone. The other name queries below work alike.
  const FunctionRecord* record = FunctionOf(holder_, function);
  return record != nullptr ? record->name.c_str() : nullptr;
}

const char* CVMDebugTvbFile::GetStructName(int32_t structNumber) {
  const StructRecord* record = StructOf(holder_, structNumber);
  return record != nullptr ? record->name.c_str() : nullptr;
}

int32_t CVMDebugTvbFile::GetFuncNumofVar(int32_t function) {
  const FunctionRecord* record = FunctionOf(holder_, function);
  // An unknown function gives -1, which keeps it apart from a known one with 0 variables.
  return record != nullptr ? static_cast<int32_t>(record->variables.size()) : -1;
}

int32_t CVMDebugTvbFile::GetFuncVarType(int32_t function, int32_t variable) {
  const FunctionRecord* record = FunctionOf(holder_, function);
  // Two lookups in a row: a bad function number stops the second, so either mistake ends in the
  // same -1.
  const VariableRecord* var = record != nullptr ? At(record->variables, variable) : nullptr;
  return var != nullptr ? var->type : -1;
}

const char* CVMDebugTvbFile::GetFuncVarName(int32_t function, int32_t variable) {
  const FunctionRecord* record = FunctionOf(holder_, function);
  const VariableRecord* var = record != nullptr ? At(record->variables, variable) : nullptr;
  return var != nullptr ? var->name.c_str() : nullptr;
}

int32_t CVMDebugTvbFile::GetNumofGlobal() {
  return static_cast<int32_t>(ProgramOf(holder_).globals.size());
}

int32_t CVMDebugTvbFile::GetGlobalType(int32_t global) {
  const GlobalRecord* record = At(ProgramOf(holder_).globals, global);
  return record != nullptr ? record->type : -1;
}

const char* CVMDebugTvbFile::GetGlobalName(int32_t global) {
  const GlobalRecord* record = At(ProgramOf(holder_).globals, global);
  return record != nullptr ? record->name.c_str() : nullptr;
}

int32_t CVMDebugTvbFile::GetStructNumofMember(int32_t structNumber) {
  const StructRecord* record = StructOf(holder_, structNumber);
  // An unknown struct gives 0 here, not -1 as for functions, so it looks the same as a struct
  // without members.
  return record != nullptr ? static_cast<int32_t>(record->members.size()) : 0;
}

int32_t CVMDebugTvbFile::GetStructMemberType(int32_t structNumber, int32_t member) {
  const StructRecord* record = StructOf(holder_, structNumber);
  // Members are VariableRecords like a function's variables, so the same bounds check serves both.
  const VariableRecord* var = record != nullptr ? At(record->members, member) : nullptr;
  return var != nullptr ? var->type : -1;
}

const char* CVMDebugTvbFile::GetStructMemberName(int32_t structNumber, int32_t member) {
  const StructRecord* record = StructOf(holder_, structNumber);
  const VariableRecord* var = record != nullptr ? At(record->members, member) : nullptr;
  return var != nullptr ? var->name.c_str() : nullptr;
}

// ---- IVMGameMsg ----

int32_t CVMGameMsg::GetNumof() {
  // Reads the program directly and needs neither the holder nor a VM pointer.
  return program_.GetMessageCount();
}

const char* CVMGameMsg::GetMessage(uint32_t i) {
  return program_.GetMessage(i);
}

// ---- Making and finding the objects ----

bool CreateVMDebugObjects(DebugObjectHolder& holder) {
  // All three are tried before any is checked, and a failure of one undoes the others, so the
  // holder ends up complete or empty. Their methods use holder.vm without a null test, so none may
  // be called until QueryDebugInterface has set it.
  holder.page = new (std::nothrow) CVMDebugPage(holder);
  holder.control = new (std::nothrow) CVMDebug(holder);
  holder.symbols = new (std::nothrow) CVMDebugTvbFile(holder);
  if (holder.page != nullptr && holder.control != nullptr && holder.symbols != nullptr) return true;
  DestroyVMDebugObjects(holder);
  return false;
}

// Takes a partly filled holder, since deleting null does nothing, and clears each pointer so that
// a second call is harmless.
void DestroyVMDebugObjects(DebugObjectHolder& holder) {
  delete holder.symbols;
  holder.symbols = nullptr;
  delete holder.control;
  holder.control = nullptr;
  delete holder.page;
  holder.page = nullptr;
}

void* QueryVMDebugInterface(const common::GUID& guid, DebugObjectHolder& holder) {
  // The casts matter because the result is a void pointer: it must be the address of the interface
  // the caller will cast it back to, which need not be the object's own address.
  if (guid == kVMDebugGuid) return static_cast<IVMDebug*>(holder.control);
  if (guid == kVMDebugPageGuid || guid == kVMDebugPage2Guid || guid == kVMDebugPage3Guid)
    return static_cast<IVMDebugPage3*>(holder.page);
  if (guid == kVMDebugTvbFileGuid) return static_cast<IVMDebugTvbFile*>(holder.symbols);
  return nullptr;
}

// ---- The VM's side ----

// The state is made on the first request rather than with the VM, which keeps the
// VM's constructor free of a failure path; nothing can observe the difference.
void* CTolvaVM::QueryDebugInterface(const common::GUID& guid) {
  const bool debugger = guid == kVMDebugGuid || guid == kVMDebugPageGuid ||
                        guid == kVMDebugPage2Guid || guid == kVMDebugPage3Guid ||
                        guid == kVMDebugTvbFileGuid;
  // The function list lives in the program, so it is answered without making any debug state.
  if (guid == kVMFuncListGuid) return static_cast<IVMFuncList*>(&program_.functionList);
  // Unknown GUIDs leave here, before anything is allocated.
  if (!debugger && !(guid == kVMGameMsgGuid)) return nullptr;
  if (debugState == nullptr) {
    debugState = new (std::nothrow) VMDebugState(program_);
    if (debugState == nullptr) return nullptr;
    if (!CreateVMDebugObjects(debugState->holder)) {
      delete debugState;
      // Back to null, so that a later request tries again instead of using a half-made state.
      debugState = nullptr;
      return nullptr;
    }
  }
  // Answered ahead of the key check, so game messages are available even when the debug key
  // doesn't match.
  if (guid == kVMGameMsgGuid) return static_cast<IVMGameMsg*>(&debugState->gameMsg);
  if (!DebugKeyMatches()) return nullptr;
  // Set on each successful request, and before the pointer goes out, because the objects reach the
  // VM and its pages only through the holder.
  debugState->holder.pages = &memory_;
  debugState->holder.vm = this;
  return QueryVMDebugInterface(guid, debugState->holder);
}

void CTolvaVM::DestroyVMDebugObjects() {
  if (debugState == nullptr) return;
  // The qualifier is needed: this method's own name hides the free function. The objects go before
  // the state, which contains the holder they are deleted through. Pointers handed out earlier are
  // dead after this.
  trov3vm::DestroyVMDebugObjects(debugState->holder);
  delete debugState;
  debugState = nullptr;
}

}  // namespace trov3vm
