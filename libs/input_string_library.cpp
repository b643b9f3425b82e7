#include "libs/input_string_library.h"

#include <iterator>
#include <memory>
#include <new>

#include "common/string_wrapper.h"
#include "libs/builtin_libraries.h"
#include "vm/program/hll_arguments.h"

namespace libs {
namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

// ORDER: the dispatcher numbers.
constexpr const char* kFunctionNames[] = {
    "SetFont",           "SetPos", "Begin",    "End", "OpenIME", "CloseIME", "GetResultString",
    "ClearResultString", "Inputs", "Converts",
};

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

IInputString* Bound() {
  return GetInputStringInterface() ? Holder()->input : nullptr;
}

bool Dispatch(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  if (number >= std::size(kFunctionNames)) return false;
  if (args == nullptr || result == nullptr) return true;
  IInputString* input = Bound();
  switch (number) {
    case 0:  // SetFont(int size, string face, int weight)
      if (input != nullptr) input->SetFont(IntArg(args, 0), TextArg(args, 1), IntArg(args, 2));
      break;
    case 1:  // SetPos(int x, int y)
      if (input != nullptr) input->SetPosition(IntArg(args, 0), IntArg(args, 1));
      break;
    case 2:  // Begin()
      if (input != nullptr) input->Begin();
      break;
    case 3:  // End()
      if (input != nullptr) input->End();
      break;
    case 4:  // OpenIME()
      if (input != nullptr) input->OpenIME();
      break;
    case 5:  // CloseIME()
      if (input != nullptr) input->CloseIME();
      break;
    case 6:  // GetResultString() -> string; unbound, the text kept from before
      if (input != nullptr) ResultText().Set(input->GetResult());
      *result = reinterpret_cast<uintptr_t>(static_cast<IString*>(&ResultText()));
      break;
    case 7:  // ClearResultString()
      if (input != nullptr) input->ClearResult();
      break;
    case 8:  // Inputs() -> bool
      *result = BoolResult(input != nullptr && input->IsComposing());
      break;
    case 9:  // Converts() -> bool
      *result = BoolResult(input != nullptr && input->GetCandidateList());
      break;
  }
  return true;
}

}  // namespace

bool CreateInputString(FindMainSystemFunction findMainSystem) {
  DestroyInputString();
  Holder().reset(new (std::nothrow) InputStringHolder{findMainSystem, nullptr, nullptr});
  return Holder() != nullptr;
}

void DestroyInputString() {
  Holder().reset();
}

bool GetInputStringInterface() {
  InputStringHolder* holder = Holder().get();
  if (holder == nullptr) return false;
  if (holder->input != nullptr) return true;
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

bool RegisterInputStringLibrary() {
  return RegisterBuiltinLibrary("InputString", kFunctionNames, &Dispatch);
}

}  // namespace libs
