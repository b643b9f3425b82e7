/*
 * Lets script calls drive an IME text-input object borrowed from the main system.
 * DispatchInputString picks a handler from a table by number, and each handler gets the object
 * through Bound(), which tries to bind it on demand, so scripts may call before the main system
 * exists. All of them share one holder, made by CreateInputString; without it nothing binds, and
 * handlers still return true but drive nothing.
 */
#include "libs/input_string_library.h"

#include <iterator>
#include <memory>
#include <new>

#include "common/string_wrapper.h"
#include "vm/program/hll_arguments.h"

namespace libs {
namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

// The same list is expanded here as declarations and below as names and handlers, so one row order
// keeps a number, its name and its handler in step.
#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "libs/input_string_library.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "libs/input_string_library.inc"
#undef ZORNA_HLL_FUNCTION
};
// Stops the build if a row is added to the list without raising the count, which
// DispatchInputString also uses as its bound.
static_assert(std::size(kFunctionNames) == kInputStringFunctionCount);

struct InputStringHolder {
  FindMainSystemFunction findMainSystem = nullptr;
  IMainSystem* mainSystem = nullptr;  // borrowed
  IInputString* input = nullptr;      // borrowed
};

std::unique_ptr<InputStringHolder>& Holder() {
  static std::unique_ptr<InputStringHolder> holder;
  return holder;
}

// The string result: the VM copies its text after the call, so it may stay until
// the next one.
common::CStringWrapper& ResultText() {
  static common::CStringWrapper text;
  return text;
}

// A true answer implies a live holder, so the dereference needs no null check of its own.
IInputString* Bound() {
  return GetInputStringInterface() ? Holder()->input : nullptr;
}

bool SetFont(const HLLArgumentBlock& args, uintptr_t*) {
  if (IInputString* input = Bound())
    input->SetFont(IntArg(args, 0), TextArg(args, 1), IntArg(args, 2));
  return true;
}
bool SetPos(const HLLArgumentBlock& args, uintptr_t*) {
  if (IInputString* input = Bound()) input->SetPosition(IntArg(args, 0), IntArg(args, 1));
  return true;
}
bool Begin(const HLLArgumentBlock&, uintptr_t*) {
  if (IInputString* input = Bound()) input->Begin();
  return true;
}
bool End(const HLLArgumentBlock&, uintptr_t*) {
  if (IInputString* input = Bound()) input->End();
  return true;
}
bool OpenIME(const HLLArgumentBlock&, uintptr_t*) {
  if (IInputString* input = Bound()) input->OpenIME();
  return true;
}
bool CloseIME(const HLLArgumentBlock&, uintptr_t*) {
  if (IInputString* input = Bound()) input->CloseIME();
  return true;
}
// Unbound, the text kept from before.
bool GetResultString(const HLLArgumentBlock&, uintptr_t* result) {
  if (IInputString* input = Bound()) ResultText().Set(input->GetResult());
  // The word must carry the address of the IString base, which can differ from the wrapper's own,
  // so this cast comes before the one to an integer.
  PutWord(result, reinterpret_cast<uintptr_t>(static_cast<IString*>(&ResultText())));
  return true;
}
bool ClearResultString(const HLLArgumentBlock&, uintptr_t*) {
  if (IInputString* input = Bound()) input->ClearResult();
  return true;
}
bool Inputs(const HLLArgumentBlock&, uintptr_t* result) {
  IInputString* input = Bound();
  PutBool(result, input != nullptr && input->IsComposing());
  return true;
}
// The platform shows candidates but never hands them out: a composition in progress
// is what tells that the player is converting.
bool Converts(const HLLArgumentBlock&, uintptr_t* result) {
  IInputString* input = Bound();
  PutBool(result, input != nullptr && (input->GetCandidateList() || input->IsComposing()));
  return true;
}

constexpr Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "libs/input_string_library.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

bool CreateInputString(FindMainSystemFunction findMainSystem) {
  DestroyInputString();
  // A failed allocation leaves the holder empty, and the function answers false.
  Holder().reset(new (std::nothrow) InputStringHolder{findMainSystem, nullptr, nullptr});
  return Holder() != nullptr;
}

void DestroyInputString() {
  // Deletes just the holder, as its pointers own nothing.
  Holder().reset();
}

bool GetInputStringInterface() {
  InputStringHolder* holder = Holder().get();
  if (holder == nullptr) return false;
  if (holder->input != nullptr) return true;
  // If the main system was found but gave no input object, the next call skips the finder and only
  // repeats the query.
  if (holder->mainSystem == nullptr && holder->findMainSystem != nullptr)
    holder->mainSystem = holder->findMainSystem();
  if (holder->mainSystem == nullptr) return false;
  holder->input =
      static_cast<IInputString*>(holder->mainSystem->QueryInterface(&common::kInputStringGuid));
  return holder->input != nullptr;
}

IInputString* BoundInputString() {
  return Bound();
}

std::span<const char* const> InputStringFunctionNames() {
  return kFunctionNames;
}

bool DispatchInputString(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  // A call without its words or its result word reaches no input.
  if (args == nullptr || result == nullptr) return number < kInputStringFunctionCount;
  return DispatchTable<kHandlers>(number, args, result);
}

}  // namespace libs
